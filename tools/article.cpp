#include "tools/article.hpp"

#include <algorithm>

#include "console/console.hpp"
#include "console/cp437.hpp"

namespace screen_format {

std::string layout_article(std::string_view text, const std::string& file, Diagnostics& errors) {
    std::vector<SourceLine> lines = split_all_lines(text);
    std::size_t errors_before = errors.size();
    std::string laid_out;
    for (const SourceLine& line : lines) {
        std::vector<char32_t> characters = decode_utf8(line.text);
        std::string bytes(1, ' ');
        RowReport characters_report(errors, file, line.number);
        for (std::size_t i = 0; i < characters.size(); ++i) {
            char32_t character = characters[i];
            int column = static_cast<int>(i) + 1;
            std::optional<std::uint8_t> byte;
            if (character != INVALID_UTF8 && !is_control(character)) byte = console::unicode_to_cp437(character);
            if (character == INVALID_UTF8) {
                characters_report.add(column, describe_glyph(character));
            } else if (is_control(character)) {
                characters_report.add(column, describe_glyph(character) +
                                                  "; an article holds no control characters or tabs");
            } else if (!byte) {
                characters_report.add(column, describe_glyph(character) + " is not in code page 437");
            } else if (*byte < 32) {
                characters_report.add(column, describe_glyph(character) + " is code " + std::to_string(*byte) +
                                                  "; an article holds no control characters");
            } else {
                bytes.push_back(static_cast<char>(*byte));
            }
        }
        if (characters.size() > static_cast<std::size_t>(ARTICLE_LINE - 1))
            errors.push_back({file, line.number, ARTICLE_LINE,
                              "line holds " + std::to_string(characters.size()) + " characters, at most " +
                                  std::to_string(ARTICLE_LINE - 1) + " fit after the marker's column"});
        bytes.resize(static_cast<std::size_t>(ARTICLE_LINE), ' ');
        laid_out += bytes;
    }
    int count = static_cast<int>(lines.size());
    if (count < ARTICLE_MIN_LINES)
        errors.push_back({file, count + 1, 1,
                          "the article has " + std::to_string(count) + " lines; it needs at least " +
                              std::to_string(ARTICLE_MIN_LINES) + ", one window"});
    if (count > ARTICLE_MAX_LINES)
        errors.push_back({file, ARTICLE_MAX_LINES + 1, 1,
                          "the article has " + std::to_string(count) + " lines; at most " +
                              std::to_string(ARTICLE_MAX_LINES) + " fit the viewer"});
    if (errors.size() == errors_before) return laid_out;
    std::stable_sort(errors.begin() + static_cast<std::ptrdiff_t>(errors_before), errors.end(),
                     [](const Diagnostic& a, const Diagnostic& b) {
                         return std::pair(a.line, a.column) < std::pair(b.line, b.column);
                     });
    return {};
}

int marker_row(int position, int lines) {
    int row = ARTICLE_WINDOW_LINES * position / (lines - (ARTICLE_WINDOW_LINES - 1));
    return row < 1 ? 1 : row;
}

ScreenArt article_first_page(const ScreenArt& frame, std::string_view laid_out) {
    ScreenArt page = frame;
    int lines = static_cast<int>(laid_out.size()) / ARTICLE_LINE;
    auto text = console::make_attribute(ARTICLE_FOREGROUND, ARTICLE_BACKGROUND);
    for (int line = 1; line <= ARTICLE_WINDOW_LINES; ++line) {
        int row = ARTICLE_FIRST_ROW + line - 1;
        for (int column = 1; column <= COLUMNS; ++column) {
            std::size_t at = static_cast<std::size_t>((line - 1) * ARTICLE_LINE + column - 1);
            auto character = at < laid_out.size() ? static_cast<std::uint8_t>(laid_out[at]) : std::uint8_t{' '};
            page.cells[cell_index(column, row)] = {character, text};
        }
    }
    if (lines >= ARTICLE_MIN_LINES)
        page.cells[cell_index(1, ARTICLE_FIRST_ROW + marker_row(1, lines) - 1)] = {
            static_cast<std::uint8_t>(MARKER_CHARACTER), console::make_attribute(MARKER_FOREGROUND, MARKER_BACKGROUND)};
    return page;
}

}  // namespace screen_format
