// The light-bar engine on its state: layouts of one and several column
// blocks, each move's new position, and what a move draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
    // The members are built in this order and depend on it: the console holds on to the keyboard
    // and the magazine to the console, so each must follow the one it is given.
    ScriptedKeyboard keyboard;
    console::Console console{keyboard};
    Magazine magazine{console};
    // Holds the label of item N at index N, so tests can look up the expected text by item number.
    std::vector<std::string> texts;

    // Fills every label, sets the bounds and colours a caller would set, then lets one menu pass
    // work out the rest. Tests may read left_col, right_col and max_offset only after that pass.
    Fixture(int first, int last, int column) {
        texts.reserve(reader::MENU_ITEMS_CAPACITY + 1);
        // A filler for index 0, since items count from 1.
        texts.push_back("");
        for (std::size_t index = 1; index <= reader::MENU_ITEMS_CAPACITY; ++index)
            texts.push_back("item " + std::to_string(index));
        // Labels past `last` are set as well, so what ends a menu is `last` and not a missing
        // text: with items 3 to 30, row 7 of the second block would be item 31, which has a label
        // but must not be shown.
        for (std::size_t index = 1; index <= reader::MENU_ITEMS_CAPACITY; ++index)
            magazine.set_item(index, texts[index]);
        MenuState& state = magazine.menu;
        // The bar starts on the first item. In the first block a row and its item number are the
        // same, so `first` serves for both; `last` is an item number and may go beyond 24.
        state.row = static_cast<std::int16_t>(first);
        state.first = static_cast<std::int16_t>(first);
        state.last = static_cast<std::int16_t>(last);
        state.col = static_cast<std::int16_t>(column);
        // 9 on 0 and 15 on 0 are the attributes 0x09 and 0x0F that the move tests look for on the
        // screen.
        state.hi_fg = 9;
        state.hi_bg = 0;
        state.norm_fg = 15;
        state.norm_bg = 0;
        // One pass ended at once by Ctrl-C computes the layout.
        keyboard.type("\x03");
        // Ctrl-C makes the pass return, where Esc would throw ProgramHalt out of the constructor.
        reader::run_menu(magazine);
    }
    // The offset counts the items in the blocks to the left, 24 for each: row 3 with offset 24 is
    // item 27.
    int item() const { return magazine.menu.row + magazine.menu.offset; }
    // Puts the bar on `item` the way the moves would leave it.
    void select(int item) {
        MenuState& state = magazine.menu;
        // Taking 1 off first keeps item 24 in the first block: 23 / 24 * 24 is 0, so its row is
        // 24. Item 27 gives 26 / 24 * 24 = 24, so its row is 3.
        state.offset = static_cast<std::int16_t>((item - 1) / 24 * 24);
        state.row = static_cast<std::int16_t>(item - state.offset);
        // Blocks stand 13 columns apart. This needs left_col from the constructor's pass; nothing
        // is drawn here and the prev_ fields stay as they were.
        state.col = static_cast<std::int16_t>(state.left_col + 13 * (state.offset / 24));
    }
    // Reads `length` cells to the right of the given one without a check for the screen's edge.
    // The widest case here just fits: "item 30" from column 74 ends in column 80.
    std::string shown(int column, int row, std::size_t length) const {
        std::string text;
        for (std::size_t index = 0; index < length; ++index)
            text += static_cast<char>(console.screen.at(column + static_cast<int>(index), row).character);
        return text;
    }
};

// The expected offsets are last / 24 * 24, so 50 gives 48, and the right column is the left one
// plus 13 for each 24 of that: 41 + 26 = 67.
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

// move_case_name uses these values as indexes into its list of names, so the two orders must stay
// the same.
enum class Move { up, down, right, left };

