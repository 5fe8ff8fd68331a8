// The manifest (reader/assets/issue.txt): which screens the issue has, of
// which kind, the labels of its menus and what Enter on each opens, and the
// articles. reader/assets/README.md gives the grammar.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/issue_layout.hpp"
#include "tools/screen_file.hpp"
#include "tools/source_text.hpp"

namespace screen_format {

enum class ScreenKind { menu, page, frame };

// What a menu is for. The main menu has no role; a sub-menu's role says what
// its labels open: articles (reviews, news) or adverts (ads).
enum class MenuRole { main, reviews, news, ads };

struct ManifestLabel {
    int row = 0;
    std::string text;  // CP437 bytes
    int line = 0;      // where the label or article line is
    int column = 0;    // column of the opening quote
    // The screen Enter opens, a page or a sub-menu; empty when it opens
    // nothing or an article.
    std::string target;
    int target_column = 0;
    int article = -1;  // index into Manifest::articles for an article line
};

struct ManifestScreen {
    ScreenKind kind = ScreenKind::page;
    MenuRole role = MenuRole::main;  // menus only
    std::string name;
    std::string file;  // as written in the manifest
    std::string path;  // the manifest's folder joined with `file`
    int line = 0;
    int file_column = 0;
    std::vector<ManifestLabel> labels;  // menus only, in row order
    ScreenArt art;                      // filled by load_issue
};

struct ManifestArticle {
    std::string menu;   // the menu whose label opens it
    int row = 0;        // that label's row
    std::string file;   // as written in the manifest
    std::string path;   // the manifest's folder joined with `file`
    std::string frame;  // name of its frame screen
    int line = 0;
    int file_column = 0;
    int frame_column = 0;
    std::string text;  // CP437 lines of ARTICLE_LINE characters, filled by load_issue
};

struct Manifest {
    std::string file;
    // The day, from its `date` line, and that line: the release
    // archive dates its entries with it.
    std::optional<std::chrono::year_month_day> date;
    int date_line = 0;
    std::vector<ManifestScreen> screens;    // in manifest order
    std::vector<ManifestArticle> articles;  // in manifest order
};

std::string_view kind_name(ScreenKind kind);
std::string_view role_name(MenuRole role);

// Reads the manifest text; `file` is its path, whose folder screen and
// article paths are relative to. Appends every problem to `errors`: unknown
// line forms, a date that is not a day from 1980 to 2107 (those a DOS file
// date holds) written CCYYMMDD or a second date line, names that are not
// lower-case C++ identifiers or are used twice or would collide with
// generated names, unknown roles or a role given twice, labels for unknown
// or non-menu screens, rows outside 1-25, repeated rows,
// label texts that are empty, too long or not code page 437, menus without
// labels, and targets that do not exist or are of the wrong kind: main-menu
// labels open pages or sub-menus, ads-menu labels open pages, reviews and
// news menus hold articles, an article's frame is a frame screen.
Manifest parse_manifest(std::string_view text, const std::string& file, Diagnostics& errors);

}  // namespace screen_format
