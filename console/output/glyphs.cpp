// The bytes of the glyph each CP437 byte shows, in UTF-8 or as the byte itself.
#include "console/cp437.hpp"
#include "console/output/presenter_parts.hpp"

namespace console {

const Presenter::GlyphTable& glyph_table(TerminalProfile::Charset charset) {
    using GlyphTable = Presenter::GlyphTable;
    static const std::array<GlyphTable, 2> tables = [] {
        std::array<GlyphTable, 2> made;
        for (int code = 0; code < 256; ++code) {
            const auto character = static_cast<std::uint8_t>(code);
            GlyphTable& utf8 = made[0];
            GlyphTable& raw = made[1];
            if (shows_no_glyph(character)) {
                utf8.bytes[character][0] = raw.bytes[character][0] = ' ';
                utf8.length[character] = raw.length[character] = 1;
                continue;
            }
            utf8.length[character] =
                static_cast<std::uint8_t>(append_utf8(CP437_TO_UNICODE[character], utf8.bytes[character].data()));
            // Codes below 32 and 127 would act as controls on a CP437 terminal; it gets a stand-in.
            raw.bytes[character][0] = (code < 32 || code == 127) ? '?' : static_cast<char>(code);
            raw.length[character] = 1;
        }
        return made;
    }();
    return tables[charset == TerminalProfile::Charset::utf8 ? 0 : 1];
}

}  // namespace console
