// What the reader's article viewer looks like with the page at a position.
#pragma once

#include <algorithm>

#include "console/console.hpp"
#include "issue_assets.hpp"
#include "reader/magazine.hpp"

namespace testing_support {

inline constexpr console::Attribute ARTICLE_TEXT = 0x07;    // light grey on black
inline constexpr console::Attribute ARTICLE_MARKER = 0x09;  // light blue on black
inline constexpr int ARTICLE_WINDOW_TOP = 6;

// What the terminal must show with the page at `top`: the frame, and in rows
// 6-24 the article's lines in light grey with the marker in column 1.
inline console::CellGrid expected_page(const assets::ArticleRef& ref, int top) {
    console::CellGrid cells = ref.frame->cells;
    for (int row = 0; row < reader::PAGE_LINES; ++row)
        for (int column = 0; column < reader::ARTICLE_LINE; ++column)
            cells[static_cast<std::size_t>((ARTICLE_WINDOW_TOP - 1 + row) * 80 + column)] = {
                assets::article_store[static_cast<std::size_t>(ref.start + top + row * 80 + column)], ARTICLE_TEXT};
    int marker = reader::marker_row(static_cast<std::int16_t>(top), ref.length);
    cells[static_cast<std::size_t>((ARTICLE_WINDOW_TOP - 1 + std::max(marker, 1) - 1) * 80)] = {reader::MARKER_CHAR,
                                                                                                ARTICLE_MARKER};
    return cells;
}

}  // namespace testing_support
