/*
 * Loads an issue in one pass and tests its screens against what the reader needs. load_issue
 * parses the manifest first, because that gives the paths to read, then takes each readable screen
 * through parse_screen and check_screen and each readable article through layout_article. Problems
 * do not end the run; they gather in Issue::errors, so one run shows many of them. The rules look
 * only at cells whose known bits are set, which keeps a form error from coming back as a broken
 * rule.
 */
#include "tools/rules.hpp"

#include <algorithm>
#include <map>

#include "tools/article.hpp"

namespace screen_format {

namespace {

// "F (white)": a colour as the colour blocks write it, and its name.
std::string colour(int value) {
    // The position in the list is the colour number, so the order must stay: 15 gives "F (white)".
    // The mask at the lookup keeps the index within these 16 names.
    static constexpr const char* NAMES[] = {
        "black",     "blue",       "green",       "cyan",       "red",       "magenta",       "brown",  "light grey",
        "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white"};
    return std::string(1, hex_digit(value)) + " (" + NAMES[value & 0x0F] + ")";
}

}  // namespace

void check_screen(const ParsedScreen& parsed, const ManifestScreen& entry, Diagnostics& errors) {
    const console::CellGrid& cells = parsed.art.cells;
    auto known = [&](int column, int row, std::uint8_t bits) {
        return (parsed.known[cell_index(column, row)] & bits) == bits;
    };
    auto cell = [&](int column, int row) -> const console::Cell& { return cells[cell_index(column, row)]; };
    auto text_line = [&](int row) { return parsed.text_line + row - 1; };
    auto foreground_line = [&](int row) { return parsed.foreground_line + row - 1; };
    auto background_line = [&](int row) { return parsed.background_line + row - 1; };
    auto glyph = [&](int column, int row) {
        return quoted_glyphs(std::string(1, static_cast<char>(cell(column, row).character)));
    };

    for (int row = 1; row <= ROWS; ++row) {
        // A RowReport hands over its message when it goes out of scope, so both must live inside
        // the row loop. They end in reverse order of declaration; the sort in load_issue settles
        // the final order.
        RowReport controls(errors, parsed.file, text_line(row));
        RowReport blinking(errors, parsed.file, background_line(row));
        for (int column = 1; column <= COLUMNS; ++column) {
            if (known(column, row, CHARACTER_KNOWN) && cell(column, row).character < 32)
                controls.add(column, glyph(column, row) + " " + at_cell(row, column) + " is code " +
                                         std::to_string(cell(column, row).character) +
                                         "; codes below 32 are not allowed in a screen");
            if (known(column, row, BACKGROUND_KNOWN) && console::blinks(cell(column, row).attribute))
                blinking.add(column, std::string("background ") + hex_digit(cell(column, row).attribute >> 4) + " " +
                                         at_cell(row, column) + " sets the blink bit; use 0-7");
        }
    }

    if (entry.kind == ScreenKind::menu) {
        for (const ManifestLabel& label : entry.labels) {
            int row = label.row;
            // label.text holds one CP437 byte per column, so its size is its width: 7 bytes cover
            // LABEL_COLUMN to LABEL_COLUMN + 6.
            int end = LABEL_COLUMN + static_cast<int>(label.text.size());  // first column after the label
            bool text_known = true;
            std::string found;
            // Collects the row to its last column, past the label, so the message can show
            // everything that stands there. Only unknown cells under the label itself hold back
            // the comparison.
            for (int column = LABEL_COLUMN; column <= COLUMNS; ++column) {
                if (column < end && !known(column, row, CHARACTER_KNOWN)) text_known = false;
                found.push_back(static_cast<char>(cell(column, row).character));
            }
            while (!found.empty() && found.back() == ' ') found.pop_back();
            std::string name = "label " + quoted_glyphs(label.text);
            bool text_matches = true;
            for (int column = LABEL_COLUMN; column < end; ++column)
                if (cell(column, row).character !=
                    static_cast<std::uint8_t>(label.text[static_cast<std::size_t>(column - LABEL_COLUMN)]))
                    text_matches = false;
            // An unknown cell still holds the parser's default blank, so comparing it would report
            // a mismatch for a glyph already reported as unreadable.
            if (text_known && !text_matches)
                errors.push_back(
                    {parsed.file, text_line(row), LABEL_COLUMN,
                     name + " expected " + at_cell(row, LABEL_COLUMN) + ", found " + quoted_glyphs(found)});

            // Both reports outlive the loop over the label. The loop to the right of it adds to
            // `background` too, so all wrong backgrounds of the row make one message.
            RowReport foreground(errors, parsed.file, foreground_line(row));
            RowReport background(errors, parsed.file, background_line(row));
            for (int column = LABEL_COLUMN; column < end; ++column) {
                char wanted = label.text[static_cast<std::size_t>(column - LABEL_COLUMN)];
                console::Attribute attribute = cell(column, row).attribute;
                // A blank shows only its background, so its foreground is free.
                if (wanted != ' ' && known(column, row, FOREGROUND_KNOWN) &&
                    console::foreground_of(attribute) != LABEL_FOREGROUND)
                    foreground.add(column, name + ": foreground " + hex_digit(attribute) + " " + at_cell(row, column) +
                                               ", expected " + colour(LABEL_FOREGROUND));
                if (known(column, row, BACKGROUND_KNOWN) && (attribute >> 4) != LABEL_BACKGROUND)
                    background.add(column, name + ": background " + hex_digit(attribute >> 4) + " " +
                                               at_cell(row, column) + ", expected " + colour(LABEL_BACKGROUND));
            }
            RowReport right_text(errors, parsed.file, text_line(row));
            // Does not run when the label reaches column 80, as end is then 81.
            for (int column = end; column <= COLUMNS; ++column) {
                console::Attribute attribute = cell(column, row).attribute;
                if (known(column, row, CHARACTER_KNOWN) && cell(column, row).character != ' ')
                    right_text.add(column, glyph(column, row) + " " + at_cell(row, column) + " right of " + name +
                                               "; the row must be blank up to column 80");
                // The shift keeps the blink bit, so background digit 8 does not pass for black.
                if (known(column, row, BACKGROUND_KNOWN) && (attribute >> 4) != LABEL_BACKGROUND)
                    background.add(column, "background " + std::string(1, hex_digit(attribute >> 4)) + " " +
                                               at_cell(row, column) + " right of " + name +
                                               "; the row must be black up to column 80");
            }
        }
    }

    if (entry.kind == ScreenKind::frame) {
        for (int row = ARTICLE_FIRST_ROW; row <= ARTICLE_LAST_ROW; ++row) {
            RowReport report(errors, parsed.file, text_line(row));
            for (int column = 1; column <= COLUMNS; ++column)
                if (known(column, row, CHARACTER_KNOWN) && cell(column, row).character != ' ')
                    report.add(column, glyph(column, row) + " " + at_cell(row, column) + "; rows " +
                                           std::to_string(ARTICLE_FIRST_ROW) + "-" + std::to_string(ARTICLE_LAST_ROW) +
                                           " of a frame must be blank (spaces), the article goes there");
        }
    }
}

Issue load_issue(std::string_view manifest_text, const std::string& manifest_file, const FileReader& read) {
    Issue issue;
    issue.manifest = parse_manifest(manifest_text, manifest_file, issue.errors);
    // Keyed by path, so a file named by several entries is read and parsed once. A file that could
    // not be read is not stored; each entry naming it gets its own message at its own manifest
    // line.
    std::map<std::string, ParsedScreen> parsed_files;
    for (ManifestScreen& entry : issue.manifest.screens) {
        auto cached = parsed_files.find(entry.path);
        Diagnostics screen_errors;
        if (cached == parsed_files.end()) {
            std::optional<std::string> text = read(entry.path);
            if (!text) {
                issue.errors.push_back(
                    {manifest_file, entry.line, entry.file_column,
                     "screen file \"" + entry.file + "\" is missing or cannot be read (" + entry.path + ")"});
                continue;
            }
            cached = parsed_files.emplace(entry.path, parse_screen(*text, entry.path)).first;
            // Form errors join the list only on the first parse. A later entry with the same file
            // starts from an empty list and adds just what its own rules find.
            screen_errors = cached->second.errors;
        }
        check_screen(cached->second, entry, screen_errors);
        // Form errors come before rule errors here, and row reports arrive out of order; sorting
        // by line and column gives the reading order. Stable, so messages at one place keep their
        // order.
        std::stable_sort(screen_errors.begin(), screen_errors.end(), [](const Diagnostic& a, const Diagnostic& b) {
            return std::pair(a.line, a.column) < std::pair(b.line, b.column);
        });
        // Two entries that share a file and a label find the same fault; it is reported once.
        for (Diagnostic& error : screen_errors)
            if (std::find(issue.errors.begin(), issue.errors.end(), error) == issue.errors.end())
                issue.errors.push_back(std::move(error));
        // A copy, since a later entry may need the cached screen again.
        entry.art = cached->second.art;
    }
    int stored = 0;
    for (ManifestArticle& article : issue.manifest.articles) {
        std::optional<std::string> text = read(article.path);
        if (!text) {
            issue.errors.push_back(
                {manifest_file, article.line, article.file_column,
                 "article file \"" + article.file + "\" is missing or cannot be read (" + article.path + ")"});
            continue;
        }
        article.text = layout_article(*text, article.path, issue.errors);
        stored += static_cast<int>(article.text.size());
        // Reports just the article that crosses the limit. With a limit of 65535, going from 65000
        // to 66000 is reported; a next article of 500 makes 66500, but the sum before it was
        // already over, so it stays silent.
        if (stored > ARTICLE_STORE_LIMIT && stored - static_cast<int>(article.text.size()) <= ARTICLE_STORE_LIMIT)
            issue.errors.push_back({manifest_file, article.line, article.file_column,
                                    "the articles up to this one hold " + std::to_string(stored) +
                                        " characters; the article store holds at most " +
                                        std::to_string(ARTICLE_STORE_LIMIT) + ", the largest 16-bit offset"});
    }
    return issue;
}

}  // namespace screen_format
