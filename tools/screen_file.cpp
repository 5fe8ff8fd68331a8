/*
 * Converts between the text form of a screen and its cells. parse_screen first takes header lines
 * up to "text:", then sorts the remaining lines into three blocks by keyword, and only then parses
 * rows, so that row counts are known before anything is reported about them. Each row parser fills
 * its part of the cells and sets the matching bit in ParsedScreen::known; a block with a wrong row
 * count loses its bits again. write_screen goes the other way and shares the header table and
 * keyword order with the parser.
 */
#include "tools/screen_file.hpp"

#include <algorithm>
#include <iterator>
#include <set>

namespace screen_format {

std::string at_cell(int row, int column) {
    return "at row " + std::to_string(row) + " column " + std::to_string(column);
}

char hex_digit(int value) { return "0123456789ABCDEF"[value & 0x0F]; }

namespace {

// Takes both letter cases, although write_screen writes capitals. Anything else gives nullopt,
// which the caller reports as a bad digit.
std::optional<int> hex_value(char32_t code_point) {
    if (code_point >= '0' && code_point <= '9') return static_cast<int>(code_point - '0');
    if (code_point >= 'A' && code_point <= 'F') return static_cast<int>(code_point - 'A' + 10);
    if (code_point >= 'a' && code_point <= 'f') return static_cast<int>(code_point - 'a' + 10);
    return std::nullopt;
}

struct HeaderField {
    std::string_view key;
    std::string Header::*member;
    std::size_t limit;
};
// Drives reading and writing alike: a member pointer picks the field of Header to fill or print.
// The table order is the order in which write_screen prints the fields.
constexpr HeaderField HEADER_FIELDS[] = {
    {"title", &Header::title, TITLE_LIMIT},
    {"author", &Header::author, AUTHOR_LIMIT},
    {"group", &Header::group, GROUP_LIMIT},
    {"date", &Header::date, DATE_LENGTH},
};

// The index is the block number used for blocks, keyword_lines and BLOCK_NAMES, so the order here
// is the order required in the text.
constexpr std::string_view BLOCK_KEYWORDS[] = {"text:", "foreground:", "background:"};
constexpr std::string_view BLOCK_NAMES[] = {"text", "foreground", "background"};

void parse_header_line(const SourceLine& line, const std::string& file, Header& header,
                       std::set<std::string_view>& seen, Diagnostics& errors) {
    std::size_t colon = line.text.find(':');
    std::string_view key = colon == std::string_view::npos ? std::string_view{} : line.text.substr(0, colon);
    const HeaderField* field = nullptr;
    for (const HeaderField& candidate : HEADER_FIELDS)
        if (candidate.key == key) field = &candidate;
    if (field == nullptr) {
        errors.push_back({file, line.number, 1,
                          "expected a header line (title:, author:, group:, date:), a '#' comment or \"text:\""});
        return;
    }
    // The key is noted before the value is checked, so a second line is refused even if the first
    // had a bad value. The set holds views into HEADER_FIELDS, which outlive it.
    if (!seen.insert(field->key).second) {
        errors.push_back({file, line.number, 1, "second \"" + std::string(key) + ":\" line"});
        return;
    }
    // The value starts after the colon and one blank, so that a value's own
    // leading blanks survive; trailing blanks are padding in SAUCE anyway.
    std::size_t value_offset = colon + 1;
    // In "title:  X" the value is " X": one blank belongs to the separator, the other to the
    // title.
    if (value_offset < line.text.size() && line.text[value_offset] == ' ') ++value_offset;
    std::string_view value = trim_end(line.text.substr(value_offset));
    int first_column = column_of(line.text, value_offset);
    std::vector<char32_t> glyphs = decode_utf8(value);
    std::string bytes;
    bool clean = true;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        std::string problem = glyph_problem(glyphs[i], "in the " + std::string(key));
        if (!problem.empty()) {
            errors.push_back({file, line.number, first_column + static_cast<int>(i), problem});
            clean = false;
            continue;
        }
        bytes.push_back(static_cast<char>(*byte_of(glyphs[i])));
    }
    if (!clean) return;
    if (field->member == &Header::date) {
        bool digits = std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!bytes.empty() && (bytes.size() != DATE_LENGTH || !digits)) {
            errors.push_back({file, line.number, first_column, "date must be 8 digits, CCYYMMDD"});
            return;
        }
    } else if (bytes.size() > field->limit) {
        // Points at the first character that does not fit. The value of "title: ..." starts in
        // column 8, so with 35 allowed the error is at column 43.
        errors.push_back({file, line.number, first_column + static_cast<int>(field->limit),
                          std::string(key) + " holds at most " + std::to_string(field->limit) + " characters"});
        return;
    }
    header.*(field->member) = std::move(bytes);
}

