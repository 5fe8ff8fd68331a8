/*
 * Turns an article's UTF-8 text into fixed-width code page 437 lines and draws their first page on
 * a frame. layout_article decodes each line, gathers problems in the caller's `errors`, and keeps
 * the decoded characters because check_margin can only judge a line once the rule under the title
 * is known. The bytes are returned only if the call added no error. article_first_page then finds
 * characters by offset alone, so it depends on every laid out line being exactly ARTICLE_LINE
 * bytes long.
 */
#include "tools/article.hpp"

#include <algorithm>

#include "console/console.hpp"
#include "console/cp437.hpp"

namespace screen_format {

namespace {

constexpr char32_t RULE_CHARACTER = U'\u2500';  // code 196, the only line drawing an article holds

// The column of the last character of `characters` that is not a blank, 0
// for a blank line: where the line ends as the reader sees it.
int visible_end(const std::vector<char32_t>& characters) {
    std::size_t end = characters.size();
    while (end > 0 && characters[end - 1] == U' ') --end;
    // `end` is one past the last index, which is also the last character's column counted from 1:
    // "ab  " gives 2. Callers use it both as a column and as an exclusive end.
    return static_cast<int>(end);
}

// A rule line: nothing but RULE_CHARACTER, after leading blanks if any.
bool is_rule(const std::vector<char32_t>& characters) {
    int end = visible_end(characters);
    std::size_t first = 0;
    while (first < characters.size() && characters[first] == U' ') ++first;
    // A blank line has `end` 0 and must leave here, because std::all_of is true for an empty range
    // and an empty line would pass as a rule.
    if (static_cast<int>(first) >= end) return false;
    return std::all_of(characters.begin() + static_cast<std::ptrdiff_t>(first), characters.begin() + end,
                       [](char32_t character) { return character == RULE_CHARACTER; });
}

// The article's own right margin: the first rule line (the one under the
// title) ends where every line must end at the latest, and the title line
// above it, which carries the byline at its right, ends exactly there. An
// article without a rule line has no margin of its own. A line beyond
// ARTICLE_LINE - 1 characters is reported as that alone.
void check_margin(const std::vector<std::vector<char32_t>>& lines, const std::vector<SourceLine>& source,
                  const std::string& file, Diagnostics& errors) {
    // Only the first rule sets the margin; later rules are held to it like other lines.
    auto rule = std::find_if(lines.begin(), lines.end(), is_rule);
    if (rule == lines.end()) return;
    // For a rule in the very first line this is 0, which index + 1 never equals, so no title line
    // is tested.
    std::size_t rule_index = static_cast<std::size_t>(rule - lines.begin());
    int margin = visible_end(*rule);
    std::string column = "column " + std::to_string(margin);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (lines[index].size() > static_cast<std::size_t>(ARTICLE_LINE - 1)) continue;
        int end = visible_end(lines[index]);
        // With a margin of 70, a line ending in column 73 is reported at column 71, the first one
        // too far; a title ending in 68 is reported at column 70. The rule itself ends on the
        // margin and passes.
        if (end > margin)
            errors.push_back({file, source[index].number, margin + 1,
                              "the line runs to column " + std::to_string(end) +
                                  ", past the rule under the title, which ends in " + column});
        else if (index + 1 == rule_index && end < margin)
            errors.push_back({file, source[index].number, margin,
                              (end == 0 ? std::string("the title line above the rule is blank")
                                        : "the byline ends in column " + std::to_string(end)) +
                                  "; it must end in " + column + ", where the rule under the title ends"});
    }
}

}  // namespace

