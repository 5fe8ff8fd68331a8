// The state of the magazine reader and the operations on it: the light-bar
// menu engine, the main menu and the sections.
//
// There is one `Magazine` per run. It holds the one `MenuState` and its
// `MenuItems` table, which the main menu and the sub-menus share, and the two
// key variables: the main menu and the sub-menus read into `menu_key`, pages
// and advertisements into `section_key`, so that Esc closes exactly one level.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "console/console.hpp"
#include "issue_assets.hpp"

namespace reader {

// Menus lay their labels out in column blocks of COLUMN_ROWS screen rows,
// COLUMN_STEP screen columns apart. Block k has index offset 24*k.
inline constexpr std::int16_t COLUMN_ROWS = 24;
inline constexpr std::int16_t COLUMN_STEP = 13;
inline constexpr std::size_t MENU_LABEL_LIMIT = assets::LABEL_LIMIT;
// Room for three column blocks; this largest menu uses index 8.
inline constexpr std::size_t MENU_ITEMS_CAPACITY = 3 * COLUMN_ROWS;

// Where the light bar stands and how it is drawn. All fields are 16-bit
// signed, compared signed. The caller sets the first eight; `run_menu` sets
// offset, left_col, right_col and max_offset at the start of each pass; the
// moves set prev_row, prev_offset and prev_col.
struct MenuState {
    std::int16_t row = 0;      // screen row of the selected label
    std::int16_t first = 0;    // screen row of the top label of every block
    std::int16_t last = 0;     // MenuItems index of the last item
    std::int16_t col = 0;      // screen column of the selected label
    std::int16_t hi_bg = 0;
    std::int16_t hi_fg = 0;
    std::int16_t norm_bg = 0;
    std::int16_t norm_fg = 0;

    std::int16_t offset = 0;      // index offset of the block that holds the bar
    std::int16_t left_col = 0;    // column of the first block
    std::int16_t right_col = 0;   // column of the last block
    std::int16_t max_offset = 0;  // offset of the last block
    std::int16_t prev_row = 0;
    std::int16_t prev_offset = 0;
    std::int16_t prev_col = 0;
};

// The label table, indexed from 1. Entries point at the compiled-in
// label texts, so storing a label copies nothing.
using MenuItems = std::array<std::string_view, MENU_ITEMS_CAPACITY + 1>;

struct Magazine {
    explicit Magazine(console::Console& console_in) : console(console_in) {}

    console::Console& console;
    MenuState menu;
    MenuItems items;
    std::uint8_t menu_key = 0;
    std::uint8_t section_key = 0;
    std::int16_t saved_main_row = 4;
    bool news_mode = false;

    // Stores `text`, cut to its first MENU_LABEL_LIMIT characters, at `index`.
    void set_item(std::size_t index, std::string_view text) { items.at(index) = text.substr(0, MENU_LABEL_LIMIT); }
};

// The menu engine, on the magazine's one MenuState. `run_menu` runs one pass: it computes the block layout,
// then draws the bar and handles one key at a time until `menu_key` is 3
// (Ctrl-C), 13 (Enter, after the section has closed) or 27 (a sub-menu
// closed with Esc). Esc read by its own key read ends the program with
// status 0 and the cursor at column 1, row 25.
void run_menu(Magazine& magazine);
std::string_view item_text(const Magazine& magazine);
// Each move writes the newly selected label in the colours in effect (the
// highlight) and then redraws the previous one in the normal colours.
void move_up(Magazine& magazine);
void move_down(Magazine& magazine);
void move_right(Magazine& magazine);
void move_left(Magazine& magazine);
void redraw_previous(Magazine& magazine);
void handle_key(Magazine& magazine);

// The main menu: its state and labels, and the loop that runs for ever (the
// program ends from inside it, by Esc or Ctrl-Break).
void set_main_menu(Magazine& magazine);
[[noreturn]] void run_reader(console::Console& console);

// The sections that Enter in the main menu opens, by the item under the bar.
void select_section(Magazine& magazine);
void reviews_menu(Magazine& magazine);
void news_menu(Magazine& magazine);
void ads_menu(Magazine& magazine);
void show_ad(Magazine& magazine);

}  // namespace reader
