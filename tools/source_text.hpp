// What every text source of the issue (screens, the manifest, articles) is
// read with: UTF-8 decoding, lines, columns counted in characters, the code
// page 437 glyphs, and diagnostics that point into the source.
//
// Every problem is a Diagnostic naming the source text file, its 1-based line
// and its 1-based column counted in characters (Unicode code points), so that
// editors can jump to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace screen_format {

struct Diagnostic {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};
using Diagnostics = std::vector<Diagnostic>;

// "FILE:LINE:COLUMN: message".
std::string format_diagnostic(const Diagnostic& diagnostic);

// Stands for a byte that is not part of valid UTF-8.
inline constexpr char32_t INVALID_UTF8 = 0xFFFFFFFF;

// One code point per entry; broken UTF-8 becomes INVALID_UTF8 entries, so
// that positions stay one entry per character an editor shows.
std::vector<char32_t> decode_utf8(std::string_view text);

void append_code_point(std::string& out, char32_t code_point);

// The Unicode glyph the text form writes for a code page 437 byte: the
// console table, except byte 0 as U+2400 (a visible symbol for NUL).
char32_t glyph_of(std::uint8_t character);

// The byte a glyph of the text form stands for: U+2400 is 0, U+00A0 is 255,
// anything else as code page 437 shows it. Raw control characters (U+0000 to
// U+001F, U+007F) have no byte here: the form writes their glyphs instead, so
// that every cell is visible in a diff.
std::optional<std::uint8_t> byte_of(char32_t glyph);

// CP437 bytes to UTF-8 glyphs, one glyph per byte.
std::string glyphs_to_utf8(std::string_view cp437_bytes);

// `cp437_bytes` as glyphs in double quotes, for messages.
std::string quoted_glyphs(std::string_view cp437_bytes);

// How a character of the source text is named in a message: "\"x\" (U+0078)",
// "control character U+0009" or "a byte that is not UTF-8".
std::string describe_glyph(char32_t code_point);

// True for the raw control characters U+0000 to U+001F and U+007F.
bool is_control(char32_t code_point);

// What is wrong with `code_point` as a glyph of the text form, or empty;
// `where` ("at row 3 column 11") follows the character's description.
std::string glyph_problem(char32_t code_point, const std::string& where);

struct SourceLine {
    std::string_view text;
    int number = 0;
};

// Lines without their line ends ("\n" or "\r\n"); a UTF-8 byte order mark at
// the start is dropped, and so are empty lines at the very end.
std::vector<SourceLine> split_lines(std::string_view text);

// The same, except that only the line end of the last line is dropped: empty
// lines at the end are lines too. "a\n" and "a" are one line, "a\n\n" two.
std::vector<SourceLine> split_all_lines(std::string_view text);

std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);

// 1-based column, in code points, of byte `offset` of `line`.
int column_of(std::string_view line, std::size_t offset);

// Collects the bad cells of one row and reports the first, with a count of
// the rest, so that a row of 80 wrong cells makes one message, not 80.
class RowReport {
public:
    RowReport(Diagnostics& errors, std::string file, int line) : errors_(errors), file_(std::move(file)), line_(line) {}
    void add(int column, const std::string& message);
    ~RowReport();
    RowReport(const RowReport&) = delete;
    RowReport& operator=(const RowReport&) = delete;

private:
    Diagnostics& errors_;
    std::string file_;
    int line_;
    int column_ = 0;
    std::string message_;
    int count_ = 0;
};

}  // namespace screen_format
