// Waiting for the reader's main menu on a terminal whose program's idle
// reports cannot reach the test (over ssh or telnet), with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "harness/terminal_session.hpp"
#include "issue_assets.hpp"
#include "tests/support/menu_screens.hpp"

namespace testing_support {

// Waits until `session` shows the main menu with the bar on `bar_row`, cell
// for cell, and the cursor at `cursor` (column, row); otherwise fails the
// test with what differs and `log()`, the server's log, under `log_name`.
inline void expect_main_menu_shown(TerminalSession& session, int bar_row, std::pair<int, int> cursor,
                                   std::string_view log_name, const std::function<std::string()>& log) {
    std::string_view label;
    for (const assets::MenuLabel& entry : assets::main_menu_screen_labels)
        if (entry.row == bar_row) label = entry.text;
    console::CellGrid expected = with_bar(assets::main_menu_screen, label, bar_row);
    bool shown = session.wait_for_screen(
        [&](const EmulatedTerminal& screen) {
            return compare_with(screen, expected).empty() && screen.cursor_column() == cursor.first &&
                   screen.cursor_row() == cursor.second;
        },
        "the main menu with the bar on row " + std::to_string(bar_row));
    if (!shown)
        ADD_FAILURE() << compare_with(session.screen(), expected) << "\ncursor at column "
                      << session.screen().cursor_column() << ", row " << session.screen().cursor_row() << "\n"
                      << log_name << "'s log:\n"
                      << log();
}

}  // namespace testing_support
