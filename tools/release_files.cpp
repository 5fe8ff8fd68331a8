/*
 * Builds what goes into a DOS archive: 8.3 file names, and text in code page 437 with CR LF line
 * ends. The two text functions start from different material: cp437_text_file converts and checks
 * UTF-8 source, while article_text_file cuts up an article already laid out in fixed-width lines
 * and has nothing to report. The functions keep no state between calls.
 */
#include "tools/release_files.hpp"

#include <cctype>

#include "console/cp437.hpp"
#include "tools/issue_layout.hpp"

namespace screen_format {

std::string dos_file_name(std::string_view stem, std::string_view extension) {
    std::string name;
    for (char character : stem)
        if (std::isalnum(static_cast<unsigned char>(character)))
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    if (name.empty()) return {};
    if (name.size() > 8) {
        // For a name made of digits alone, find_last_not_of returns npos, and adding 1 wraps it to
        // 0, so the whole name counts as digits.
        std::size_t digits_start = name.find_last_not_of("0123456789") + 1;
        std::string digits = name.substr(digits_start);
        // At most seven digits are kept, leaving room for the first character: ADVERT12345678
        // becomes A2345678.
        if (digits.size() >= 8) digits = digits.substr(digits.size() - 7);
        name = name.substr(0, 8 - digits.size()) + digits;
    }
    std::string suffix;
    for (char character : extension.substr(0, 3))
        suffix += static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    return name + "." + suffix;
}

std::optional<std::string> cp437_text_file(std::string_view text, const std::string& file, std::size_t max_lines,
                                           std::size_t max_columns, Diagnostics& errors) {
    // The list may already hold problems of other files, so success is judged by whether it grew,
    // not by whether it is empty.
    std::size_t errors_before = errors.size();
    std::vector<SourceLine> lines = split_lines(text);
    if (lines.size() > max_lines)
        errors.push_back({file, lines[max_lines].number, 1,
                          "more than " + std::to_string(max_lines) + " lines; the file may hold at most that many"});
    std::string bytes;
    for (const SourceLine& line : lines) {
        // Trimming comes before counting, so trailing blanks cannot make a line too long.
        std::vector<char32_t> characters = decode_utf8(trim_end(line.text));
        if (characters.size() > max_columns)
            errors.push_back({file, line.number, static_cast<int>(max_columns) + 1,
                              "the line is " + std::to_string(characters.size()) + " characters long; at most " +
                                  std::to_string(max_columns) + " fit"});
        int column = 0;
        for (char32_t character : characters) {
            ++column;
            std::optional<std::uint8_t> byte;
            if (!is_control(character) && character != INVALID_UTF8) byte = console::unicode_to_cp437(character);
            // Code page 437 also has picture glyphs below 32, but in a text file those codes would
            // act as control characters.
            if (!byte || *byte < 32) {
                errors.push_back(
                    {file, line.number, column, describe_glyph(character) + " has no place in a code page 437 text"});
                continue;
            }
            bytes += static_cast<char>(*byte);
        }
        bytes += "\r\n";
    }
    if (errors.size() != errors_before) return std::nullopt;
    return bytes;
}

std::string article_text_file(std::string_view laid_out) {
    std::string text;
    // Only whole lines are taken; a remainder shorter than ARTICLE_LINE is left out.
    for (std::size_t start = 0; start + ARTICLE_LINE <= laid_out.size(); start += ARTICLE_LINE) {
        std::string_view line = laid_out.substr(start + 1, ARTICLE_LINE - 1);
        text += trim_end(line);
        text += "\r\n";
    }
    return text;
}

}  // namespace screen_format
