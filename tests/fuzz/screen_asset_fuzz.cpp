// Fuzz target of the screen asset loader: any text given as a `.screen` file
// and any bytes given as a .BIN file are read without a crash, and what reads
// cleanly writes back to a form that reads as the same screen. Every input is
// tried as both, so that the screens of the repository serve as seeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "tools/screen_format.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool header_fits(const screen_format::Header& header) {
    return header.title.size() <= screen_format::TITLE_LIMIT && header.author.size() <= screen_format::AUTHOR_LIMIT &&
           header.group.size() <= screen_format::GROUP_LIMIT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> file(data, size);
    {
        std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
        screen_format::ParsedScreen parsed = screen_format::parse_screen(text, "fuzz.screen");
        if (parsed.errors.empty() && header_fits(parsed.art.header)) {
            screen_format::ParsedScreen again =
                screen_format::parse_screen(screen_format::write_screen(parsed.art), "again.art");
            require(again.errors.empty() && again.art == parsed.art);
        }
    }
    {
        screen_format::BinReading reading = screen_format::read_bin(file);
        if (reading.art) {
            std::vector<std::uint8_t> written = screen_format::write_bin(*reading.art);
            screen_format::BinReading again = screen_format::read_bin(written);
            require(again.art.has_value() && *again.art == *reading.art);
        }
    }
    return 0;
}
