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
// stay blank, and the article is drawn there.
inline constexpr int ARTICLE_FIRST_ROW = 6;
inline constexpr int ARTICLE_LAST_ROW = 24;

}  // namespace screen_format
