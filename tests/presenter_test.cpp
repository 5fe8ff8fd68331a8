#include <gtest/gtest.h>

#include <string>

#include "console/presenter.hpp"
#include "tests/support/emulated_terminal.hpp"

namespace {

using console::Cell;
using console::Presenter;
using console::Screen;
using console::TerminalProfile;
using testing_support::EmulatedTerminal;

// Every code 0-255 and every attribute 0-255 (blink included) somewhere on the screen.
Screen pattern_screen() {
    Screen screen;
    for (int index = 0; index < console::SCREEN_CELLS; ++index)
        screen.cells[static_cast<std::size_t>(index)] =
            Cell{static_cast<std::uint8_t>(index % 256), static_cast<console::Attribute>((index * 7 + index / 256) % 256)};
    screen.cursor_column = 17;
    screen.cursor_row = 9;
    return screen;
}

struct ProfileCase {
    const char* name;
    TerminalProfile profile;
};

void PrintTo(const ProfileCase& test, std::ostream* out) { *out << test.name; }

// A presenter in the profile under test, the model it presents, and the
// emulated terminal its frames are fed to.
class FullFrame : public ::testing::TestWithParam<ProfileCase> {
protected:
    // Presents the model; returns the bytes the frame cost, already fed to the terminal.
    std::size_t draw() {
        std::string bytes;
        presenter.present(screen, bytes);
        terminal.feed(bytes);
        return bytes.size();
    }
    void expect_terminal_shows_model() {
        EXPECT_EQ(compare_with(terminal, screen.cells), "");
        EXPECT_EQ(terminal.cursor_column(), screen.cursor_column);
        EXPECT_EQ(terminal.cursor_row(), screen.cursor_row);
        // The bottom-right cell was written without scrolling anything off the top.
        EXPECT_EQ(terminal.scrolled_off(), 0);
    }

    Presenter presenter{GetParam().profile};
    Screen screen = pattern_screen();
    EmulatedTerminal terminal;
};

TEST_P(FullFrame, TerminalShowsEveryCellInItsColours) {
    terminal.feed("\x1b[38;5;130mstale shell text\x1b[0m");
    draw();
    expect_terminal_shows_model();
}

TEST_P(FullFrame, UnchangedFrameSendsNothing) {
    draw();
    EXPECT_EQ(draw(), 0u);
}

TEST_P(FullFrame, ChangesAreDrawnIncrementally) {
    draw();
    // A light bar moves: one label recoloured, another restored, the cursor after it.
    for (int column = 61; column <= 73; ++column) {
        screen.at(column, 4) = Cell{'A', 0x0F};
        screen.at(column, 5) = Cell{'B', 0x09};
    }
    screen.at(80, 25) = Cell{0xDB, 0x4E};
    screen.cursor_column = 74;
    screen.cursor_row = 5;
    draw();
    expect_terminal_shows_model();
}

TEST_P(FullFrame, ShiftedRowsAreShownCorrectly) {
    draw();
    for (int shift : {1, 10, -1, -10, 3}) {
        // Rows 6-24 move by `shift` rows, as when an article scrolls; new rows are fresh text.
        Screen next = screen;
        for (int row = 6; row <= 24; ++row) {
            int source = row + shift;
            for (int column = 1; column <= 80; ++column)
                next.at(column, row) = source >= 6 && source <= 24 ? screen.at(column, source)
                                                                   : Cell{static_cast<std::uint8_t>('a' + row), 0x07};
        }
        screen = next;
        draw();
        SCOPED_TRACE("after a shift of " + std::to_string(shift));
        expect_terminal_shows_model();
    }
}

TEST_P(FullFrame, InvalidateRedrawsEverything) {
    draw();
    presenter.invalidate();
    terminal.feed("\x1b[Hgarbage left by a resize");
    draw();
    expect_terminal_shows_model();
}

const ProfileCase PROFILES[] = {
    {"utf8_16_colours", {TerminalProfile::Charset::utf8, TerminalProfile::Colors::sixteen, true}},
    {"utf8_truecolor", {TerminalProfile::Charset::utf8, TerminalProfile::Colors::truecolor, true}},
    {"utf8_8_colours_bold", {TerminalProfile::Charset::utf8, TerminalProfile::Colors::eight, true}},
    {"utf8_without_scroll_regions", {TerminalProfile::Charset::utf8, TerminalProfile::Colors::sixteen, false}},
};

INSTANTIATE_TEST_SUITE_P(Profiles, FullFrame, ::testing::ValuesIn(PROFILES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Colours, TruecolorUsesTheVgaPalette) {
    Presenter presenter({TerminalProfile::Charset::utf8, TerminalProfile::Colors::truecolor, true});
    Screen screen;
    screen.cells.fill(Cell{'x', 0x06});  // brown on black
    std::string bytes;
    presenter.present(screen, bytes);
    EXPECT_NE(bytes.find("38;2;170;85;0"), std::string::npos);
    EXPECT_NE(bytes.find("48;2;0;0;0"), std::string::npos);
}

TEST(Charset, Cp437TerminalsGetRawBytes) {
    Presenter presenter({TerminalProfile::Charset::cp437, TerminalProfile::Colors::eight, false});
    Screen screen;
    screen.cells.fill(Cell{' ', 0x07});
    screen.at(1, 1) = Cell{0xDB, 0x07};
    screen.at(2, 1) = Cell{0xB0, 0x07};
    screen.at(3, 1) = Cell{0x01, 0x07};  // would be a control character on the wire
    std::string bytes;
    presenter.present(screen, bytes);
    EXPECT_NE(bytes.find("\xDB\xB0?"), std::string::npos);
    EXPECT_EQ(bytes.find("\xE2\x96"), std::string::npos);  // no UTF-8
    for (char byte : bytes) EXPECT_FALSE(byte == '\x01');
}

TEST(Bell, SoundsOnceAndIsConsumed) {
    Presenter presenter({});
    Screen screen;
    std::string bytes;
    presenter.present(screen, bytes);
    screen.bells_pending = 1;
    bytes.clear();
    presenter.present(screen, bytes);
    EXPECT_EQ(bytes, "\a");
    EXPECT_EQ(screen.bells_pending, 0);
    bytes.clear();
    presenter.present(screen, bytes);
    EXPECT_EQ(bytes, "");
}

}  // namespace
