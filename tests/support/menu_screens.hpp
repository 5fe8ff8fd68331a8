// What a menu screen looks like with the light bar on one of its labels.
#pragma once

#include <string_view>

#include "console/console.hpp"

namespace testing_support {

inline constexpr console::Attribute BAR = 0x09;  // light blue on black

// `image` with the label at column 61 of `bar_row` in the bar's colours.
inline console::CellGrid with_bar(const console::ScreenImage& image, std::string_view label, int bar_row) {
    console::CellGrid cells = image.cells;
    for (std::size_t index = 0; index < label.size(); ++index)
        cells[static_cast<std::size_t>((bar_row - 1) * 80 + 60) + index].attribute = BAR;
    return cells;
}

}  // namespace testing_support
