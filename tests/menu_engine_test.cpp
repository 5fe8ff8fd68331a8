// The light-bar engine on its state: layouts of one and several column
// blocks, each move's new position, and what a move draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/magazine.hpp"
#include "tests/support/scripted_keyboard.hpp"

namespace {

using reader::Magazine;
using reader::MenuState;
using testing_support::ScriptedKeyboard;

// Labels "item 1" ... "item 72"; the test reads which item a cell shows.
struct Fixture {
    ScriptedKeyboard keyboard;
    console::Console console{keyboard};
    Magazine magazine{console};
    std::vector<std::string> texts;

    Fixture(int first, int last, int column) {
        texts.reserve(reader::MENU_ITEMS_CAPACITY + 1);
        texts.push_back("");
        for (std::size_t index = 1; index <= reader::MENU_ITEMS_CAPACITY; ++index)
            texts.push_back("item " + std::to_string(index));
        for (std::size_t index = 1; index <= reader::MENU_ITEMS_CAPACITY; ++index) magazine.set_item(index, texts[index]);
        MenuState& state = magazine.menu;
        state.row = static_cast<std::int16_t>(first);
        state.first = static_cast<std::int16_t>(first);
        state.last = static_cast<std::int16_t>(last);
        state.col = static_cast<std::int16_t>(column);
        state.hi_fg = 9;
        state.hi_bg = 0;
        state.norm_fg = 15;
        state.norm_bg = 0;
        // One pass ended at once by Ctrl-C computes the layout.
        keyboard.type("\x03");
        reader::run_menu(magazine);
    }
    int item() const { return magazine.menu.row + magazine.menu.offset; }
    // Puts the bar on `item` the way the moves would leave it.
    void select(int item) {
        MenuState& state = magazine.menu;
        state.offset = static_cast<std::int16_t>((item - 1) / 24 * 24);
        state.row = static_cast<std::int16_t>(item - state.offset);
        state.col = static_cast<std::int16_t>(state.left_col + 13 * (state.offset / 24));
    }
    std::string shown(int column, int row, std::size_t length) const {
        std::string text;
        for (std::size_t index = 0; index < length; ++index)
            text += static_cast<char>(console.screen.at(column + static_cast<int>(index), row).character);
        return text;
    }
};

TEST(Layout, BlocksFollowFromLast) {
    struct Case {
        int first, last, column;
        int max_offset, right_column;
    };
    const Case cases[] = {
        {4, 8, 61, 0, 61},
        {1, 24, 61, 24, 74},  // a final block with no item in it
        {3, 30, 61, 24, 74},
        {1, 50, 41, 48, 67},
    };
    for (const Case& test : cases) {
        Fixture fixture(test.first, test.last, test.column);
        const MenuState& state = fixture.magazine.menu;
        EXPECT_EQ(state.max_offset, test.max_offset) << "last " << test.last;
        EXPECT_EQ(state.left_col, test.column);
        EXPECT_EQ(state.right_col, test.right_column) << "last " << test.last;
        EXPECT_EQ(state.offset, 0);
    }
}

enum class Move { up, down, right, left };

struct MoveCase {
    int first, last, column;
    int from;
    Move move;
    int to;            // the selected item afterwards
    int to_column;
    int to_row;
};

void PrintTo(const MoveCase& test, std::ostream* out) { *out << "from item " << test.from; }

const MoveCase MOVE_CASES[] = {
    // The main menu: one block.
    {4, 8, 61, 8, Move::down, 4, 61, 4},
    {4, 8, 61, 4, Move::up, 8, 61, 8},
    {4, 8, 61, 6, Move::right, 6, 61, 6},
    {4, 8, 61, 6, Move::left, 6, 61, 6},
    // Exactly 24 items: the empty second block is never entered.
    {1, 24, 61, 1, Move::up, 24, 61, 24},
    {1, 24, 61, 24, Move::down, 1, 61, 1},
    {1, 24, 61, 12, Move::right, 12, 61, 12},
    // Two blocks, items 25 and 26 never shown.
    {3, 30, 61, 24, Move::down, 27, 74, 3},
    {3, 30, 61, 30, Move::down, 3, 61, 3},
    {3, 30, 61, 3, Move::up, 30, 74, 6},
    {3, 30, 61, 27, Move::up, 24, 61, 24},
    {3, 30, 61, 5, Move::right, 29, 74, 5},
    {3, 30, 61, 29, Move::left, 5, 61, 5},
    {3, 30, 61, 10, Move::right, 10, 61, 10},
    {3, 30, 61, 28, Move::right, 28, 74, 4},
    {3, 30, 61, 7, Move::left, 7, 61, 7},
    // Three blocks.
    {1, 50, 41, 24, Move::down, 25, 54, 1},
    {1, 50, 41, 48, Move::down, 49, 67, 1},
    {1, 50, 41, 50, Move::down, 1, 41, 1},
    {1, 50, 41, 1, Move::up, 50, 67, 2},
    {1, 50, 41, 25, Move::up, 24, 41, 24},
    {1, 50, 41, 30, Move::right, 30, 54, 6},  // row 6 of the third block is empty
    {1, 50, 41, 26, Move::right, 50, 67, 2},
};

class Moves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Moves, SelectAndDraw) {
    const MoveCase& test = GetParam();
    Fixture fixture(test.first, test.last, test.column);
    fixture.select(test.from);
    const MenuState before = fixture.magazine.menu;
    // The caller sets the highlight colours before the key that leads to a move.
    fixture.console.text_color(9);
    fixture.console.text_background(0);
    switch (test.move) {
    case Move::up: reader::move_up(fixture.magazine); break;
    case Move::down: reader::move_down(fixture.magazine); break;
    case Move::right: reader::move_right(fixture.magazine); break;
    case Move::left: reader::move_left(fixture.magazine); break;
    }
    const MenuState& state = fixture.magazine.menu;
    EXPECT_EQ(fixture.item(), test.to);
    EXPECT_EQ(state.col, test.to_column);
    EXPECT_EQ(state.row, test.to_row);
    EXPECT_EQ(state.col, state.left_col + 13 * (state.offset / 24)) << "column follows the block";
    EXPECT_EQ(state.prev_row, before.row);
    EXPECT_EQ(state.prev_offset, before.offset);
    EXPECT_EQ(state.prev_col, before.col);