void parse_text_row(const SourceLine& line, int row, ParsedScreen& parsed) {
    std::vector<char32_t> glyphs = decode_utf8(line.text);
    int length = static_cast<int>(glyphs.size());
    int cells = length;
    std::string name = "text row " + std::to_string(row);
    // The closing '|' is not a cell. As '|' may also be drawn as art, only the last glyph counts
    // as the mark: 81 glyphs ending in '|' are a correct row, while 80 ending in '|' count as 79
    // cells.
    if (length > 0 && glyphs.back() == '|') {
        cells = length - 1;
        if (cells < COLUMNS)
            parsed.errors.push_back({parsed.file, line.number, cells + 1,
                                     name + " has " + std::to_string(cells) + " cells, expected 80 and then '|'"});
        else if (cells > COLUMNS)
            parsed.errors.push_back({parsed.file, line.number, COLUMNS + 1,
                                     name + " has " + std::to_string(cells) + " cells, expected 80 and then '|'"});
    } else if (length > COLUMNS && glyphs[COLUMNS] == '|') {
        cells = COLUMNS;
        parsed.errors.push_back({parsed.file, line.number, COLUMNS + 2, name + " goes on after the '|' in column 81"});
    } else if (length < COLUMNS) {
        parsed.errors.push_back(
            {parsed.file, line.number, length + 1,
             name + " has " + std::to_string(length) + " cells and no '|', expected 80 and then '|'"});
    } else {
        cells = COLUMNS;
        parsed.errors.push_back({parsed.file, line.number, COLUMNS + 1, name + " does not end with '|' in column 81"});
    }
    RowReport report(parsed.errors, parsed.file, line.number);
    // Cells are read even from a row of wrong length, so its bad glyphs show up in the same run. A
    // short row leaves its remaining cells blank and unknown.
    for (int column = 1; column <= std::min(cells, COLUMNS); ++column) {
        char32_t glyph = glyphs[static_cast<std::size_t>(column - 1)];
        std::string problem = glyph_problem(glyph, at_cell(row, column));
        if (!problem.empty()) {
            report.add(column, problem);
            continue;
        }
        std::size_t index = cell_index(column, row);
        parsed.art.cells[index].character = *byte_of(glyph);
        parsed.known[index] |= CHARACTER_KNOWN;
    }
}

void parse_colour_row(const SourceLine& line, int row, bool background, ParsedScreen& parsed) {
    std::vector<char32_t> digits = decode_utf8(line.text);
    int length = static_cast<int>(digits.size());
    std::string name = std::string(background ? "background" : "foreground") + " row " + std::to_string(row);
    if (length != COLUMNS)
        parsed.errors.push_back({parsed.file, line.number, std::min(length, COLUMNS) + 1,
                                 name + " has " + std::to_string(length) + " digits, expected 80"});
    RowReport report(parsed.errors, parsed.file, line.number);
    for (int column = 1; column <= std::min(length, COLUMNS); ++column) {
        char32_t digit = digits[static_cast<std::size_t>(column - 1)];
        std::optional<int> value = hex_value(digit);
        if (!value) {
            report.add(column, describe_glyph(digit) + " " + at_cell(row, column) + " is not a colour digit " +
                                   (background ? "0-7" : "0-F"));
            continue;
        }
        std::size_t index = cell_index(column, row);
        console::Attribute& attribute = parsed.art.cells[index].attribute;
        // Each block replaces its own half of the attribute and keeps the other: foreground F
        // gives 0x0F, then background 1 gives 0x1F. Digits 8-F are stored for the background too;
        // check_screen is what refuses the blink bit.
        if (background) {
            attribute = static_cast<console::Attribute>((attribute & 0x0F) | (*value << 4));
            parsed.known[index] |= BACKGROUND_KNOWN;
        } else {
            attribute = static_cast<console::Attribute>((attribute & 0xF0) | *value);
            parsed.known[index] |= FOREGROUND_KNOWN;
        }
    }
}

}  // namespace

