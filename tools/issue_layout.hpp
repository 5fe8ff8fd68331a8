// Where the reader draws over the screens, stated once: the manifest
// and the rules check these, and the generated sources hand them to the
// reader as constants.
#pragma once

#include <cstddef>

namespace screen_format {

// Menu labels stand at this column of their rows, hold at most LABEL_LIMIT
// characters and are drawn in LABEL_FOREGROUND on LABEL_BACKGROUND; the light
// bar redraws the selected one in BAR_FOREGROUND on BAR_BACKGROUND.
inline constexpr int LABEL_COLUMN = 61;
inline constexpr std::size_t LABEL_LIMIT = 20;
inline constexpr int LABEL_FOREGROUND = 15;
inline constexpr int LABEL_BACKGROUND = 0;
inline constexpr int BAR_FOREGROUND = 9;
inline constexpr int BAR_BACKGROUND = 0;

// The article window: rows ARTICLE_FIRST_ROW to ARTICLE_LAST_ROW of a frame
// stay blank, and the article is drawn there, ARTICLE_FOREGROUND on
// ARTICLE_BACKGROUND, with the position marker MARKER_CHARACTER in column 1
// in MARKER_FOREGROUND on MARKER_BACKGROUND.
inline constexpr int ARTICLE_FIRST_ROW = 6;
inline constexpr int ARTICLE_LAST_ROW = 24;
inline constexpr int ARTICLE_WINDOW_LINES = ARTICLE_LAST_ROW - ARTICLE_FIRST_ROW + 1;
inline constexpr int ARTICLE_FOREGROUND = 7;
inline constexpr int ARTICLE_BACKGROUND = 0;
inline constexpr int MARKER_CHARACTER = 219;
inline constexpr int MARKER_FOREGROUND = 9;
inline constexpr int MARKER_BACKGROUND = 0;

// An article is lines of ARTICLE_LINE characters, one per screen row; column 1
// is left blank for the marker. It holds ARTICLE_MIN_LINES (one window) to
// ARTICLE_MAX_LINES (the viewer's buffer) lines. All articles together fit
// ARTICLE_STORE_LIMIT characters, so that every offset is a 16-bit signed number.
inline constexpr int ARTICLE_LINE = 80;
inline constexpr int ARTICLE_MIN_LINES = ARTICLE_WINDOW_LINES;
inline constexpr int ARTICLE_MAX_LINES = 43;
inline constexpr int ARTICLE_STORE_LIMIT = 32767;

}  // namespace screen_format