// `from` and `to` are item numbers; `to_column` and `to_row` are the screen cell where the new
// label starts.
struct MoveCase {
    int first, last, column;
    int from;
    Move move;
    int to;  // the selected item afterwards
    int to_column;
    int to_row;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of MoveCase;
// without it a failure would show the raw bytes of the case.
void PrintTo(const MoveCase& test, std::ostream* out) { *out << "from item " << test.from; }

// Up and Down wrap round at the ends and skip rows above `first`: down from 24 in the 3 to 30 menu
// goes to row 3 of the next block, 24 + 3 = 27. Left and Right keep the row and pass over a block
// with no item there, as 26 to 50 shows, or stay put: right from 10 would be 34, past 30.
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
    // A copy and not a reference, because the move changes the state in place and the old position
    // is compared below.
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
    // The old position is recorded even when the bar cannot move, as with right from item 10 of
    // the two-block menu.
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

// GoogleTest accepts only letters, digits and underscores here and wants each name once. The first
// row becomes first4_last8_from8_down. The column is left out, so two rows that differ in nothing
// else would clash.
std::string move_case_name(const ::testing::TestParamInfo<MoveCase>& info) {
    const MoveCase& test = info.param;
    const char* names[] = {"up", "down", "right", "left"};
    return "first" + std::to_string(test.first) + "_last" + std::to_string(test.last) + "_from" +
           std::to_string(test.from) + "_" + names[static_cast<int>(test.move)];
}

INSTANTIATE_TEST_SUITE_P(Engine, Moves, ::testing::ValuesIn(MOVE_CASES), move_case_name);

// A 0 announces an extended key whose second code follows, so {0, 80, 3} is Down and then Ctrl-C:
// the bar goes from 4 to 5. menu_key holds the second code, so a plain 3 and the pair 0, 3 both
// leave 3 there.
TEST(Pass, EndsOnCtrlCAndOnExtendedKeysWithSecondCode3Or27) {
    struct Case {
        std::vector<int> codes;
        int key_at_end;
        int item_at_end;
    };
    const Case cases[] = {
        {{3}, 3, 4},
        {{0, 80, 3}, 3, 5},
        {{0, 3}, 3, 4},                            // Ctrl-2
        {{0, 27}, 27, 4},                          // Alt-]
        {{'x', 0, 71, 0, 80, 0, 80, 9, 3}, 3, 6},  // other keys change nothing
    };
    for (const Case& test : cases) {
        // The constructor's pass has used up its own Ctrl-C, so the pass below starts on item 4
        // with just the codes of the case.
        Fixture fixture(4, 8, 61);
        for (int code : test.codes) fixture.keyboard.type_codes({code});
        reader::run_menu(fixture.magazine);
        EXPECT_EQ(fixture.magazine.menu_key, test.key_at_end);
        EXPECT_EQ(fixture.item(), test.item_at_end);
        // An empty queue shows that the pass read on to the last code and did not stop at an
        // earlier one.
        EXPECT_EQ(fixture.keyboard.remaining(), 0u);
    }
}

// A plain 27 halts by an exception, unlike the extended pair 0, 27 above, after which run_menu
// returns.
TEST(Pass, EscEndsTheProgramWithTheCursorBottomLeft) {
    Fixture fixture(4, 8, 61);
    fixture.keyboard.type("\x1b");
    try {
        reader::run_menu(fixture.magazine);
        // FAIL leaves the test at once, so the cursor is checked only after a halt. The fixture
        // lives outside the try block and can still be read then.
        FAIL() << "run_menu returned after Esc";
    } catch (const console::ProgramHalt& halt) {
        EXPECT_EQ(halt.status, 0);
    }
    EXPECT_EQ(fixture.console.screen.cursor_column, 1);
    EXPECT_EQ(fixture.console.screen.cursor_row, 25);
}

// The mouse on a menu's labels: which label a cell belongs to, and the walk
// of Up or Down steps that a press stands for, run through the engine's moves.
struct Layout {
    int first, last, column;
};
// The shapes that matter: one short block, one exactly full with an empty block after it, two
// blocks whose rows start below 1, and three blocks.
const Layout LAYOUTS[] = {{4, 8, 61}, {1, 24, 61}, {3, 30, 61}, {1, 50, 41}};

TEST(MouseOnLabels, EveryCellOfALabelAndNoOtherNamesIt) {
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE("first " + std::to_string(layout.first) + ", last " + std::to_string(layout.last));
        Fixture fixture(layout.first, layout.last, layout.column);
        const MenuState& state = fixture.magazine.menu;
        const reader::MenuItems& items = fixture.magazine.items;
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                // The label drawn last over this cell: blocks from the left, each label "item N".
                int expected = 0;
                // With max_offset 24 this tries blocks 0 and 1. When `last` is 24 the second block
                // yields items from 25 up, all refused by the test against `last`. That test also
                // comes before the text is looked up, and the limit of row 24 keeps row 25 from
                // counting as item 25. An expected 0 means no label.
                for (int block = 0; block * 24 <= state.max_offset; ++block) {
                    int item = block * 24 + row;
                    int left = layout.column + 13 * block;
                    if (row >= layout.first && row <= 24 && item <= layout.last && column >= left &&
                        column < left + static_cast<int>(fixture.texts[static_cast<std::size_t>(item)].size()))
                        expected = item;
                }
                ASSERT_EQ(reader::label_at_cell(state, items, column, row), expected)
                    << "cell " << column << "," << row;
            }
        }
    }
    // Spot checks of the two-block layout: items 25 and 26 are never shown.
    Fixture two_blocks(3, 30, 61);
    // Row 3 of the second block is 24 + 3 = 27. The three that follow miss by one: row 2 lies
    // above the first row, row 7 would be item 31, and column 60 is just left of the first block.
    EXPECT_EQ(reader::label_at_cell(two_blocks.magazine.menu, two_blocks.magazine.items, 74, 3), 27);
    EXPECT_EQ(reader::label_at_cell(two_blocks.magazine.menu, two_blocks.magazine.items, 74, 2), 0);
    EXPECT_EQ(reader::label_at_cell(two_blocks.magazine.menu, two_blocks.magazine.items, 74, 7), 0);
    EXPECT_EQ(reader::label_at_cell(two_blocks.magazine.menu, two_blocks.magazine.items, 60, 3), 0);
}

