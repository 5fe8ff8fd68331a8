// The `.screen` text form of one 80x25 screen: a header of SAUCE fields and
// three blocks of 25 rows (text, foreground, background). reader/assets/README.md
// describes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "tools/source_text.hpp"

namespace screen_format {

inline constexpr int COLUMNS = console::SCREEN_COLUMNS;
inline constexpr int ROWS = console::SCREEN_ROWS;

// Index in a CellGrid of the 1-based `column` and `row`.
constexpr std::size_t cell_index(int column, int row) {
    return static_cast<std::size_t>((row - 1) * COLUMNS + (column - 1));
}

// "at row 3 column 11", for messages.
std::string at_cell(int row, int column);

// The upper-case hexadecimal digit of `value` & 15.
char hex_digit(int value);

// What the SAUCE record of a .BIN file says about it, in CP437 bytes without
// padding. Empty means "not given".
struct Header {
    std::string title;   // at most 35 bytes
    std::string author;  // at most 20
    std::string group;   // at most 20
    std::string date;    // empty or 8 digits, CCYYMMDD
    friend bool operator==(const Header&, const Header&) = default;
};

inline constexpr std::size_t TITLE_LIMIT = 35;
inline constexpr std::size_t AUTHOR_LIMIT = 20;
inline constexpr std::size_t GROUP_LIMIT = 20;
inline constexpr std::size_t DATE_LENGTH = 8;

// One piece of screen art as an artist hands it in: its cells and the
// credits its SAUCE record carries.
struct ScreenArt {
    Header header;
    console::CellGrid cells{};
    friend bool operator==(const ScreenArt&, const ScreenArt&) = default;
};

// Which parts of a cell the parser read cleanly (bits of ParsedScreen::known).
inline constexpr std::uint8_t CHARACTER_KNOWN = 1;
inline constexpr std::uint8_t FOREGROUND_KNOWN = 2;
inline constexpr std::uint8_t BACKGROUND_KNOWN = 4;

// A `.screen` text as read, with what is needed to point back into it.
struct ParsedScreen {
    std::string file;
    ScreenArt art;
    // Line number of row 1 of each block; 0 if the block is missing.
    int text_line = 0;
    int foreground_line = 0;
    int background_line = 0;
    // Per cell, row-major: the *_KNOWN bits of the parts that came out of the
    // text without a problem. Rule checks look only at known parts, so that
    // one broken digit is reported once and not again as a wrong colour. A
    // block with the wrong number of rows leaves all its cells unknown.
    std::array<std::uint8_t, console::SCREEN_CELLS> known{};
    // Problems of form: structure, glyphs outside code page 437, digits that
    // are not colours, header lines. Rule checks are separate (check_screen).
    Diagnostics errors;
};

// Reads the text form. `file` is the name diagnostics carry. Accepts any byte
// in any cell, including codes 0-31 and the blink bit, so that every .BIN can
// be represented; the rules that refuse those are in check_screen.
ParsedScreen parse_screen(std::string_view text, const std::string& file);

// The text form of `art`: header lines for the fields given, then the three
// blocks. parse_screen(write_screen(a)).art == a for every a whose header
// fits its limits.
std::string write_screen(const ScreenArt& art);

}  // namespace screen_format
