/*
 * Splits UTF-8 text into numbered lines, decodes it into code points, maps those to and from code
 * page 437 bytes, and words the messages about what does not fit. Decoding has no failure result:
 * broken input becomes INVALID_UTF8 in the output, which glyph_problem and describe_glyph turn
 * into a message. The byte mapping takes its table from the console library but settles a few
 * special characters itself first. RowReport alone keeps state, folding the problems of one row
 * into a single diagnostic.
 */
#include "tools/source_text.hpp"

#include <cstdio>

#include "console/cp437.hpp"

namespace screen_format {

namespace {

// Byte 0 gets a visible symbol here, and byte_of turns that symbol back into 0, so the two
// directions must share this constant.
constexpr char32_t NUL_SYMBOL = 0x2400;
constexpr char32_t NO_BREAK_SPACE = 0x00A0;

std::string hex_code(char32_t code_point) {
    char buffer[16];
    // Four digits is a minimum: 0x7F gives U+007F, while 0x1F600 gives U+1F600.
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code_point));
    return buffer;
}

}  // namespace

std::string format_diagnostic(const Diagnostic& diagnostic) {
    return diagnostic.file + ":" + std::to_string(diagnostic.line) + ":" + std::to_string(diagnostic.column) + ": " +
           diagnostic.message;
}

std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> code_points;
    // Each code point uses up at least one byte, so the byte count is an upper bound.
    code_points.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        auto lead = static_cast<unsigned char>(text[at]);
        int length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        }
        // The length stays 0 for a stray continuation byte or a lead of 0xF8 and above. The size
        // test comes before the loop so that no byte past the end is read.
        bool valid = length > 0 && at + static_cast<std::size_t>(length) <= text.size();
        for (int i = 1; valid && i < length; ++i) {
            auto continuation = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
            if ((continuation & 0xC0) != 0x80) valid = false;
            // Each continuation byte adds six bits: E2 90 80 starts as 0x2, becomes 0x90, then
            // 0x2400.
            value = (value << 6) | (continuation & 0x3F);
        }
        if (valid) {
            // Overlong forms, surrogates and values past U+10FFFF are not characters.
            static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            // For example, C0 80 decodes to 0, below the 0x80 a two-byte form must reach.
            if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) valid = false;
        }
        if (valid) {
            code_points.push_back(value);
            at += static_cast<std::size_t>(length);
        } else {
            // A sequence cut short counts as one broken character, the way
            // editors show it.
            std::size_t end = at + 1;
            // Skips only continuation bytes, so E2 90 41 gives one broken character and then the
            // letter A.
            while (length > 1 && end < text.size() && end < at + static_cast<std::size_t>(length) &&
                   (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            code_points.push_back(INVALID_UTF8);
            at = end;
        }
    }
    return code_points;
}

void append_code_point(std::string& out, char32_t code_point) {
    char buffer[4];
    int length = console::append_utf8(code_point, buffer);
    out.append(buffer, static_cast<std::size_t>(length));
}

char32_t glyph_of(std::uint8_t character) {
    if (character == 0) return NUL_SYMBOL;
    return console::CP437_TO_UNICODE[character];
}

std::optional<std::uint8_t> byte_of(char32_t glyph) {
    if (glyph == NUL_SYMBOL) return 0;
    if (glyph == NO_BREAK_SPACE) return 255;
    // Refused before the lookup, so a raw control code cannot stand for the glyph of the same
    // byte.
    if (is_control(glyph)) return std::nullopt;
    return console::unicode_to_cp437(glyph);
}

std::string glyphs_to_utf8(std::string_view cp437_bytes) {
    std::string out;
    for (char byte : cp437_bytes) append_code_point(out, glyph_of(static_cast<std::uint8_t>(byte)));
    return out;
}

std::string quoted_glyphs(std::string_view cp437_bytes) { return "\"" + glyphs_to_utf8(cp437_bytes) + "\""; }

bool is_control(char32_t code_point) { return code_point < 0x20 || code_point == 0x7F; }

std::string describe_glyph(char32_t code_point) {
    if (code_point == INVALID_UTF8) return "a byte that is not UTF-8";
    if (is_control(code_point)) return "control character " + hex_code(code_point);
    std::string out = "\"";
    append_code_point(out, code_point);
    out += "\" (" + hex_code(code_point) + ")";
    return out;
}

std::string glyph_problem(char32_t code_point, const std::string& where) {
    std::string described = describe_glyph(code_point) + (where.empty() ? "" : " " + where);
    if (code_point == INVALID_UTF8) return described;
    if (is_control(code_point)) return described + "; write the code page 437 glyph instead";
    // Tests whether a byte exists, not its value, since U+2400 validly maps to byte 0.
    if (!byte_of(code_point)) return described + " is not in code page 437";
    return {};
}

// A final line feed ends the last line rather than starting an empty one: "a\n" gives one line,
// "a\n\nb" three.
std::vector<SourceLine> split_all_lines(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<SourceLine> lines;
    std::size_t start = 0;
    int number = 1;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back({line, number++});
        start = end + 1;
    }
    return lines;
}

// Only empty lines at the end go, so the numbers of the rest still match the file; a line of
// blanks counts as text.
std::vector<SourceLine> split_lines(std::string_view text) {
    std::vector<SourceLine> lines = split_all_lines(text);
    while (!lines.empty() && lines.back().text.empty()) lines.pop_back();
    return lines;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// 1-based column, in code points, of byte `offset` of `line`.
int column_of(std::string_view line, std::size_t offset) {
    // Continuation bytes are not counted: after a two-byte character, offset 2 is column 2.
    int column = 1;
    for (std::size_t i = 0; i < offset && i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
    return column;
}

// Only the first problem keeps its column and message; later ones just raise the count.
void RowReport::add(int column, const std::string& message) {
    if (count_++ == 0) {
        column_ = column;
        message_ = message;
    }
}

// The diagnostic is added only on destruction, so errors_ lacks this row's problems until then.
// Three calls to add give the first message with "(and 2 more in this row)".
RowReport::~RowReport() {
    if (count_ == 0) return;
    std::string message = message_;
    if (count_ > 1) message += " (and " + std::to_string(count_ - 1) + " more in this row)";
    errors_.push_back({file_, line_, column_, std::move(message)});
}

}  // namespace screen_format
