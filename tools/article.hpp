// Articles: plain UTF-8 text files, one line of the file per line of the
// article, laid out as the reader's store holds them.
#pragma once

#include <string>
#include <string_view>

#include "tools/issue_layout.hpp"
#include "tools/screen_file.hpp"
#include "tools/source_text.hpp"

namespace screen_format {

// The article in `text` as CP437 lines of exactly ARTICLE_LINE characters: a
// blank in column 1 (the marker's), the writer's line from column 2, blanks
// after it. A final line end ends the last line and adds none; a UTF-8 byte
// order mark is skipped and "\r\n" accepted. Appends to `errors`, naming
// `file`, each line longer than ARTICLE_LINE - 1 characters, each character
// code page 437 lacks, each control character or tab (and each glyph that
// stands for a code below 32), and an article of fewer than
// ARTICLE_MIN_LINES or more than ARTICLE_MAX_LINES lines; empty then.
// An article that draws a rule line (nothing but U+2500, code 196) under its
// title keeps to it as its right margin: each line that runs past the rule's
// last character, and the title line above the rule unless its byline ends
// in that very column, is refused too. Trailing blanks do not count.
std::string layout_article(std::string_view text, const std::string& file, Diagnostics& errors);

// The window row (1 to ARTICLE_WINDOW_LINES) of the marker with the page at
// position `position` (1 for the first page) of an article of `lines` lines:
// the integer part of ARTICLE_WINDOW_LINES * position / (lines - 18), where
// a result of 0 is drawn on row 1.
int marker_row(int position, int lines);

// `frame` showing the first page of the article `laid_out` (from
// layout_article): the window rows in the article colours with the article's
// first lines, and the marker.
ScreenArt article_first_page(const ScreenArt& frame, std::string_view laid_out);

}  // namespace screen_format
