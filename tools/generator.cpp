/*
 * Writes a checked issue as C++ text, a header of declarations and a source of constant data.
 * generate_sources first works out where each article starts in the store, then builds the two
 * strings from the manifest. An issue of plain pages gets only its images; otherwise labels point
 * at images, at other menus or at entries of the reference tables, and those entries point into
 * the store. Names are built from the screen names in several places, so a suffix such as
 * "_labels" must change in the declaration, the definition and every use together.
 */
#include "tools/generator.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace screen_format {

namespace {

// A C++ string literal holding `bytes` exactly: printable ASCII as itself,
// everything else as a three-digit octal escape, which cannot run into the
// next character the way a hex escape can.
std::string string_literal(std::string_view bytes) {
    // Byte 196 becomes \304. A quote and a backslash are escaped the same way, as \042 and \134.
    std::string out = "\"";
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out.push_back(c);
        } else {
            // Room for the backslash, three digits and the NUL; a byte is at most octal 377.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(byte));
            out += escape;
        }
    }
    return out + "\"";
}

}  // namespace

// To be called before source_name and generate_sources, which use the options without checking
// them.
std::string generator_options_problem(const GeneratorOptions& options) {
    std::string_view rest = options.name_space;
    bool good_namespace = !rest.empty();
    while (good_namespace) {
        std::size_t separator = rest.find("::");
        // With no separator left, `separator` is npos and substr takes the whole rest.
        std::string_view part = rest.substr(0, separator);
        good_namespace =
            !part.empty() && !(part.front() >= '0' && part.front() <= '9') &&
            std::all_of(part.begin(), part.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            });
        if (separator == std::string_view::npos) break;
        // For "a::" this leaves an empty rest, which the next round refuses as an empty part; a
        // leading "::" fails in the first round. A single colon fails the character test.
        rest.remove_prefix(separator + 2);
    }
    if (!good_namespace) return "namespace \"" + options.name_space + "\" is not a C++ namespace name";
    const std::string& header = options.header_name;
    // More than four characters, so that something stands before ".hpp". Slashes, quotes and
    // blanks are refused because the name goes straight into an #include line and must not name a
    // directory.
    if (header.size() <= 4 || !header.ends_with(".hpp") || header.find_first_of("/\\\" ") != std::string::npos)
        return "header name \"" + header + "\" must be a file name ending in .hpp";
    return {};
}

// Cuts the last four characters whatever they are, so the name must have passed the ".hpp" check:
// "issue_assets.hpp" gives "issue_assets.cpp".
std::string source_name(const GeneratorOptions& options) {
    return options.header_name.substr(0, options.header_name.size() - 4) + ".cpp";
}

