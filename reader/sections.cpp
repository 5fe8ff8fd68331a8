#include <span>

#include "issue_assets.hpp"
#include "reader/magazine.hpp"

namespace reader {

namespace {

// What one sub-menu is: its labels, its screen and what Enter does.
struct SubMenu {
    std::span<const assets::MenuLabel> labels;
    const console::ScreenImage& screen;
    void (*enter_action)(Magazine&);
};

// The article viewer opens from here; until it exists, Enter on a review or
// a news label leaves the sub-menu as it is.
void no_action(Magazine&) {}

void run_sub_menu(Magazine& magazine, const SubMenu& sub_menu) {
    for (const assets::MenuLabel& label : sub_menu.labels)
        magazine.set_item(static_cast<std::size_t>(label.row), label.text);
    MenuState& state = magazine.menu;
    state.row = static_cast<std::int16_t>(sub_menu.labels.front().row);
    state.first = state.row;
    state.last = static_cast<std::int16_t>(sub_menu.labels.back().row);
    state.col = assets::LABEL_COLUMN;
    state.hi_bg = assets::BAR_BACKGROUND;
    state.hi_fg = assets::BAR_FOREGROUND;
    state.norm_bg = assets::LABEL_BACKGROUND;
    state.norm_fg = assets::LABEL_FOREGROUND;
    console::Console& console = magazine.console;
    // The layout of the current pass of run_menu (one block at column 61)
    // serves every one-column menu at column 61, so no engine field is set.
    do {
        console.blit_screen(sub_menu.screen);
        console.text_color(state.hi_fg);
        console.text_background(state.hi_bg);
        console.goto_xy(state.col, state.row);
        console.write_text(item_text(magazine));
        magazine.menu_key = console.read_key();
        if (magazine.menu_key == console::KEY_EXTENDED) {
            magazine.menu_key = console.read_key();
            if (magazine.menu_key == console::SCAN_UP) move_up(magazine);
            if (magazine.menu_key == console::SCAN_DOWN) move_down(magazine);
        } else if (magazine.menu_key == console::KEY_ENTER) {
            sub_menu.enter_action(magazine);
        }
    } while (magazine.menu_key != console::KEY_ESCAPE);
}

}  // namespace

void select_section(Magazine& magazine) {
    console::Console& console = magazine.console;
    // A page is shown again, and its row remembered again, after every code
    // read until Esc; a sub-menu returns as soon as it has closed.
    for (;;) {
        magazine.saved_main_row = magazine.menu.row;
        switch (magazine.menu.row + magazine.menu.offset) {
        case 4: console.blit_screen(assets::intro_screen); break;
        case 5: reviews_menu(magazine); return;
        case 6: news_menu(magazine); return;
        case 7: ads_menu(magazine); return;
        case 8: console.blit_screen(assets::credits_screen); break;
        default: break;
        }
        console.goto_xy(console::SCREEN_COLUMNS, console::SCREEN_ROWS);
        magazine.section_key = console.read_key();
        if (magazine.section_key == console::KEY_ESCAPE) return;
    }
}

void reviews_menu(Magazine& magazine) {
    magazine.news_mode = false;
    run_sub_menu(magazine, {assets::reviews_menu_screen_labels, assets::reviews_menu_screen, no_action});
}

void news_menu(Magazine& magazine) {
    magazine.news_mode = true;
    run_sub_menu(magazine, {assets::news_menu_screen_labels, assets::news_menu_screen, no_action});
}

void ads_menu(Magazine& magazine) {
    run_sub_menu(magazine, {assets::ads_menu_screen_labels, assets::ads_menu_screen, show_ad});
}

void show_ad(Magazine& magazine) {
    console::Console& console = magazine.console;
    do {
        switch (magazine.menu.row + magazine.menu.offset) {
        case 3: console.blit_screen(assets::ad_screen_1); break;
        case 4: console.blit_screen(assets::ad_screen_2); break;
        default: break;
        }
        magazine.section_key = console.read_key();
    } while (magazine.section_key != console::KEY_ESCAPE);
}

}  // namespace reader
