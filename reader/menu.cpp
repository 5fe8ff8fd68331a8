/*
 * Runs the light-bar menu: a pass works out the column blocks from the last item's index, then
 * paints the bar and acts on one key after another until a key ends it. The selected item is a
 * screen row plus a block offset, and the column changes in step with the offset. A move saves the
 * old position, finds the new one and then repaints both labels. Sub-menus use the same moves on
 * the same shared state.
 */
#include "reader/magazine.hpp"

namespace reader {

namespace {

void write_selected(Magazine& magazine) {
    const MenuState& state = magazine.menu;
    magazine.console.goto_xy(state.col, state.row);
    magazine.console.write_text(item_text(magazine));
}

void remember_position(MenuState& state) {
    state.prev_row = state.row;
    state.prev_offset = state.offset;
    state.prev_col = state.col;
}

// The order matters: the new label takes the highlight still in effect, then redraw_previous
// switches to the normal colours. Where a move stays put, both write the same label, which looks
// unselected until the caller paints the bar again.
void finish_move(Magazine& magazine) {
    write_selected(magazine);
    redraw_previous(magazine);
}

bool ends_pass(std::uint8_t key) {
    return key == console::KEY_CTRL_C || key == console::KEY_ENTER || key == console::KEY_ESCAPE;
}

}  // namespace

int selected_item(const Magazine& magazine) { return magazine.menu.row + magazine.menu.offset; }

std::string_view item_text(const Magazine& magazine) {
    return magazine.items.at(static_cast<std::size_t>(selected_item(magazine)));
}

void set_label_layout(MenuState& state) {
    state.col = assets::LABEL_COLUMN;
    state.hi_bg = assets::BAR_BACKGROUND;
    state.hi_fg = assets::BAR_FOREGROUND;
    state.norm_bg = assets::LABEL_BACKGROUND;
    state.norm_fg = assets::LABEL_FOREGROUND;
}

void redraw_previous(Magazine& magazine) {
    const MenuState& state = magazine.menu;
    magazine.console.text_color(state.norm_fg);
    magazine.console.text_background(state.norm_bg);
    magazine.console.goto_xy(state.prev_col, state.prev_row);
    magazine.console.write_text(magazine.items.at(static_cast<std::size_t>(state.prev_row + state.prev_offset)));
}

void move_up(Magazine& magazine) {
    MenuState& state = magazine.menu;
    remember_position(state);
    --state.row;
    // With first 1 and last 30, max_offset is 24, so Up from row 1 lands on row 30 - 24 = 6 of the
    // second block.
    if (state.row < state.first && state.offset == 0) {
        // From the first item to the last.
        state.row = static_cast<std::int16_t>(state.last - state.max_offset);
        state.offset = state.max_offset;
        state.col = state.right_col;
    }
    // Also right after the wrap: a final block with no item sends the bar to
    // row 24 of the block before it.
    if (state.row < state.first && state.offset > COLUMN_ROWS - 1) {
        // With last 24, max_offset is also 24 and the wrap gives row 0, which becomes row 24 at
        // offset 0 here.
        state.row = COLUMN_ROWS;
        state.offset = static_cast<std::int16_t>(state.offset - COLUMN_ROWS);
        state.col = static_cast<std::int16_t>(state.col - COLUMN_STEP);
    }
    finish_move(magazine);
}

void move_down(Magazine& magazine) {
    MenuState& state = magazine.menu;
    remember_position(state);
    ++state.row;
    // Tested before the block change: with last 24, max_offset is already 24, and row 25 would
    // otherwise enter a block without items.
    if (state.row + state.offset > state.last) {
        // From the last item to the first.
        state.row = state.first;
        state.offset = 0;
        state.col = state.left_col;
    }
    if (state.row > COLUMN_ROWS && state.offset < state.max_offset) {
        // From row 24 to the top of the next block.
        state.row = state.first;
        state.offset = static_cast<std::int16_t>(state.offset + COLUMN_ROWS);
        state.col = static_cast<std::int16_t>(state.col + COLUMN_STEP);
    }
    finish_move(magazine);
}

void move_right(Magazine& magazine) {
    MenuState& state = magazine.menu;
    remember_position(state);
    state.offset = static_cast<std::int16_t>(state.offset + COLUMN_ROWS);
    state.col = static_cast<std::int16_t>(state.col + COLUMN_STEP);
    if (state.offset > state.max_offset) state.offset = state.max_offset;
    if (state.col > state.right_col) state.col = state.right_col;
    // The next block has no item on this row: stay.
    if (state.row + state.offset > state.last) {
        // With last 30, Right from row 10 tries item 34 and goes back to offset 0.
        state.offset = static_cast<std::int16_t>(state.offset - COLUMN_ROWS);
        state.col = static_cast<std::int16_t>(state.col - COLUMN_STEP);
    }
    finish_move(magazine);
}

void move_left(Magazine& magazine) {
    MenuState& state = magazine.menu;
    remember_position(state);
    state.offset = static_cast<std::int16_t>(state.offset - COLUMN_ROWS);
    state.col = static_cast<std::int16_t>(state.col - COLUMN_STEP);
    if (state.offset < 0) state.offset = 0;
    if (state.col < state.left_col) state.col = state.left_col;
    // The block on the left has an item on every row from `first` to 24.
    finish_move(magazine);
}

void handle_key(Magazine& magazine) {
    console::Console& console = magazine.console;
    magazine.menu_key = read_code(magazine, InputLevel::menu);
    switch (magazine.menu_key) {
    case console::KEY_EXTENDED:
        magazine.menu_key = read_code(magazine, InputLevel::menu);
        switch (magazine.menu_key) {
        case console::SCAN_UP: move_up(magazine); break;
        case console::SCAN_DOWN: move_down(magazine); break;
        case console::SCAN_RIGHT: move_right(magazine); break;
        case console::SCAN_LEFT: move_left(magazine); break;
        default: break;
        }
        break;
    // A page reads into section_key and so leaves menu_key at 13; a closed sub-menu leaves it at
    // 27. Either value ends the pass.
    case console::KEY_ENTER: select_section(magazine); break;
    case console::KEY_ESCAPE: console.goto_xy(1, console::SCREEN_ROWS); console.halt_program(0);
    default: break;  // Ctrl-C ends the pass; other keys change nothing
    }
}

void run_menu(Magazine& magazine) {
    MenuState& state = magazine.menu;
    // The caller's col becomes the first block's column and offset restarts at 0, so row must name
    // an item of the first block.
    state.left_col = state.col;
    state.right_col = state.col;
    state.max_offset = 0;
    state.offset = 0;
    // Adds a block for each full 24 in last: 50 leaves 26, then 2, giving max_offset 48 and a last
    // block 26 columns to the right.
    for (std::int16_t remaining = state.last; remaining >= COLUMN_ROWS; remaining -= COLUMN_ROWS) {
        state.max_offset = static_cast<std::int16_t>(state.max_offset + COLUMN_ROWS);
        state.right_col = static_cast<std::int16_t>(state.right_col + COLUMN_STEP);
    }
    do {
        // Set again for every key, since a move leaves the normal colours in effect.
        magazine.console.text_color(state.hi_fg);
        magazine.console.text_background(state.hi_bg);
        write_selected(magazine);
        handle_key(magazine);
    } while (!ends_pass(magazine.menu_key));
}

}  // namespace reader