namespace {

// One constant of the generated header. `type` is the spelling to emit, while `value` is long so
// that one table holds them all; a null `comment` leaves the line without one.
struct LayoutConstant {
    const char* type;
    const char* name;
    long value;
    const char* comment;
};

// The facts of the reader's layout that the checks used, for the reader.
const LayoutConstant LAYOUT_CONSTANTS[] = {
    {"int", "LABEL_COLUMN", LABEL_COLUMN, "menu labels start in this column of their row"},
    {"std::size_t", "LABEL_LIMIT", static_cast<long>(LABEL_LIMIT), "characters of a label at most"},
    {"int", "LABEL_FOREGROUND", LABEL_FOREGROUND, "labels as the menu screens show them"},
    {"int", "LABEL_BACKGROUND", LABEL_BACKGROUND, nullptr},
    {"int", "BAR_FOREGROUND", BAR_FOREGROUND, "the label under the light bar"},
    {"int", "BAR_BACKGROUND", BAR_BACKGROUND, nullptr},
    {"int", "ARTICLE_FIRST_ROW", ARTICLE_FIRST_ROW, "the article window: these rows of a frame are blank"},
    {"int", "ARTICLE_LAST_ROW", ARTICLE_LAST_ROW, nullptr},
    {"int", "ARTICLE_FOREGROUND", ARTICLE_FOREGROUND, "article text"},
    {"int", "ARTICLE_BACKGROUND", ARTICLE_BACKGROUND, nullptr},
    {"int", "MARKER_CHARACTER", MARKER_CHARACTER, "the position marker, in column 1 of the window"},
    {"int", "MARKER_FOREGROUND", MARKER_FOREGROUND, nullptr},
    {"int", "MARKER_BACKGROUND", MARKER_BACKGROUND, nullptr},
    {"int", "ARTICLE_LINE", ARTICLE_LINE, "characters of an article line, one screen row; column 1 is blank"},
    {"int", "ARTICLE_MIN_LINES", ARTICLE_MIN_LINES, "lines of every article: at least one window"},
    {"int", "ARTICLE_MAX_LINES", ARTICLE_MAX_LINES, "and at most this many"},
};

// Entries of news_refs and review_refs: one per screen row 0-25, so that any
// label row indexes them.
constexpr int REFS_SIZE = ROWS + 1;

// Leaves the brace open: the caller adds what the label opens and closes it. The length is written
// out so that the view covers exactly the label's bytes, even if one of them is NUL; it counts
// bytes, not the characters of the escaped literal.
std::string menu_label_initializer(const ManifestLabel& label) {
    return "{" + std::to_string(label.row) + ", std::string_view(" + string_literal(label.text) + ", " +
           std::to_string(label.text.size()) + ")";
}

}  // namespace