std::string layout_article(std::string_view text, const std::string& file, Diagnostics& errors) {
    std::vector<SourceLine> lines = split_all_lines(text);
    // `errors` may already hold entries from other files, so success and sorting go by what is
    // added after this point.
    std::size_t errors_before = errors.size();
    std::string laid_out;
    std::vector<std::vector<char32_t>> decoded;
    for (const SourceLine& line : lines) {
        std::vector<char32_t> characters = decode_utf8(line.text);
        std::string bytes(1, ' ');
        RowReport characters_report(errors, file, line.number);
        for (std::size_t i = 0; i < characters.size(); ++i) {
            char32_t character = characters[i];
            int column = static_cast<int>(i) + 1;
            std::optional<std::uint8_t> byte;
            // `byte` stays empty for invalid and control characters too, so their branches must
            // come before the `!byte` test to get their own messages.
            if (character != INVALID_UTF8 && !is_control(character)) byte = console::unicode_to_cp437(character);
            if (character == INVALID_UTF8) {
                characters_report.add(column, describe_glyph(character));
            } else if (is_control(character)) {
                characters_report.add(column,
                                      describe_glyph(character) + "; an article holds no control characters or tabs");
            } else if (!byte) {
                characters_report.add(column, describe_glyph(character) + " is not in code page 437");
            } else if (*byte < 32) {
                // Glyphs that code page 437 has at low codes, such as U+263A at code 1, are
                // refused here.
                characters_report.add(column, describe_glyph(character) + " is code " + std::to_string(*byte) +
                                                  "; an article holds no control characters");
            } else {
                // A refused character adds no byte, so the rest of its line moves left; the error
                // recorded for it discards the whole result.
                bytes.push_back(static_cast<char>(*byte));
            }
        }
        if (characters.size() > static_cast<std::size_t>(ARTICLE_LINE - 1))
            errors.push_back({file, line.number, ARTICLE_LINE,
                              "line holds " + std::to_string(characters.size()) + " characters, at most " +
                                  std::to_string(ARTICLE_LINE - 1) + " fit after the marker's column"});
        // Pads a short line and cuts an overlong one, which was reported above, so `laid_out`
        // stays a whole number of lines.
        bytes.resize(static_cast<std::size_t>(ARTICLE_LINE), ' ');
        laid_out += bytes;
        // One entry per source line, refused or not: check_margin takes the line number from the
        // same index in `lines`.
        decoded.push_back(std::move(characters));
    }
    check_margin(decoded, lines, file, errors);
    int count = static_cast<int>(lines.size());
    // Too few lines are reported at the first missing line, too many at the first one beyond the
    // limit.
    if (count < ARTICLE_MIN_LINES)
        errors.push_back({file, count + 1, 1,
                          "the article has " + std::to_string(count) + " lines; it needs at least " +
                              std::to_string(ARTICLE_MIN_LINES) + ", one window"});
    if (count > ARTICLE_MAX_LINES)
        errors.push_back({file, ARTICLE_MAX_LINES + 1, 1,
                          "the article has " + std::to_string(count) + " lines; at most " +
                              std::to_string(ARTICLE_MAX_LINES) + " fit the viewer"});
    if (errors.size() == errors_before) return laid_out;
    // Margin and length errors come after the character errors, so only this call's entries are
    // put in line and column order. Entries at the same place keep the order they were found in.
    std::stable_sort(errors.begin() + static_cast<std::ptrdiff_t>(errors_before), errors.end(),
                     [](const Diagnostic& a, const Diagnostic& b) {
                         return std::pair(a.line, a.column) < std::pair(b.line, b.column);
                     });
    return {};
}

// `lines` must be at least ARTICLE_WINDOW_LINES, or the divisor is zero or negative. With a window
// of 19 and 100 lines the divisor is 82: position 1 gives 19 / 82 = 0, raised to row 1, and the
// last position, 82, gives row 19.
int marker_row(int position, int lines) {
    int row = ARTICLE_WINDOW_LINES * position / (lines - (ARTICLE_WINDOW_LINES - 1));
    return row < 1 ? 1 : row;
}

ScreenArt article_first_page(const ScreenArt& frame, std::string_view laid_out) {
    // Cells outside the window keep what the frame holds.
    ScreenArt page = frame;
    int lines = static_cast<int>(laid_out.size()) / ARTICLE_LINE;
    auto text = console::make_attribute(ARTICLE_FOREGROUND, ARTICLE_BACKGROUND);
    for (int line = 1; line <= ARTICLE_WINDOW_LINES; ++line) {
        int row = ARTICLE_FIRST_ROW + line - 1;
        for (int column = 1; column <= COLUMNS; ++column) {
            std::size_t at = static_cast<std::size_t>((line - 1) * ARTICLE_LINE + column - 1);
            // Rows past the end of a short or empty article become blanks instead of reading
            // beyond the string.
            auto character = at < laid_out.size() ? static_cast<std::uint8_t>(laid_out[at]) : std::uint8_t{' '};
            page.cells[cell_index(column, row)] = {character, text};
        }
    }
    // Drawn after the loop, which also writes column 1 and would erase the marker. The test keeps
    // marker_row's divisor positive.
    if (lines >= ARTICLE_MIN_LINES)
        page.cells[cell_index(1, ARTICLE_FIRST_ROW + marker_row(1, lines) - 1)] = {
            static_cast<std::uint8_t>(MARKER_CHARACTER), console::make_attribute(MARKER_FOREGROUND, MARKER_BACKGROUND)};
    return page;
}

}  // namespace screen_format
