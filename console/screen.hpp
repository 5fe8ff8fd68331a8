// The cell model of the text console: an 80x25 colour text display with a
// cell buffer, a cursor and an active window with a current attribute. It
// knows nothing of terminals or keyboards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace console {

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_CELLS = SCREEN_COLUMNS * SCREEN_ROWS;
inline constexpr int SCREEN_BYTES = SCREEN_CELLS * 2;

// Bits 0-3 foreground, bits 4-6 background, bit 7 blink; PC colour numbers.
using Attribute = std::uint8_t;

inline constexpr Attribute make_attribute(int foreground, int background) {
    return static_cast<Attribute>((foreground & 0x0F) | ((background & 0x07) << 4));
}
inline constexpr int foreground_of(Attribute attribute) { return attribute & 0x0F; }
inline constexpr int background_of(Attribute attribute) { return (attribute >> 4) & 0x07; }
inline constexpr bool blinks(Attribute attribute) { return (attribute & 0x80) != 0; }

// One screen position: a code page 437 character byte, then its attribute.
struct Cell {
    std::uint8_t character = ' ';
    Attribute attribute = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 2);

// Characters that show as an empty cell (space, NUL, 255): only their
// background is seen, so their foreground and blink are invisible.
inline constexpr bool shows_no_glyph(std::uint8_t character) {
    return character == ' ' || character == 0 || character == 255;
}

using CellGrid = std::array<Cell, SCREEN_CELLS>;

// A full screen as stored: a header of three 16-bit words (width 80,
// height 25, length 4000) and 2000 cells row-major from the top-left. Only the
// cells are ever displayed; the header is never consulted.
struct ScreenImage {
    std::uint16_t width = SCREEN_COLUMNS;
    std::uint16_t height = SCREEN_ROWS;
    std::uint16_t length = SCREEN_BYTES;
    CellGrid cells{};
};

// Coordinates are 1-based, absolute screen positions.
struct Window {
    int left = 1;
    int top = 1;
    int right = SCREEN_COLUMNS;
    int bottom = SCREEN_ROWS;
    friend bool operator==(const Window&, const Window&) = default;
};

// The cell model. Every operation keeps the cursor inside the window.
class Screen {
public:
    CellGrid cells{};
    Window window{};
    int cursor_column = 1;  // absolute
    int cursor_row = 1;     // absolute
    Attribute attribute = 0x07;
    int bells_pending = 0;  // code 7 written and not yet sounded by the terminal edge

    Cell& at(int column, int row) { return cells[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + column - 1)]; }
    const Cell& at(int column, int row) const {
        return cells[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + column - 1)];
    }

    // Copies the image's cells; cursor, window and attribute are kept.
    void blit_screen(const ScreenImage& image) { cells = image.cells; }
    // Sets the character byte at an absolute position; attribute and cursor kept.
    void put_cell_char(int column, int row, std::uint8_t character);
    // Foreground c (0-15), blink cleared, background kept.
    void text_color(int color);
    // Background c mod 8; foreground and blink kept.
    void text_background(int color);
    // Absolute corners; ignored unless 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= 25.
    // The cursor goes to the new window's top-left.
    void set_window(int x1, int y1, int x2, int y2);
    // Blanks every window cell in the current attribute; cursor to the top-left.
    void clear_window();
    // Window-relative; a position outside the window leaves the cursor alone.
    void goto_xy(int column, int row);
    // Writes each byte at the cursor in the current attribute and advances,
    // wrapping from the window's last column and scrolling the window up from
    // its last row. 7 rings the bell, 8 moves left (not past the window's left
    // edge, erasing nothing), 13 goes to the left column, 10 one row down.
    void write_text(std::string_view text);

private:
    void line_feed();
};

}  // namespace console