TEST(MouseOnLabels, APressWalksTheBarThereByTheFewerStepsAndThenIsEnter) {
    for (const Layout& layout : LAYOUTS) {
        std::vector<int> shown;
        // Lists the items in the order Down visits them, leaving out those whose row lies above
        // `first`: for 3 to 30 that is 3 to 24 and 27 to 30, 26 in all.
        for (int item = 1; item <= layout.last; ++item)
            if ((item - 1) % 24 + 1 >= layout.first) shown.push_back(item);
        for (int from : shown) {
            for (int to : shown) {
                SCOPED_TRACE("last " + std::to_string(layout.last) + ", from " + std::to_string(from) + " to " +
                             std::to_string(to));
                // A new fixture for each pair, since the steps replayed below move the bar.
                Fixture fixture(layout.first, layout.last, layout.column);
                fixture.select(from);
                int row = (to - 1) % 24 + 1;
                int column = layout.column + 13 * ((to - 1) / 24);
                // The call names the codes and the loop below carries them out. Each step is a
                // pair of codes and Enter comes last, so the count is odd; a press on the selected
                // label gives Enter alone.
                reader::MouseCodes codes =
                    reader::codes_for_mouse(fixture.magazine.menu, fixture.magazine.items, reader::InputLevel::menu,
                                            {console::MouseEvent::Action::press, column, row});
                ASSERT_GE(codes.count, 1u);
                EXPECT_EQ(codes.codes[codes.count - 1], console::KEY_ENTER);
                std::size_t steps = (codes.count - 1) / 2;
                std::size_t distance = static_cast<std::size_t>(std::abs(static_cast<int>(
                    std::find(shown.begin(), shown.end(), to) - std::find(shown.begin(), shown.end(), from))));
                // The list is a ring, so the way round the other side counts too: from 3 to 30 is
                // 25 steps down but 26 - 25 = 1 up. When both ways are equally long, either
                // direction passes.
                EXPECT_EQ(steps, std::min(distance, shown.size() - distance));
                // Stops short of the final Enter, which has no partner code.
                for (std::size_t index = 0; index + 1 < codes.count; index += 2) {
                    ASSERT_EQ(codes.codes[index], console::KEY_EXTENDED);
                    if (codes.codes[index + 1] == console::SCAN_DOWN)
                        reader::move_down(fixture.magazine);
                    else if (codes.codes[index + 1] == console::SCAN_UP)
                        reader::move_up(fixture.magazine);
                    else
                        ADD_FAILURE() << "a step that is neither Up nor Down";
                }
                EXPECT_EQ(fixture.item(), to);
            }
        }
    }
}