ParsedScreen parse_screen(std::string_view text, const std::string& file) {
    ParsedScreen parsed;
    parsed.file = file;
    // Gives every cell a defined value, a blank with attribute 0, for the places where nothing
    // readable follows.
    for (console::Cell& cell : parsed.art.cells) cell = {' ', 0};
    std::vector<SourceLine> lines = split_lines(text);
    int end_line = lines.empty() ? 1 : lines.back().number + 1;

    std::size_t at = 0;
    std::set<std::string_view> seen_fields;
    for (; at < lines.size(); ++at) {
        std::string_view content = trim(lines[at].text);
        if (content == BLOCK_KEYWORDS[0]) break;
        if (content.empty() || content.starts_with('#')) continue;
        parse_header_line(lines[at], file, parsed.art.header, seen_fields, parsed.errors);
    }
    if (at == lines.size()) {
        parsed.errors.push_back({file, end_line, 1, "no \"text:\" line"});
        return parsed;
    }

    // The rows of each block run up to the next block's keyword line.
    std::array<std::vector<SourceLine>, 3> blocks;
    // Zero marks a keyword not seen yet. The first entry is set here because the loop above
    // stopped on "text:".
    std::array<int, 3> keyword_lines{lines[at].number, 0, 0};
    std::size_t block = 0;
    for (++at; at < lines.size(); ++at) {
        std::string_view content = trim(lines[at].text);
        auto keyword = std::find(std::begin(BLOCK_KEYWORDS), std::end(BLOCK_KEYWORDS), content);
        if (keyword == std::end(BLOCK_KEYWORDS)) {
            // Blank lines and lines starting with '#' count as rows from here on. An empty line
            // between two blocks therefore makes a 26th row; only empty lines at the end of the
            // text are dropped by split_lines.
            blocks[block].push_back(lines[at]);
            continue;
        }
        std::size_t found = static_cast<std::size_t>(keyword - std::begin(BLOCK_KEYWORDS));
        // Only the direct successor opens a new block. After a repeated or early keyword the
        // current block goes on collecting rows.
        if (found == block + 1) {
            block = found;
            keyword_lines[block] = lines[at].number;
        } else {
            std::string expected =
                block + 1 < 3 ? "; expected \"" + std::string(BLOCK_KEYWORDS[block + 1]) + "\"" : std::string();
            parsed.errors.push_back(
                {file, lines[at].number, 1, "unexpected \"" + std::string(*keyword) + "\" line" + expected});
        }
    }

    for (std::size_t b = 0; b < 3; ++b) {
        if (keyword_lines[b] == 0) {
            // Reported once, for the first missing block; the later ones follow from it.
            if (keyword_lines[b - 1] != 0)
                parsed.errors.push_back({file, end_line, 1, "no \"" + std::string(BLOCK_KEYWORDS[b]) + "\" line"});
            continue;
        }
        const std::vector<SourceLine>& rows = blocks[b];
        int count = static_cast<int>(rows.size());
        if (count != ROWS) {
            // Picks the place where the count goes wrong: the 26th row if there are too many;
            // otherwise the next keyword, the line after the last row, or the line after the
            // block's own keyword if it is empty.
            int line = count > ROWS                             ? rows[ROWS].number
                       : b + 1 < 3 && keyword_lines[b + 1] != 0 ? keyword_lines[b + 1]
                       : count > 0                              ? rows.back().number + 1
                                                                : keyword_lines[b] + 1;
            parsed.errors.push_back(
                {file, line, 1,
                 std::string(BLOCK_NAMES[b]) + " block has " + std::to_string(count) + " rows, expected 25"});
        }
        int first_line = count > 0 ? rows.front().number : keyword_lines[b] + 1;
        if (b == 0) parsed.text_line = first_line;
        if (b == 1) parsed.foreground_line = first_line;
        if (b == 2) parsed.background_line = first_line;
        // Runs for a wrong count as well, to report bad glyphs and digits. The bits set here are
        // cleared again below in that case.
        for (int row = 1; row <= std::min(count, ROWS); ++row) {
            const SourceLine& line = rows[static_cast<std::size_t>(row - 1)];
            if (b == 0)
                parse_text_row(line, row, parsed);
            else
                parse_colour_row(line, row, b == 2, parsed);
        }
        if (count != ROWS) {
            // Which row is missing or extra is unknown, so nothing of this
            // block can be trusted for the rules.
            std::uint8_t bit = b == 0 ? CHARACTER_KNOWN : b == 1 ? FOREGROUND_KNOWN : BACKGROUND_KNOWN;
            for (std::uint8_t& known : parsed.known) known = static_cast<std::uint8_t>(known & ~bit);
        }
    }
    return parsed;
}

std::string write_screen(const ScreenArt& art) {
    std::string out;
    for (const HeaderField& field : HEADER_FIELDS) {
        const std::string& value = art.header.*(field.member);
        // An empty field means "not given" and gets no line, so it reads back as empty.
        if (value.empty()) continue;
        out += std::string(field.key) + ": " + glyphs_to_utf8(value) + "\n";
    }
    out += "text:\n";
    for (int row = 1; row <= ROWS; ++row) {
        for (int column = 1; column <= COLUMNS; ++column)
            append_code_point(out, glyph_of(art.cells[cell_index(column, row)].character));
        // The mark protects trailing blanks from editors that strip them, and parse_text_row
        // requires it.
        out += "|\n";
    }
    out += "foreground:\n";
    for (int row = 1; row <= ROWS; ++row) {
        for (int column = 1; column <= COLUMNS; ++column)
            out += hex_digit(art.cells[cell_index(column, row)].attribute & 0x0F);
        out += "\n";
    }
    out += "background:\n";
    for (int row = 1; row <= ROWS; ++row) {
        for (int column = 1; column <= COLUMNS; ++column)
            out += hex_digit(art.cells[cell_index(column, row)].attribute >> 4);
        out += "\n";
    }
    return out;
}

}  // namespace screen_format
