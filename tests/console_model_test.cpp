/*
 * Checks the text screen model and the line input built on it, with no terminal involved. The
 * write, colour and blit tests drive a bare Screen, while the others put a Console on a
 * ScriptedKeyboard whose keys are queued before the first read. Most screens start out filled with
 * dots, so a cell that was written or blanked differs from one left alone. Two tables of cases
 * feed the parameterized tests for writing and line editing. A program's end arrives as a thrown
 * ProgramHalt, which lets a test read the exit status and then look at the screen left behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "tests/support/scripted_keyboard.hpp"

namespace {

using console::Attribute;
using console::Cell;
using console::Screen;
using console::Window;
using testing_support::ScriptedKeyboard;

// Column and row are absolute screen positions counted from 1, even when the case works in a
// smaller window.
struct ExpectedCell {
    int column;
    int row;
    char character;
    Attribute attribute;
};

// One operation with its starting state and outcome. The start is relative to the window but the
// results are absolute: start (5, 2) in a window whose top-left is (10, 5) means screen position
// (14, 6).
struct WriteCase {
    const char* name;
    Window window;
    int column;  // window-relative start
    int row;
    Attribute attribute;
    std::function<void(Screen&)> operation;
    std::vector<ExpectedCell> cells;
    int cursor_column;  // absolute
    int cursor_row;
    int bells = 0;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure instead of the bytes of the struct.
void PrintTo(const WriteCase& test, std::ostream* out) { *out << test.name; }

// A screen whose every cell is '.' in attribute 0x07, so that writes and
// scrolls show up against it.
Screen dotted_screen() {
    Screen screen;
    screen.cells.fill(Cell{'.', 0x07});
    return screen;
}

// The lambda holds its own copy of the text, because it is kept in the case table and runs long
// after this call has returned.
auto write(std::string text) {
    return [text](Screen& screen) { screen.write_text(text); };
}

// A test name from a case's description: "a b-c" becomes "a_b_c".
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    // GoogleTest wants test names of letters, digits and underscores, and unique within a suite.
    // Two descriptions that differ only in punctuation would therefore collide.
    std::string name = info.param.name;
    for (char& character : name)
        if (!std::isalnum(static_cast<unsigned char>(character))) character = '_';
    return name;
}

// The characters of `length` cells of a row from `column`.
std::string row_text(const Screen& screen, int row, int column, int length) {
    std::string text;
    for (int offset = 0; offset < length; ++offset)
        text += static_cast<char>(screen.at(column + offset, row).character);
    return text;
}

const Window FULL{1, 1, 80, 25};
// Left, top, right, bottom: 11 columns by 4 rows, so relative positions run from (1, 1) to (11,
// 4), and (11, 4) is (20, 8) on the screen.
const Window SMALL{10, 5, 20, 8};

// clang-format off
const std::vector<WriteCase> WRITE_CASES = {
    {"text advances in the current attribute", FULL, 1, 1, 0x1E, write("AB"),
     {{1, 1, 'A', 0x1E}, {2, 1, 'B', 0x1E}, {3, 1, '.', 0x07}}, 3, 1},
    {"last window column wraps to the next row's first", SMALL, 11, 1, 0x4F, write("XY"),
     {{20, 5, 'X', 0x4F}, {10, 6, 'Y', 0x4F}, {21, 5, '.', 0x07}}, 11, 6},
    {"writing the bottom-right cell scrolls the screen", FULL, 80, 25, 0x0A, write("Z"),
     {{80, 24, 'Z', 0x0A}, {80, 25, ' ', 0x0A}, {1, 25, ' ', 0x0A}, {1, 24, '.', 0x07}}, 1, 25},
    {"backspace moves left without erasing", FULL, 5, 3, 0x07, write("\b\b"),
     {{5, 3, '.', 0x07}, {4, 3, '.', 0x07}}, 3, 3},
    {"backspace stops at the window's left edge", SMALL, 1, 2, 0x07, write("\bQ"),
     {{10, 6, 'Q', 0x07}, {9, 6, '.', 0x07}}, 11, 6},
    {"carriage return goes to the window's left column", SMALL, 5, 2, 0x07, write("\r"), {}, 10, 6},
    {"line feed goes one row down in the same column", SMALL, 5, 2, 0x07, write("\n"), {}, 14, 7},
    {"line feed on the last row scrolls only the window", SMALL, 3, 4, 0x30, write("\n"),
     {{10, 8, ' ', 0x30}, {20, 8, ' ', 0x30}, {9, 8, '.', 0x07}, {21, 8, '.', 0x07}, {10, 9, '.', 0x07}},
     12, 8},
    {"scrolling moves window rows up", SMALL, 1, 4, 0x07,
     [](Screen& screen) {
         // put_cell_char takes absolute positions. Row 8 is the window's last row, so the line
         // feed moves the 'M' up to row 7 and blanks row 8.
         screen.put_cell_char(12, 8, 'M');
         screen.write_text("\n");
     },
     {{12, 7, 'M', 0x07}, {12, 8, ' ', 0x07}}, 10, 8},
    {"bell rings and writes nothing", FULL, 7, 7, 0x07, write("\a\a"), {{7, 7, '.', 0x07}}, 7, 7, 2},
    {"write_line ends with a line break", SMALL, 3, 1, 0x07, [](Screen& screen) { screen.write_text("hi\r\n"); },
     {{12, 5, 'h', 0x07}, {13, 5, 'i', 0x07}}, 10, 6},
    {"put_cell_char keeps attribute and cursor", SMALL, 2, 2, 0x1F,
     [](Screen& screen) { screen.put_cell_char(80, 25, 'K'); },
     {{80, 25, 'K', 0x07}}, 11, 6},
    {"goto_xy outside the window is ignored", SMALL, 2, 2, 0x07,
     [](Screen& screen) {
         // Each position is just outside the 11 by 4 window: column 0, column 12, row 5. The
         // cursor must stay at relative (2, 2), which is (11, 6).
         screen.goto_xy(0, 1);
         screen.goto_xy(12, 1);
         screen.goto_xy(1, 5);
     },
     {}, 11, 6},
    {"goto_xy is window-relative", SMALL, 1, 1, 0x07, [](Screen& screen) { screen.goto_xy(11, 4); }, {}, 20, 8},
    {"clear_window blanks the window in the current attribute", SMALL, 4, 3, 0x5E,
     [](Screen& screen) { screen.clear_window(); },
     {{10, 5, ' ', 0x5E}, {20, 8, ' ', 0x5E}, {9, 5, '.', 0x07}, {10, 9, '.', 0x07}}, 10, 5},
    {"an invalid window is ignored", SMALL, 4, 3, 0x07,
     [](Screen& screen) {
         // In turn: left below 1, left beyond right, right beyond 80, top beyond bottom, bottom
         // beyond 25. An accepted window would move the cursor to its own top-left, so the unmoved
         // cursor at (13, 7) shows that each was refused.
         screen.set_window(0, 1, 80, 25);
         screen.set_window(5, 1, 4, 25);
         screen.set_window(1, 1, 81, 25);
         screen.set_window(1, 9, 80, 8);
         screen.set_window(1, 1, 80, 26);
     },
     {}, 13, 7},
    {"a new window puts the cursor at its top-left", FULL, 4, 3, 0x07,
     [](Screen& screen) { screen.set_window(1, 6, 80, 24); }, {}, 1, 6},
};
// clang-format on

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTest, CellsAndCursor) {
    const WriteCase& test = GetParam();
    Screen screen = dotted_screen();
    // The window comes first: setting it sends the cursor to its top-left, and goto_xy counts from
    // that corner.
    screen.set_window(test.window.left, test.window.top, test.window.right, test.window.bottom);
    screen.goto_xy(test.column, test.row);
    screen.attribute = test.attribute;
    test.operation(screen);
    // Cases with no cells check just the cursor and the bells. For the scrolling case, 'Z' lands
    // on (80, 25), the screen moves up and carries it to (80, 24), and the new bottom row is blank
    // in the current attribute 0x0A.
    for (const ExpectedCell& expected : test.cells) {
        const Cell& cell = screen.at(expected.column, expected.row);
        EXPECT_EQ(cell.character, static_cast<std::uint8_t>(expected.character))
            << "character at " << expected.column << "," << expected.row;
        EXPECT_EQ(cell.attribute, expected.attribute) << "attribute at " << expected.column << "," << expected.row;
    }
    EXPECT_EQ(screen.cursor_column, test.cursor_column);
    EXPECT_EQ(screen.cursor_row, test.cursor_row);
    EXPECT_EQ(screen.bells_pending, test.bells);
}

INSTANTIATE_TEST_SUITE_P(Model, WriteTest, ::testing::ValuesIn(WRITE_CASES), case_name<WriteCase>);

// The low four bits of an attribute are the foreground, the next three the background and the top
// bit blink. Setting background 4 in 0x9F keeps 0x8F and adds 0x40, giving 0xCF.
TEST(Attributes, ColourOperationsChangeOnlyTheirPart) {
    struct Case {
        Attribute before;
        std::function<void(Screen&)> operation;
        Attribute after;
    };
    const Case cases[] = {
        {0x9F, [](Screen& screen) { screen.text_color(14); }, 0x1E},      // blink cleared, background kept
        {0x17, [](Screen& screen) { screen.text_color(31); }, 0x1F},      // foreground taken mod 16
        {0x9F, [](Screen& screen) { screen.text_background(4); }, 0xCF},  // foreground and blink kept
        {0x07, [](Screen& screen) { screen.text_background(9); }, 0x17},  // background mod 8
    };
    for (const Case& test : cases) {
        Screen screen;
        screen.attribute = test.before;
        test.operation(screen);
        EXPECT_EQ(screen.attribute, test.after) << "from " << int{test.before};
    }
}

TEST(Blit, CopiesCellsAndKeepsCursorWindowAttribute) {
    console::ScreenImage image;
    // The image fills all cells, so a copy clipped to the small window set below would leave dots
    // and fail.
    image.cells.fill(Cell{0xDB, 0x4E});
    Screen screen = dotted_screen();
    screen.set_window(2, 2, 10, 10);
    screen.goto_xy(3, 3);
    screen.attribute = 0x21;
    screen.blit_screen(image);
    EXPECT_EQ(screen.cells, image.cells);
    // Relative column 3 in a window that starts at column 2 is absolute column 4.
    EXPECT_EQ(screen.cursor_column, 4);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(screen.window, (Window{2, 2, 10, 10}));
    EXPECT_EQ(screen.attribute, 0x21);
}

// read_line: typed codes -> returned line and what the row shows.
struct LineCase {
    const char* name;
    std::vector<int> codes;
    std::string line;
    // A space is a cell that was typed and then erased; a dot is one the input never reached. The
    // length of this text sets how many cells are compared.
    std::string shown;  // row 1 from column 1
};

void PrintTo(const LineCase& test, std::ostream* out) { *out << test.name; }

// Code 13 is Enter and 0 announces an extended key, whose second code must be swallowed too: 72
// and 75 would otherwise appear as 'H' and 'K'.
const std::vector<LineCase> LINE_CASES = {
    {"typed text", {'a', 'b', 'c', 13}, "abc", "abc."},
    {"backspace erases one", {'a', 'b', 'c', 8, 'd', 13}, "abd", "abd."},
    {"ctrl-s erases one", {'a', 'b', 19, 19, 'z', 13}, "z", "z .."},
    {"escape erases all", {'a', 'b', 'c', 27, 'x', 13}, "x", "x  ."},
    {"ctrl-a erases all", {'a', 'b', 1, 13}, "", "  ."},
    {"erasing an empty line does nothing", {8, 27, 'k', 13}, "k", "k."},
    {"extended keys are ignored with their second code", {'a', 0, 72, 0, 75, 'b', 13}, "ab", "ab."},
    {"other control codes are ignored", {'a', 9, 2, 3, 7, 'b', 13}, "ab", "ab."},
};

class ReadLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLineTest, EditsAndEchoes) {
    const LineCase& test = GetParam();
    ScriptedKeyboard keyboard;
    for (int code : test.codes) keyboard.type_codes({code});
    console::Console console(keyboard);
    console.screen = dotted_screen();
    std::string line = console.read_line();
    EXPECT_EQ(line, test.line);
    EXPECT_EQ(row_text(console.screen, 1, 1, static_cast<int>(test.shown.size())), test.shown);
    // Enter echoes a line break.
    EXPECT_EQ(console.screen.cursor_column, 1);
    EXPECT_EQ(console.screen.cursor_row, 2);
    // One case types code 7, which must be dropped and not echoed as a bell.
    EXPECT_EQ(console.screen.bells_pending, 0);
}

INSTANTIATE_TEST_SUITE_P(Model, ReadLineTest, ::testing::ValuesIn(LINE_CASES), case_name<LineCase>);

// Each read recalls from the line returned just before it, so the order of the reads matters.
// After 'J', recall goes on at the second character of "hello", and two Ctrl-D give "Jel".
TEST(ReadLine, RecallsFromThePreviousLine) {
    ScriptedKeyboard keyboard;
    keyboard.type("hello\r");
    keyboard.type("J\x04\x04\r");   // Ctrl-D twice: the next two characters of "hello"
    keyboard.type("\x06\r");        // Ctrl-F: all of "Jel" again
    keyboard.type("Jelly!\x06\r");  // nothing further to recall past the previous length
    console::Console console(keyboard);
    EXPECT_EQ(console.read_line(), "hello");
    EXPECT_EQ(console.read_line(), "Jel");
    EXPECT_EQ(console.read_line(), "Jel");
    EXPECT_EQ(console.read_line(), "Jelly!");
}

// The four surplus 'x' are consumed and dropped; otherwise they would turn up at the start of the
// second line. In the third, Ctrl-F goes on from position 11 and adds 116 'y' to the ten 'z'.
TEST(ReadLine, StopsAt126Characters) {
    ScriptedKeyboard keyboard;
    keyboard.type(std::string(130, 'x') + "\r");
    keyboard.type(std::string(126, 'y') + "\r");
    keyboard.type(std::string(10, 'z') + "\x06\r");  // recall stops at the limit too
    console::Console console(keyboard);
    EXPECT_EQ(console.read_line(), std::string(126, 'x'));
    EXPECT_EQ(console.read_line(), std::string(126, 'y'));
    EXPECT_EQ(console.read_line(), std::string(10, 'z') + std::string(116, 'y'));
}

// 'a' and 'b' fill columns 79 and 80 of row 3, and 'c' wraps to row 4. A written backspace stops
// at the left edge, so the second erase has to step back up to (80, 3), where 'Q' then lands.
TEST(ReadLine, ErasingCrossesAWrappedRow) {
    ScriptedKeyboard keyboard;
    keyboard.type_codes({'a', 'b', 'c', 8, 8, 'Q', 13});
    console::Console console(keyboard);
    console.screen = dotted_screen();
    console.goto_xy(79, 3);
    EXPECT_EQ(console.read_line(), "aQ");
    EXPECT_EQ(console.screen.at(79, 3).character, 'a');
    EXPECT_EQ(console.screen.at(80, 3).character, 'Q');
    EXPECT_EQ(console.screen.at(1, 4).character, ' ');
}

// The scroll carries 'a' up to (80, 24), so erasing has to follow the text to its new row and not
// return to where the line began.
TEST(ReadLine, ErasingAfterTheEchoScrolledTheScreen) {
    ScriptedKeyboard keyboard;
    keyboard.type_codes({'a', 'b', 8, 8, 13});
    console::Console console(keyboard);
    console.screen = dotted_screen();
    console.goto_xy(80, 25);  // 'a' scrolls the screen, 'b' lands on the new bottom row
    EXPECT_EQ(console.read_line(), "");
    EXPECT_EQ(console.screen.at(80, 24).character, ' ');
    EXPECT_EQ(console.screen.at(1, 25).character, ' ');
}

TEST(CtrlBreak, AtAKeyReadWritesCaretCAndEndsWith255) {
    ScriptedKeyboard keyboard("ab");
    keyboard.press_ctrl_break();
    console::Console console(keyboard);
    console.screen = dotted_screen();
    console.goto_xy(5, 5);
    // The exception is caught by hand because the test needs its status. Ctrl-Break goes ahead of
    // the waiting "ab", so read_key must not return 'a'.
    try {
        console.read_key();
        FAIL() << "read_key returned after Ctrl-Break";
    } catch (const console::ProgramHalt& halt) {
        EXPECT_EQ(halt.status, 255);
    }
    EXPECT_EQ(console.screen.at(5, 5).character, '^');
    EXPECT_EQ(console.screen.at(6, 5).character, 'C');
    EXPECT_EQ(console.screen.cursor_column, 1);
    EXPECT_EQ(console.screen.cursor_row, 6);
    EXPECT_EQ(keyboard.discards, 1);
    EXPECT_EQ(keyboard.remaining(), 0u);  // the keyboard buffer was emptied
}

TEST(CtrlBreak, AtAConsoleWriteEndsBeforeWriting) {
    ScriptedKeyboard keyboard;
    keyboard.press_ctrl_break();
    console::Console console(keyboard);
    console.screen = dotted_screen();
    EXPECT_THROW(console.write_text("text"), console::ProgramHalt);
    EXPECT_EQ(console.screen.at(1, 1).character, '^');
    // Had "text" been written first, its 'x' would stand in column 3.
    EXPECT_EQ(console.screen.at(3, 1).character, '.');
}

TEST(RuntimeError, WritesTheErrorLineAndEndsWithTheCode) {
    ScriptedKeyboard keyboard;
    console::Console console(keyboard);
    console.screen = dotted_screen();
    try {
        console.runtime_error(5, 0x0001, 0x00AF);
        FAIL();
    } catch (const console::ProgramHalt& halt) {
        EXPECT_EQ(halt.status, 5);
    }
    // The code is padded to three decimal digits and both address parts to four hexadecimal
    // digits, which makes 31 characters with the full stop.
    EXPECT_EQ(row_text(console.screen, 1, 1, 31), "Runtime error 005 at 0001:00AF.");
    EXPECT_EQ(console.screen.cursor_row, 2);
    EXPECT_EQ(console.screen.cursor_column, 1);
}

}  // namespace