// What the other mouse actions stand for at each level, and a press off the
// labels, which stands for nothing and is passed over.
TEST(MouseOnLevels, TheWheelIsUpOrDownAndAPressOnAPageIsAnyKey) {
    using Action = console::MouseEvent::Action;
    using reader::InputLevel;
    // An empty `codes` means that the event stands for nothing at that level.
    struct Case {
        InputLevel level;
        console::MouseEvent event;
        std::vector<int> codes;
    };
    // The wheel works wherever the mouse is, even on cell 1,1 away from the labels. Article and
    // page are opposites: an article takes the wheel and ignores a press, a page takes a press as
    // Enter and ignores the wheel.
    const Case cases[] = {
        {InputLevel::menu, {Action::wheel_up, 61, 6}, {0, 72}},
        {InputLevel::menu, {Action::wheel_down, 1, 1}, {0, 80}},
        {InputLevel::menu, {Action::press, 60, 5}, {}},  // just left of a label
        {InputLevel::menu, {Action::press, 61, 9}, {}},  // below the last
        {InputLevel::menu, {Action::press, 61, 3}, {}},  // above the first
        {InputLevel::article, {Action::wheel_up, 40, 10}, {0, 72}},
        {InputLevel::article, {Action::wheel_down, 40, 30}, {0, 80}},
        {InputLevel::article, {Action::press, 40, 10}, {}},
        {InputLevel::page, {Action::press, 1, 1}, {13}},
        {InputLevel::page, {Action::wheel_down, 1, 1}, {}},
    };
    for (const Case& test : cases) {
        Fixture fixture(4, 8, 61);
        reader::MouseCodes codes =
            reader::codes_for_mouse(fixture.magazine.menu, fixture.magazine.items, test.level, test.event);
        // Only the first `count` entries are the answer, so the rest of the array is left out of
        // the comparison.
        std::vector<int> got(codes.codes.begin(), codes.codes.begin() + static_cast<std::ptrdiff_t>(codes.count));
        EXPECT_EQ(got, test.codes) << "level " << static_cast<int>(test.level) << ", cell " << test.event.column << ","
                                   << test.event.row;
    }
    Fixture fixture(4, 8, 61);
    // The press is queued ahead of the key and hits no label, so read_code must go past it and
    // return the key instead of reporting the press.
    fixture.keyboard.use_mouse({Action::press, 1, 1});
    fixture.keyboard.type("x");
    EXPECT_EQ(reader::read_code(fixture.magazine, InputLevel::menu), 'x');
    // The keyboard's own reads never see the mouse.
    fixture.keyboard.use_mouse({Action::wheel_up, 61, 4});
    fixture.keyboard.type("y");
    EXPECT_EQ(fixture.console.read_key(), 'y');
}

TEST(Items, LabelsAreCutTo20Characters) {
    ScriptedKeyboard keyboard;
    console::Console console(keyboard);
    Magazine magazine(console);
    // 28 characters go in. The 20 that stay are the 11 of "a label of " with its last space and
    // the 9 of "twenty-fi", so the cut may fall inside a word.
    magazine.set_item(3, "a label of twenty-five chars");
    EXPECT_EQ(magazine.items[3], "a label of twenty-fi");
}

}  // namespace
