// The issue's screen set keeps its shared designs: screens of one family differ
// only where their content goes, cell for cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "issue_assets.hpp"

namespace {

// Where two screens differ, outside the rectangles that may differ.
struct Area {
    int first_column, last_column, first_row, last_row;
    bool holds(int column, int row) const {
        return column >= first_column && column <= last_column && row >= first_row && row <= last_row;
    }
};

std::string differences_outside(const console::ScreenImage& one, const console::ScreenImage& other,
                                const std::vector<Area>& free) {
    std::string found;
    for (int row = 1; row <= console::SCREEN_ROWS; ++row)
        for (int column = 1; column <= console::SCREEN_COLUMNS; ++column) {
            bool is_free = false;
            for (const Area& area : free) is_free = is_free || area.holds(column, row);
            auto index = static_cast<std::size_t>((row - 1) * console::SCREEN_COLUMNS + column - 1);
            if (!is_free && !(one.cells[index] == other.cells[index]) && found.size() < 200)
                found += " (" + std::to_string(column) + "," + std::to_string(row) + ")";
        }
    return found;
}

TEST(IssueScreens, ReviewFramesDifferOnlyInTheirGameRowsAndRatings) {
    const console::ScreenImage* frames[] = {&assets::review_frame_screen_1, &assets::review_frame_screen_2,
                                            &assets::review_frame_screen_3, &assets::review_frame_screen_4,
                                            &assets::review_frame_screen_5, &assets::review_frame_screen_6};
    const std::vector<Area> game_rows = {{1, 80, 1, 4}, {1, 80, 25, 25}};
    for (const console::ScreenImage* frame : frames) {
        EXPECT_EQ(differences_outside(*frames[0], *frame, game_rows), "");
        for (int column = 1; column <= console::SCREEN_COLUMNS; ++column)
            EXPECT_EQ(console::background_of(frame->cells[24 * 80 + static_cast<std::size_t>(column - 1)].attribute), 1)
                << "the ratings line is on blue, column " << column;
    }
}

TEST(IssueScreens, SubMenusDifferOnlyInTheirLabelBoxAndSectionName) {
    // The box of labels (column 61 on rows 3-8) with the section's name in its
    // top edge, the shaded column of its left side as long as the labels, its
    // bottom under the last; and the section's name in the line under the banner.
    const std::vector<Area> own = {{59, 80, 1, 10}, {5, 76, 21, 21}};
    EXPECT_EQ(differences_outside(assets::reviews_menu_screen, assets::news_menu_screen, own), "");
    EXPECT_EQ(differences_outside(assets::reviews_menu_screen, assets::ads_menu_screen, own), "");
}

}  // namespace
