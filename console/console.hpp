// The text console: an 80x25 colour text display with a cell buffer, a cursor,
// an active window with a current attribute, and a keyboard that reports
// extended keys as 0 followed by a PC scan code.
//
// `Screen` is the in-memory model: it holds cells, cursor, window and
// attribute and knows nothing of terminals. `Console` adds the keyboard and
// the ending of the program on top of it, through a `KeyboardDevice` that the
// terminal edge (terminal.hpp) implements and that tests script.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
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

// Key codes that the console hands out.
inline constexpr std::uint8_t KEY_EXTENDED = 0;
inline constexpr std::uint8_t KEY_CTRL_C = 3;
inline constexpr std::uint8_t KEY_BACKSPACE = 8;
inline constexpr std::uint8_t KEY_ENTER = 13;
inline constexpr std::uint8_t KEY_ESCAPE = 27;
// Second codes of extended keys.
inline constexpr std::uint8_t SCAN_HOME = 71;
inline constexpr std::uint8_t SCAN_UP = 72;
inline constexpr std::uint8_t SCAN_PAGE_UP = 73;
inline constexpr std::uint8_t SCAN_LEFT = 75;
inline constexpr std::uint8_t SCAN_RIGHT = 77;
inline constexpr std::uint8_t SCAN_END = 79;
inline constexpr std::uint8_t SCAN_DOWN = 80;
inline constexpr std::uint8_t SCAN_PAGE_DOWN = 81;

// What a keyboard read gives: a code, or the user's request to break off.
struct KeyEvent {
    enum class Kind { code, ctrl_break };
    Kind kind = Kind::code;
    std::uint8_t code = 0;
};

// Where keys come from and where the model is shown. The terminal edge
// implements it; tests implement it with a script.
class KeyboardDevice {
public:
    virtual ~KeyboardDevice() = default;
    // Shows `screen` (unless more keys are already waiting) and blocks until the
    // next code or a Ctrl-Break. The device may clear `screen.bells_pending`.
    virtual KeyEvent read_code(Screen& screen) = 0;
    // True once Ctrl-Break has been pressed (or the terminal went away); does not block.
    virtual bool break_pending() = 0;
    // Empties the keyboard buffer.
    virtual void discard_keys() = 0;
};

// Thrown by `halt_program`; the program's entry catches it and exits with `status`.
struct ProgramHalt {
    int status;
};

// The console as the programs use it: the model plus keyboard and ending.
class Console {
public:
    explicit Console(KeyboardDevice& device) : device_(device) {}

    Screen screen;

    void blit_screen(const ScreenImage& image) { screen.blit_screen(image); }
    void put_cell_char(int column, int row, std::uint8_t character) { screen.put_cell_char(column, row, character); }
    void text_color(int color) { screen.text_color(color); }
    void text_background(int color) { screen.text_background(color); }
    void set_window(int x1, int y1, int x2, int y2) { screen.set_window(x1, y1, x2, y2); }
    void clear_window() { screen.clear_window(); }
    void goto_xy(int column, int row) { screen.goto_xy(column, row); }
    // Writes through the model after checking for Ctrl-Break.
    void write_text(std::string_view text);
    // `text`, then codes 13 and 10.
    void write_line(std::string_view text);
    // Waits for one key code; an extended key gives 0 and then its scan code.
    std::uint8_t read_key();
    // Edits a line of at most READ_LINE_LIMIT characters at the cursor and
    // returns it without its line end (see console.cpp for the editing keys).
    std::string read_line();
    // Ends the program with `status`; screen and cursor stay as they are.
    [[noreturn]] void halt_program(int status);
    // Writes "Runtime error NNN at SSSS:OOOO." and a line break, then ends the
    // program with `code` as status.
    [[noreturn]] void runtime_error(int code, std::uint16_t segment, std::uint16_t offset);

    static constexpr std::size_t READ_LINE_LIMIT = 126;

private:
    // Ctrl-Break: empty the keyboard buffer, write "^C" and a line break, end with 255.
    void check_break();
    [[noreturn]] void end_on_break();

    KeyboardDevice& device_;
    std::string previous_line_;
};

}  // namespace console
