/*
 * Edits the cell grid in place, with the window and current attribute steering how text is
 * written, cleared and scrolled. Text enters through write_text, which stores cells at the cursor
 * and leaves moving down a row, and any scrolling, to line_feed. Since at() checks no bounds,
 * coordinates are validated before they are stored or used.
 */
#include "console/screen.hpp"

namespace console {

void Screen::put_cell_char(int column, int row, std::uint8_t character) {
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS) return;
    at(column, row).character = character;
}

// The 0x70 mask drops blink along with the old foreground: 0x9E with colour 4 becomes 0x14.
void Screen::text_color(int color) { attribute = static_cast<Attribute>((attribute & 0x70) | (color & 0x0F)); }

void Screen::text_background(int color) {
    attribute = static_cast<Attribute>((attribute & 0x8F) | ((color & 0x07) << 4));
}

void Screen::set_window(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || x1 > x2 || x2 > SCREEN_COLUMNS || y1 < 1 || y1 > y2 || y2 > SCREEN_ROWS) return;
    window = Window{x1, y1, x2, y2};
    // The old cursor may lie outside the new window, and write_text stores at the cursor
    // unchecked.
    cursor_column = x1;
    cursor_row = y1;
}

void Screen::clear_window() {
    for (int row = window.top; row <= window.bottom; ++row)
        for (int column = window.left; column <= window.right; ++column) at(column, row) = Cell{' ', attribute};
    cursor_column = window.left;
    cursor_row = window.top;
}

void Screen::goto_xy(int column, int row) {
    int absolute_column = window.left + column - 1;
    int absolute_row = window.top + row - 1;
    if (column < 1 || row < 1 || absolute_column > window.right || absolute_row > window.bottom) return;
    cursor_column = absolute_column;
    cursor_row = absolute_row;
}

void Screen::line_feed() {
    // The column is kept, so a lone 10 continues below the same column.
    if (cursor_row < window.bottom) {
        ++cursor_row;
        return;
    }
    // Scroll the window's rows up by one; the new bottom row is blank in the current attribute.
    for (int row = window.top; row < window.bottom; ++row)
        for (int column = window.left; column <= window.right; ++column) at(column, row) = at(column, row + 1);
    for (int column = window.left; column <= window.right; ++column) at(column, window.bottom) = Cell{' ', attribute};
}

void Screen::write_text(std::string_view text) {
    for (char byte : text) {
        auto character = static_cast<std::uint8_t>(byte);
        switch (character) {
        case 7: ++bells_pending; break;
        case 8:
            if (cursor_column > window.left) --cursor_column;
            break;
        case 10: line_feed(); break;
        case 13: cursor_column = window.left; break;
        default:
            at(cursor_column, cursor_row) = Cell{character, attribute};
            // Wrapping is immediate: filling the window's bottom-right cell scrolls at once,
            // before another character arrives.
            if (++cursor_column > window.right) {
                cursor_column = window.left;
                line_feed();
            }
        }
    }
}

}  // namespace console