// `issue` must have been checked already: screen names go into the code as identifiers without
// escaping, and an article's frame is written as an address without being looked up.
GeneratedSources generate_sources(const Issue& issue, const GeneratorOptions& options) {
    const Manifest& manifest = issue.manifest;
    // The file name alone, so the output does not change with the directory the manifest is read
    // from.
    std::string origin = std::filesystem::path(manifest.file).filename().string();
    // Null for a name that no screen has; both uses below test for that.
    auto find_screen = [&](const std::string& name) -> const ManifestScreen* {
        for (const ManifestScreen& entry : manifest.screens)
            if (entry.name == name) return &entry;
        return nullptr;
    };
    // A single article, menu or frame is enough to bring in all the reader's declarations, even if
    // the tables then stay blank.
    bool for_reader = !manifest.articles.empty() ||
                      std::any_of(manifest.screens.begin(), manifest.screens.end(),
                                  [](const ManifestScreen& entry) { return entry.kind != ScreenKind::page; });
    std::vector<std::size_t> starts;
    std::size_t store_size = 0;
    for (const ManifestArticle& article : manifest.articles) {
        // Each article starts where those before it end: texts of 1600 and 2400 bytes start at 0
        // and 1600, in a store of 4000.
        starts.push_back(store_size);
        store_size += article.text.size();
    }
    // Header and source use the same type strings, so declaration and definition cannot differ in
    // size.
    const std::string store_type = "std::array<std::uint8_t, " + std::to_string(store_size) + ">";
    const std::string refs_type = "std::array<ArticleRef, " + std::to_string(REFS_SIZE) + ">";
    const std::string generated_from = "// Generated by screen_tool from " + origin +
                                       "; edit the .screen files, the articles and the manifest instead.\n";

    GeneratedSources generated;
    std::string& header = generated.header;
    header += generated_from;
    header += "#pragma once\n\n#include <array>\n";
    if (for_reader) header += "#include <cstddef>\n#include <cstdint>\n#include <span>\n#include <string_view>\n";
    header += "\n#include \"console/console.hpp\"\n\n";
    header += "namespace " + options.name_space + " {\n\n";
    if (for_reader) {
        header += "// Where the reader draws over the screens; the build checked every screen against these.\n";
        std::vector<std::string> declarations;
        std::size_t widest = 0;
        // Two passes, because the comments can only be lined up once the widest declaration is
        // known. If that has 50 characters, one of 44 gets 8 blanks and both comments start after
        // 52.
        for (const LayoutConstant& constant : LAYOUT_CONSTANTS) {
            declarations.push_back("inline constexpr " + std::string(constant.type) + " " + constant.name + " = " +
                                   std::to_string(constant.value) + ";");
            widest = std::max(widest, declarations.back().size());
        }
        for (std::size_t i = 0; i < declarations.size(); ++i) {
            const char* comment = LAYOUT_CONSTANTS[i].comment;
            if (comment != nullptr)
                declarations[i] += std::string(widest - declarations[i].size() + 2, ' ') + "// " + comment;
            header += declarations[i] + "\n";
        }
        // The raw string starts with a line break, which leaves a blank line after the constants.
        // SubMenu is declared ahead of MenuLabel because each type refers to the other.
        header += R"(
// Where an article lies in article_store, in characters (whole lines of
// ARTICLE_LINE), and the frame it is shown on. Rows without an article hold
// {0, 0, nullptr}.
struct ArticleRef {
    std::int16_t start;
    std::int16_t length;
    const console::ScreenImage* frame;
};

// What Enter on a label opens.
enum class Opens { nothing, page, sub_menu, article };
// What a menu is for: the main menu, or a sub-menu of articles or adverts.
enum class MenuRole { main, reviews, news, ads };

struct SubMenu;

// A menu label as the reader writes it at LABEL_COLUMN of `row`; `text` in
// CP437 bytes. Of page, sub_menu and article, the one that `opens` names is
// set, the others are null.
struct MenuLabel {
    int row;
    std::string_view text;
    Opens opens;
    const console::ScreenImage* page;
    const SubMenu* sub_menu;
    const ArticleRef* article;
};

// A menu: its role, its screen and its labels in row order.
struct SubMenu {
    MenuRole role;
    const console::ScreenImage* screen;
    std::span<const MenuLabel> labels;
};

)";
    }
    // The extern declarations give the const objects external linkage, which a const at namespace
    // scope lacks by default. They also let the source take the address of something defined
    // further down.
    for (const ManifestScreen& entry : manifest.screens)
        header += "extern const console::ScreenImage " + entry.name + ";\n";
    if (for_reader) {
        header += "\n";
        for (const ManifestScreen& entry : manifest.screens) {
            if (entry.kind != ScreenKind::menu) continue;
            header += "extern const std::array<MenuLabel, " + std::to_string(entry.labels.size()) + "> " + entry.name +
                      "_labels;\n";
            // Declared for every menu before any definition, so menus can open each other in any
            // order.
            header += "extern const SubMenu " + entry.name + "_menu;\n";
        }
        header += "\n// The articles back to back, in the order of the manifest, without separators.\n";
        header += "extern const " + store_type + " article_store;\n";
        header += "// The articles of the news and the reviews menu, by the row of their label.\n";
        header += "extern const " + refs_type + " news_refs;\n";
        header += "extern const " + refs_type + " review_refs;\n";
    }
    header += "\n}  // namespace " + options.name_space + "\n";

    std::string& source = generated.source;
    source += generated_from;
    source += "#include \"" + options.header_name + "\"\n\nnamespace " + options.name_space + " {\n";
    for (const ManifestScreen& entry : manifest.screens) {
        source += "\nconstinit const console::ScreenImage " + entry.name + " = {" +
                  std::to_string(console::SCREEN_COLUMNS) + ", " + std::to_string(console::SCREEN_ROWS) + ", " +
                  std::to_string(console::SCREEN_BYTES) + ", {{\n";
        // Each screen row becomes one line of the source. Rows and columns count from 1, as
        // cell_index takes them.
        for (int row = 1; row <= ROWS; ++row) {
            for (int column = 1; column <= COLUMNS; ++column) {
                const console::Cell& cell = entry.art.cells[cell_index(column, row)];
                source += "{" + std::to_string(cell.character) + "," + std::to_string(cell.attribute) + "},";
            }
            source += "\n";
        }
        source += "}}};\n";
    }
    // Must agree with the header, which has left out the reader's types in this case; the
    // namespace is closed here instead of at the end.
    if (!for_reader) {
        source += "\n}  // namespace " + options.name_space + "\n";
        return generated;
    }

    source += "\nconstinit const " + store_type + " article_store = {{\n";
    for (const ManifestArticle& article : manifest.articles) {
        for (std::size_t at = 0; at < article.text.size(); ++at) {
            // Without the cast, where char is signed, code 196 would come out as -60, which cannot
            // initialize a std::uint8_t in braces.
            source += std::to_string(static_cast<unsigned char>(article.text[at])) + ",";
            // Breaks the line after each article line; the texts are whole lines, so each article
            // also starts on a new one.
            if ((at + 1) % ARTICLE_LINE == 0) source += "\n";
        }
    }
    source += "}};\n";

    // Every role but news maps to review_refs, so it is meant for article menus only.
    auto refs_name = [](MenuRole role) { return role == MenuRole::news ? "news_refs" : "review_refs"; };
    // Both tables are written even if no article uses them, since the header declares both.
    for (MenuRole role : {MenuRole::news, MenuRole::reviews}) {
        // Rows without an article keep this entry, so a lookup by row finds a null frame there.
        std::vector<std::string> refs(REFS_SIZE, "{0, 0, nullptr}");
        for (std::size_t i = 0; i < manifest.articles.size(); ++i) {
            const ManifestArticle& article = manifest.articles[i];
            const ManifestScreen* menu = find_screen(article.menu);
            // Skips articles of the other table and those whose menu is unknown.
            if (menu == nullptr || menu->role != role) continue;
            // The article's index picks its start, so `starts` must stay in manifest order.
            // ArticleRef stores start and length as std::int16_t: a value above 32767 would be a
            // narrowing error when the generated source is compiled. If two articles share role
            // and row, the later one stays.
            refs[static_cast<std::size_t>(article.row)] = "{" + std::to_string(starts[i]) + ", " +
                                                          std::to_string(article.text.size()) + ", &" + article.frame +
                                                          "}";
        }
        source += "\nconstinit const " + refs_type + " " + refs_name(role) + " = {{\n";
        for (const std::string& ref : refs) source += "    " + ref + ",\n";
        source += "}};\n";
    }

    for (const ManifestScreen& entry : manifest.screens) {
        if (entry.kind != ScreenKind::menu) continue;
        source += "\nconstinit const std::array<MenuLabel, " + std::to_string(entry.labels.size()) + "> " + entry.name +
                  "_labels = {{\n";
        for (const ManifestLabel& label : entry.labels) {
            // Stays like this for a label with neither an article nor a known target. The three
            // pointers follow the order of MenuLabel's members: page, sub_menu, article.
            std::string opens = "Opens::nothing, nullptr, nullptr, nullptr";
            // An article takes precedence over a target. The label points at its row's entry in
            // the table of its menu's role, the same row that entry was stored under.
            if (label.article >= 0) {
                opens = std::string("Opens::article, nullptr, nullptr, &") + refs_name(entry.role) + "[" +
                        std::to_string(label.row) + "]";
            } else if (const ManifestScreen* target = label.target.empty() ? nullptr : find_screen(label.target)) {
                // Any target that is not a menu is opened as a page, through its image.
                opens = target->kind == ScreenKind::menu
                            ? "Opens::sub_menu, nullptr, &" + target->name + "_menu, nullptr"
                            : "Opens::page, &" + target->name + ", nullptr, nullptr";
            }
            source += "    " + menu_label_initializer(label) + ", " + opens + "},\n";
        }
        source += "}};\n";
        // The role is written as an enumerator, so role_name must return the spellings of the
        // generated MenuRole. The label array converts to the span in SubMenu, which takes its
        // length from the array's type.
        source += "constinit const SubMenu " + entry.name + "_menu = {MenuRole::" + std::string(role_name(entry.role)) +
                  ", &" + entry.name + ", " + entry.name + "_labels};\n";
    }
    source += "\n}  // namespace " + options.name_space + "\n";
    return generated;
}

}  // namespace screen_format