    // The previous label is redrawn in the normal colours, last; the new one
    // was written highlighted (unless it is the same label).
    const std::string& previous = fixture.texts[static_cast<std::size_t>(test.from)];
    EXPECT_EQ(fixture.shown(before.col, before.row, previous.size()), previous);
    EXPECT_EQ(fixture.console.screen.at(before.col, before.row).attribute, 0x0F);
    const std::string& selected = fixture.texts[static_cast<std::size_t>(test.to)];
    EXPECT_EQ(fixture.shown(test.to_column, test.to_row, selected.size()), selected);
    if (test.to != test.from) {
        EXPECT_EQ(fixture.console.screen.at(test.to_column, test.to_row).attribute, 0x09);
    }
    // The normal colours stay in effect after a move.
    EXPECT_EQ(fixture.console.screen.attribute, 0x0F);
}

std::string move_case_name(const ::testing::TestParamInfo<MoveCase>& info) {
    const MoveCase& test = info.param;
    const char* names[] = {"up", "down", "right", "left"};
    return "first" + std::to_string(test.first) + "_last" + std::to_string(test.last) + "_from" +
           std::to_string(test.from) + "_" + names[static_cast<int>(test.move)];
}

INSTANTIATE_TEST_SUITE_P(Engine, Moves, ::testing::ValuesIn(MOVE_CASES), move_case_name);

TEST(Pass, EndsOnCtrlCAndOnExtendedKeysWithSecondCode3Or27) {
    struct Case {
        std::vector<int> codes;
        int key_at_end;
        int item_at_end;
    };
    const Case cases[] = {
        {{3}, 3, 4},
        {{0, 80, 3}, 3, 5},
        {{0, 3}, 3, 4},           // Ctrl-2
        {{0, 27}, 27, 4},         // Alt-]
        {{'x', 0, 71, 0, 80, 0, 80, 9, 3}, 3, 6},  // other keys change nothing
    };
    for (const Case& test : cases) {
        Fixture fixture(4, 8, 61);
        for (int code : test.codes) fixture.keyboard.type_codes({code});
        reader::run_menu(fixture.magazine);
        EXPECT_EQ(fixture.magazine.menu_key, test.key_at_end);
        EXPECT_EQ(fixture.item(), test.item_at_end);
        EXPECT_EQ(fixture.keyboard.remaining(), 0u);
    }
}

TEST(Pass, EscEndsTheProgramWithTheCursorBottomLeft) {
    Fixture fixture(4, 8, 61);
    fixture.keyboard.type("\x1b");
    try {
        reader::run_menu(fixture.magazine);
        FAIL() << "run_menu returned after Esc";
    } catch (const console::ProgramHalt& halt) {
        EXPECT_EQ(halt.status, 0);
    }
    EXPECT_EQ(fixture.console.screen.cursor_column, 1);
    EXPECT_EQ(fixture.console.screen.cursor_row, 25);
}

TEST(Items, LabelsAreCutTo20Characters) {
    ScriptedKeyboard keyboard;
    console::Console console(keyboard);
    Magazine magazine(console);
    magazine.set_item(3, "a label of twenty-five chars");
    EXPECT_EQ(magazine.items[3], "a label of twenty-fi");
}

}  // namespace
