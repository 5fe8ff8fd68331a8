/*
 * Turns a manifest and its .screen files into checked screens and then into C++ sources, and
 * converts screens to and from .BIN art with a SAUCE record. load_issue drives the reading:
 * parse_manifest, then parse_screen and check_screen for each entry, gathering Diagnostics instead
 * of stopping at the first. generate_sources pairs manifest.screens with Issue::screens by index,
 * so the two lists must stay in step. Characters are held as CP437 bytes and pass through glyph_of
 * and byte_of wherever text is read or written. Columns in messages count code points, not bytes.
 */
#include "tools/screen_format.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "console/cp437.hpp"

namespace screen_format {

namespace {

// Stands for byte 0 in the text form, since a raw NUL would not survive in an editor. glyph_of and
// byte_of must agree on it.
constexpr char32_t NUL_SYMBOL = 0x2400;
// The glyph of byte 255. It looks like a blank but is a different byte, so the two must not be
// merged.
constexpr char32_t NO_BREAK_SPACE = 0x00A0;
// Stands for a byte that is not part of valid UTF-8.
constexpr char32_t INVALID_UTF8 = 0xFFFFFFFF;

// Rows and columns are 1-based throughout; only cell_index turns them into a 0-based position.
constexpr int COLUMNS = console::SCREEN_COLUMNS;
constexpr int ROWS = console::SCREEN_ROWS;

// Row-major: column 11 of row 3 is 2 * 80 + 10 = 170. There is no range check, and column 81 of
// row 1 would name the first cell of row 2, so callers keep within 1-80 and 1-25.
std::size_t cell_index(int column, int row) { return static_cast<std::size_t>((row - 1) * COLUMNS + (column - 1)); }

// One code point per entry; broken UTF-8 becomes INVALID_UTF8 entries, so
// that positions stay one entry per character an editor shows.
std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> code_points;
    code_points.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // The high bits of the lead byte give the length, its low bits the start of the value. For
        // E2 82 AC the value goes 0x2, 0x82, 0x20AC. A stray continuation byte or a lead from F8
        // up matches no case and leaves length 0, which means broken.
        auto lead = static_cast<unsigned char>(text[at]);
        int length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        }
        // The length test comes first so that a sequence cut off by the end of the text is not
        // read past it.
        bool valid = length > 0 && at + static_cast<std::size_t>(length) <= text.size();
        for (int i = 1; valid && i < length; ++i) {
            auto continuation = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
            if ((continuation & 0xC0) != 0x80) valid = false;
            value = (value << 6) | (continuation & 0x3F);
        }
        if (valid) {
            // Overlong forms, surrogates and values past U+10FFFF are not characters.
            static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            // The array is indexed by sequence length. C0 80 decodes to 0, below the 0x80 that two
            // bytes must reach, and is refused, so a character has one accepted spelling.
            if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) valid = false;
        }
        if (valid) {
            code_points.push_back(value);
            at += static_cast<std::size_t>(length);
        } else {
            // A sequence cut short counts as one broken character, the way
            // editors show it.
            std::size_t end = at + 1;
            // Skips the continuation bytes that belong to the broken lead and stops at the first
            // other byte. E2 82 41 gives one INVALID_UTF8 and then 'A'. With length 0 nothing more
            // is skipped, so each stray byte counts by itself. At least one byte is consumed,
            // which keeps the outer loop moving.
            while (length > 1 && end < text.size() && end < at + static_cast<std::size_t>(length) &&
                   (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            code_points.push_back(INVALID_UTF8);
            at = end;
        }
    }
    return code_points;
}

void append_code_point(std::string& out, char32_t code_point) {
    // Four bytes are the longest UTF-8 sequence. The text is not terminated, so the length has to
    // be passed on to append.
    char buffer[4];
    int length = console::append_utf8(code_point, buffer);
    out.append(buffer, static_cast<std::size_t>(length));
}

std::string hex_code(char32_t code_point) {
    char buffer[16];
    // Pads to four digits and grows when needed: 'A' gives U+0041. Two characters, at most eight
    // digits and the terminator fit in the buffer.
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code_point));
    return buffer;
}

// How a character of the source text is named in a message.
std::string describe_glyph(char32_t code_point) {
    // Must come first: INVALID_UTF8 is no code point, so it can neither be encoded nor be shown as
    // U+XXXX.
    if (code_point == INVALID_UTF8) return "a byte that is not UTF-8";
    // Control characters are named by code alone, so that a message does not carry a raw tab or
    // escape to the terminal.
    if (code_point < 0x20 || code_point == 0x7F) return "control character " + hex_code(code_point);
    std::string out = "\"";
    append_code_point(out, code_point);
    out += "\" (" + hex_code(code_point) + ")";
    return out;
}

// What is wrong with `code_point` as a glyph of the text form, or empty;
// `where` ("at row 3 column 11") follows the character's description.
std::string glyph_problem(char32_t code_point, const std::string& where) {
    // `where` gets its separating blank here, and an empty one adds nothing.
    std::string described = describe_glyph(code_point) + (where.empty() ? "" : " " + where);
    if (code_point == INVALID_UTF8) return described;
    if (code_point < 0x20 || code_point == 0x7F) return described + "; write the code page 437 glyph instead";
    // An empty result therefore promises that byte_of has a value. The callers rely on this and
    // dereference byte_of without testing it.
    if (!byte_of(code_point)) return described + " is not in code page 437";
    return {};
}

// Takes CP437 bytes, not UTF-8; text from the source would be converted twice.
std::string quoted_glyphs(std::string_view cp437_bytes) { return "\"" + glyphs_to_utf8(cp437_bytes) + "\""; }

// The mask makes a whole attribute acceptable as input: 0x1F gives 'F', its foreground. For the
// background the caller shifts by 4 first.
char hex_digit(int value) { return "0123456789ABCDEF"[value & 0x0F]; }

std::optional<int> hex_value(char32_t code_point) {
    if (code_point >= '0' && code_point <= '9') return static_cast<int>(code_point - '0');
    if (code_point >= 'A' && code_point <= 'F') return static_cast<int>(code_point - 'A' + 10);
    if (code_point >= 'a' && code_point <= 'f') return static_cast<int>(code_point - 'a' + 10);
    return std::nullopt;
}

struct SourceLine {
    // A view into the text given to split_lines, which must outlive the lines.
    std::string_view text;
    int number = 0;
};

// Lines without their line ends ("\n" or "\r\n"); a UTF-8 byte order mark at
// the start is dropped, and so are empty lines at the very end.
std::vector<SourceLine> split_lines(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<SourceLine> lines;
    std::size_t start = 0;
    int number = 1;
    // `<=` rather than `<` lets a text that ends in a line end produce one last empty line, which
    // is then removed below. An empty text gives one empty line and so ends as an empty list.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Numbers are handed out before empty lines are dropped. As lines go only from the end,
        // the remaining ones keep their numbers as seen in an editor.
        lines.push_back({line, number++});
        if (end == text.size()) break;
        start = end + 1;
    }
    while (!lines.empty() && lines.back().text.empty()) lines.pop_back();
    return lines;
}

// Removes blanks and tabs only. Cutting at the front shifts offsets, so the parsers use the result
// to recognise a line and take columns from the untrimmed text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Leaves the front alone, so offsets into the result are also valid in the original line.
std::string_view trim_end(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// 1-based column, in code points, of byte `offset` of `line`.
int column_of(std::string_view line, std::size_t offset) {
    int column = 1;
    // Counts the bytes that start a character. In "é x" the 'x' is at byte 3, but the second byte
    // of 'é' does not count, so the column is 3. An offset equal to the line's length gives the
    // column just past its end.
    for (std::size_t i = 0; i < offset && i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
    return column;
}

// Collects the bad cells of one row and reports the first, with a count of
// the rest, so that a row of 80 wrong cells makes one message, not 80.
class RowReport {
public:
    // Holds a reference to the list, so `errors` must outlive the report.
    RowReport(Diagnostics& errors, std::string file, int line) : errors_(errors), file_(std::move(file)), line_(line) {}
    void add(int column, const std::string& message) {
        // Cells are expected from left to right, which makes the first one added the leftmost.
        // Later messages are dropped and only counted.
        if (count_++ == 0) {
            column_ = column;
            message_ = message;
        }
    }
    // Reporting happens here, at the end of the scope, when the count is final. With three bad
    // cells the message of the first gets "(and 2 more in this row)"; with none nothing is added.
    ~RowReport() {
        if (count_ == 0) return;
        std::string message = message_;
        if (count_ > 1) message += " (and " + std::to_string(count_ - 1) + " more in this row)";
        errors_.push_back({file_, line_, column_, std::move(message)});
    }
    // A copy would report the same row a second time on destruction.
    RowReport(const RowReport&) = delete;
    RowReport& operator=(const RowReport&) = delete;

private:
    Diagnostics& errors_;
    std::string file_;
    int line_;
    int column_ = 0;
    std::string message_;
    int count_ = 0;
};

std::string at_cell(int row, int column) {
    return "at row " + std::to_string(row) + " column " + std::to_string(column);
}

// ------------------------------------------------------------- parse_screen helpers

struct HeaderField {
    std::string_view key;
    // Pointer to the member of Header, so one piece of code can fill or print any of the four
    // fields.
    std::string Header::*member;
    // A maximum for the names, but for the date the exact length; parse_header_line treats that
    // field separately.
    std::size_t limit;
};
constexpr HeaderField HEADER_FIELDS[] = {
    {"title", &Header::title, TITLE_LIMIT},
    {"author", &Header::author, AUTHOR_LIMIT},
    {"group", &Header::group, GROUP_LIMIT},
    {"date", &Header::date, DATE_LENGTH},
};

// Index 0 ends the header, and the index of each keyword is its block number in parse_screen.
// BLOCK_NAMES runs in parallel for messages without the colon.
constexpr std::string_view BLOCK_KEYWORDS[] = {"text:", "foreground:", "background:"};
constexpr std::string_view BLOCK_NAMES[] = {"text", "foreground", "background"};

void parse_header_line(const SourceLine& line, const std::string& file, Header& header,
                       std::set<std::string_view>& seen, Diagnostics& errors) {
    std::size_t colon = line.text.find(':');
    // The key is everything before the first colon, taken literally: "Title:" or an indented "
    // title:" matches no field. A line without a colon gets an empty key and ends in the same
    // message.
    std::string_view key = colon == std::string_view::npos ? std::string_view{} : line.text.substr(0, colon);
    const HeaderField* field = nullptr;
    for (const HeaderField& candidate : HEADER_FIELDS)
        if (candidate.key == key) field = &candidate;
    if (field == nullptr) {
        errors.push_back({file, line.number, 1,
                          "expected a header line (title:, author:, group:, date:), a '#' comment or \"text:\""});
        return;
    }
    // field->key is stored instead of key, because it points into the constant table and not into
    // the line. Inserting before the value is checked makes a repeated line an error whatever the
    // first one held.
    if (!seen.insert(field->key).second) {
        errors.push_back({file, line.number, 1, "second \"" + std::string(key) + ":\" line"});
        return;
    }
    // The value starts after the colon and one blank, so that a value's own
    // leading blanks survive; trailing blanks are padding in SAUCE anyway.
    std::size_t value_offset = colon + 1;
    if (value_offset < line.text.size() && line.text[value_offset] == ' ') ++value_offset;
    std::string_view value = trim_end(line.text.substr(value_offset));
    // Measured on the whole line, so that glyph i of the value is at first_column + i. decode_utf8
    // gives one entry per character, which makes the simple addition right.
    int first_column = column_of(line.text, value_offset);
    std::vector<char32_t> glyphs = decode_utf8(value);
    std::string bytes;
    bool clean = true;
    // Goes on after a bad glyph to report each of them; the value is then discarded as a whole
    // instead of being stored with gaps.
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
    // An empty date is allowed and means "not given". Only the form is tested: eight digits pass
    // without a look at the calendar.
    if (field->member == &Header::date) {
        bool digits = std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!bytes.empty() && (bytes.size() != DATE_LENGTH || !digits)) {
            errors.push_back({file, line.number, first_column, "date must be 8 digits, CCYYMMDD"});
            return;
        }
    } else if (bytes.size() > field->limit) {
        // Counted in CP437 bytes, one per character, as the SAUCE record stores them. The column
        // is that of the first character over the limit.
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
    // 81 glyphs ending in '|' are a correct row. 80 ending in '|' are 79 cells, reported at column
    // 80, where the next cell should stand. 83 ending in '|' are 82 cells, reported at column 81,
    // where the mark should stand.
    if (length > 0 && glyphs.back() == '|') {
        cells = length - 1;
        if (cells < COLUMNS)
            parsed.errors.push_back({parsed.file, line.number, cells + 1,
                                     name + " has " + std::to_string(cells) + " cells, expected 80 and then '|'"});
        else if (cells > COLUMNS)
            parsed.errors.push_back({parsed.file, line.number, COLUMNS + 1,
                                     name + " has " + std::to_string(cells) + " cells, expected 80 and then '|'"});
    } else if (length > COLUMNS && glyphs[COLUMNS] == '|') {
        // The mark is in the right place but text follows it, so the 80 cells before it are usable
        // and the error points at the first character after it.
        cells = COLUMNS;
        parsed.errors.push_back({parsed.file, line.number, COLUMNS + 2, name + " goes on after the '|' in column 81"});
    } else if (length < COLUMNS) {
        parsed.errors.push_back(
            {parsed.file, line.number, length + 1,
             name + " has " + std::to_string(length) + " cells and no '|', expected 80 and then '|'"});
    } else {
        // At least 80 glyphs without a mark where it belongs: the first 80 are taken as the cells.
        cells = COLUMNS;
        parsed.errors.push_back({parsed.file, line.number, COLUMNS + 1, name + " does not end with '|' in column 81"});
    }
    RowReport report(parsed.errors, parsed.file, line.number);
    // The cap protects against overlong rows, whose extra glyphs have no cell. In a short row the
    // remaining cells keep their blank and stay unknown.
    for (int column = 1; column <= std::min(cells, COLUMNS); ++column) {
        char32_t glyph = glyphs[static_cast<std::size_t>(column - 1)];
        std::string problem = glyph_problem(glyph, at_cell(row, column));
        if (!problem.empty()) {
            report.add(column, problem);
            continue;
        }
        std::size_t index = cell_index(column, row);
        // Character and known bit are set together and only for a clean glyph, so check_screen
        // does not judge a default blank as if it had been drawn.
        parsed.screen.cells[index].character = *byte_of(glyph);
        parsed.known[index] |= CHARACTER_KNOWN;
    }
}

void parse_colour_row(const SourceLine& line, int row, bool background, ParsedScreen& parsed) {
    std::vector<char32_t> digits = decode_utf8(line.text);
    int length = static_cast<int>(digits.size());
    std::string name = std::string(background ? "background" : "foreground") + " row " + std::to_string(row);
    // Both a short and a long row are reported where they leave the norm: 78 digits at column 79,
    // 85 digits at column 81.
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
        console::Attribute& attribute = parsed.screen.cells[index].attribute;
        // The two colour blocks are parsed one after the other into the same byte, so each must
        // preserve the other's half. Foreground A and background 1 end as 0x1A. The digit is not
        // limited to 7 here, so art with the blink bit can still be represented.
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

// ---------------------------------------------------------------- public

std::string format_diagnostic(const Diagnostic& diagnostic) {
    // The file:line:column: form that compilers use, which editors can follow to the place.
    return diagnostic.file + ":" + std::to_string(diagnostic.line) + ":" + std::to_string(diagnostic.column) + ": " +
           diagnostic.message;
}

char32_t glyph_of(std::uint8_t character) {
    if (character == 0) return NUL_SYMBOL;
    // The table has a picture for codes 1-31 too, so control codes used as art can be written as
    // visible glyphs.
    return console::CP437_TO_UNICODE[character];
}

std::optional<std::uint8_t> byte_of(char32_t glyph) {
    // The mirror of glyph_of, tested before the range checks and the table so that byte 0 makes
    // the round trip.
    if (glyph == NUL_SYMBOL) return 0;
    if (glyph == NO_BREAK_SPACE) return 255;
    // A raw control character in the text is not accepted for the picture that shares its code;
    // that picture has its own code point.
    if (glyph < 0x20 || glyph == 0x7F) return std::nullopt;
    return console::unicode_to_cp437(glyph);
}

std::string glyphs_to_utf8(std::string_view cp437_bytes) {
    std::string out;
    // The cast to an unsigned byte matters where char is signed: 0x81 would otherwise be a
    // negative number.
    for (char byte : cp437_bytes) append_code_point(out, glyph_of(static_cast<std::uint8_t>(byte)));
    return out;
}

ParsedScreen parse_screen(std::string_view text, const std::string& file) {
    ParsedScreen parsed;
    parsed.file = file;
    for (console::Cell& cell : parsed.screen.cells) cell = {' ', 0};
    std::vector<SourceLine> lines = split_lines(text);
    int end_line = lines.empty() ? 1 : lines.back().number + 1;

    std::size_t at = 0;
    std::set<std::string_view> seen_fields;
    // `at` is kept after the loop. It then points at the "text:" line, or past the end if there is
    // none.
    for (; at < lines.size(); ++at) {
        std::string_view content = trim(lines[at].text);
        if (content == BLOCK_KEYWORDS[0]) break;
        if (content.empty() || content.starts_with('#')) continue;
        parse_header_line(lines[at], file, parsed.screen.header, seen_fields, parsed.errors);
    }
    if (at == lines.size()) {
        parsed.errors.push_back({file, end_line, 1, "no \"text:\" line"});
        // No cell is known and the line numbers are still 0 here, so check_screen has nothing to
        // report for such a screen.
        return parsed;
    }

    // The rows of each block run up to the next block's keyword line.
    std::array<std::vector<SourceLine>, 3> blocks;
    // 0 means that the keyword has not been seen, which works because line numbers start at 1.
    std::array<int, 3> keyword_lines{lines[at].number, 0, 0};
    std::size_t block = 0;
    for (++at; at < lines.size(); ++at) {
        std::string_view content = trim(lines[at].text);
        // The whole trimmed line must equal a keyword. A properly closed text row ends in '|' and
        // so cannot be taken for one, even if "text:" is drawn in it.
        auto keyword = std::find(std::begin(BLOCK_KEYWORDS), std::end(BLOCK_KEYWORDS), content);
        if (keyword == std::end(BLOCK_KEYWORDS)) {
            // No blank line or comment is skipped inside a block. Blank rows of art must count, so
            // a spacer line before "foreground:" is taken as a 26th text row.
            blocks[block].push_back(lines[at]);
            continue;
        }
        std::size_t found = static_cast<std::size_t>(keyword - std::begin(BLOCK_KEYWORDS));
        // Keywords must come in order and once. At the second "text:" found is 0 while 1 is
        // expected, so it is reported and the lines after it still go to the open block.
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
        // Block 0 does not get in here, because its keyword line was set above; that is what makes
        // the index b - 1 below valid.
        if (keyword_lines[b] == 0) {
            // Reported once, for the first missing block; the later ones follow from it.
            if (keyword_lines[b - 1] != 0)
                parsed.errors.push_back({file, end_line, 1, "no \"" + std::string(BLOCK_KEYWORDS[b]) + "\" line"});
            continue;
        }
        const std::vector<SourceLine>& rows = blocks[b];
        int count = static_cast<int>(rows.size());
        if (count != ROWS) {
            int line = count > ROWS                             ? rows[ROWS].number
                       : b + 1 < 3 && keyword_lines[b + 1] != 0 ? keyword_lines[b + 1]
                       : count > 0                              ? rows.back().number + 1
                                                                : keyword_lines[b] + 1;
            parsed.errors.push_back(
                {file, line, 1,
                 std::string(BLOCK_NAMES[b]) + " block has " + std::to_string(count) + " rows, expected 25"});
        }
        // An empty block has no row to take the number from, so the line after its keyword stands
        // in and the value differs from the 0 of a missing block.
        int first_line = count > 0 ? rows.front().number : keyword_lines[b] + 1;
        if (b == 0) parsed.text_line = first_line;
        if (b == 1) parsed.foreground_line = first_line;
        if (b == 2) parsed.background_line = first_line;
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
            // Clears one bit and leaves those of the other blocks, so a lost text row does not
            // stop the colour checks.
            for (std::uint8_t& known : parsed.known) known = static_cast<std::uint8_t>(known & ~bit);
        }
    }
    return parsed;
}

std::string write_screen(const Screen& screen) {
    std::string out;
    for (const HeaderField& field : HEADER_FIELDS) {
        const std::string& value = screen.header.*(field.member);
        // Without a line the field reads back as empty, the same value it has now.
        if (value.empty()) continue;
        out += std::string(field.key) + ": " + glyphs_to_utf8(value) + "\n";
    }
    out += "text:\n";
    for (int row = 1; row <= ROWS; ++row) {
        for (int column = 1; column <= COLUMNS; ++column)
            append_code_point(out, glyph_of(screen.cells[cell_index(column, row)].character));
        // Rows often end in blanks; the mark makes them visible and keeps them when trailing
        // blanks are stripped.
        out += "|\n";
    }
    out += "foreground:\n";
    for (int row = 1; row <= ROWS; ++row) {
        for (int column = 1; column <= COLUMNS; ++column)
            out += hex_digit(screen.cells[cell_index(column, row)].attribute & 0x0F);
        out += "\n";
    }
    out += "background:\n";
    for (int row = 1; row <= ROWS; ++row) {
        // No end mark is needed here, as a digit row holds no blanks.
        for (int column = 1; column <= COLUMNS; ++column)
            out += hex_digit(screen.cells[cell_index(column, row)].attribute >> 4);
        out += "\n";
    }
    return out;
}

// ---------------------------------------------------------------- .BIN files

namespace {

// Offsets within the SAUCE record.
constexpr std::size_t SAUCE_TITLE = 7;
// Each offset is the end of the field before it: 7 + 35 = 42, 42 + 20 = 62, 62 + 20 = 82.
// write_bin appends the fields in this order without using the offsets, so both must change
// together.
constexpr std::size_t SAUCE_AUTHOR = 42;
constexpr std::size_t SAUCE_GROUP = 62;
constexpr std::size_t SAUCE_DATE = 82;
// The date ends at 90 and four bytes of file size follow, which brings the data type to 94.
constexpr std::size_t SAUCE_DATA_TYPE = 94;
constexpr std::size_t SAUCE_FILE_TYPE = 95;
// Eight bytes of TInfo lie between the file type and this count.
constexpr std::size_t SAUCE_COMMENTS = 104;
constexpr std::uint8_t DATA_TYPE_BINARY_TEXT = 5;
// For binary text SAUCE stores half the width in the file type, so 80 columns are written as 40.
constexpr std::uint8_t FILE_TYPE_80_COLUMNS = COLUMNS / 2;
constexpr std::size_t COMMENT_LINE_SIZE = 64;

std::string sauce_field(std::span<const std::uint8_t> record, std::size_t offset, std::size_t size) {
    std::string value;
    // A field may be padded with NULs or with blanks: reading stops at the first NUL, and trailing
    // blanks go afterwards. The record must be complete, since offset + i is not checked.
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t byte = record[offset + i];
        if (byte == 0) break;
        value.push_back(static_cast<char>(byte));
    }
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

// Appends exactly `size` bytes whatever the value: shorter ones are filled with blanks, longer
// ones cut. The offsets of all later fields depend on that.
void put_field(std::vector<std::uint8_t>& out, const std::string& value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(i < value.size() ? static_cast<std::uint8_t>(value[i]) : static_cast<std::uint8_t>(' '));
}

}  // namespace

BinReading read_bin(std::span<const std::uint8_t> bytes) {
    BinReading reading;
    // `end` is the end of the cell data. It moves towards the front as the record, the comment
    // block and the end-of-file byte are taken off, so this order is the reverse of the file's.
    std::size_t end = bytes.size();
    Header header;
    // The size is tested first, so that the subtraction cannot wrap for a file shorter than a
    // record.
    if (bytes.size() >= SAUCE_SIZE && std::memcmp(bytes.data() + bytes.size() - SAUCE_SIZE, "SAUCE00", 7) == 0) {
        reading.had_sauce = true;
        std::span<const std::uint8_t> record = bytes.subspan(bytes.size() - SAUCE_SIZE);
        end -= SAUCE_SIZE;
        // A stored 80 means 160 columns and is refused. The width is read this way only for the
        // binary text type, as other types give the field another meaning.
        if (record[SAUCE_DATA_TYPE] == DATA_TYPE_BINARY_TEXT && record[SAUCE_FILE_TYPE] != FILE_TYPE_80_COLUMNS) {
            reading.error = "the SAUCE record says " + std::to_string(record[SAUCE_FILE_TYPE] * 2) +
                            " columns; only 80-column screens can be read";
            return reading;
        }
        std::size_t comment_lines = record[SAUCE_COMMENTS];
        // The block is its five-byte mark plus 64 bytes per line: two lines take 133 bytes. It
        // stands directly before the record, so its start is counted back from `end`.
        std::size_t comment_block = 5 + comment_lines * COMMENT_LINE_SIZE;
        // The count alone is not believed. The bytes must be there and begin with the mark;
        // otherwise nothing is cut off and the size test below decides.
        if (comment_lines > 0 && end >= comment_block &&
            std::memcmp(bytes.data() + end - comment_block, "COMNT", 5) == 0) {
            end -= comment_block;
            reading.dropped_comment_lines = static_cast<int>(comment_lines);
        }
        header.title = sauce_field(record, SAUCE_TITLE, TITLE_LIMIT);
        header.author = sauce_field(record, SAUCE_AUTHOR, AUTHOR_LIMIT);
        header.group = sauce_field(record, SAUCE_GROUP, GROUP_LIMIT);
        header.date = sauce_field(record, SAUCE_DATE, DATE_LENGTH);
        bool digits = std::all_of(header.date.begin(), header.date.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Header allows an empty date or eight digits. Anything else is emptied, because
        // parse_screen would refuse the text that write_screen makes of it.
        if (header.date.size() != DATE_LENGTH || !digits) header.date.clear();
    }
    // Takes off one end-of-file byte, and only right after a full screen. An equal byte within the
    // 4000 is cell data and stays.
    if (end == console::SCREEN_BYTES + 1 && bytes[console::SCREEN_BYTES] == END_OF_FILE) end = console::SCREEN_BYTES;
    if (end != console::SCREEN_BYTES) {
        reading.error = "expected 4000 bytes of cells (80 columns x 25 rows, character and attribute)" +
                        std::string(reading.had_sauce ? " before the SAUCE record" : "") + ", found " +
                        std::to_string(end);
        return reading;
    }
    // Reached only without an error; the returns above leave reading.screen untouched.
    Screen screen;
    screen.header = std::move(header);
    // Each cell is two bytes, character before attribute: cell 3 comes from bytes 6 and 7. The
    // size test above makes both indexes valid.
    for (std::size_t i = 0; i < screen.cells.size(); ++i) screen.cells[i] = {bytes[2 * i], bytes[2 * i + 1]};
    reading.screen = std::move(screen);
    return reading;
}

std::vector<std::uint8_t> write_bin(const Screen& screen) {
    std::vector<std::uint8_t> out;
    out.reserve(console::SCREEN_BYTES + 1 + SAUCE_SIZE);
    for (const console::Cell& cell : screen.cells) {
        out.push_back(cell.character);
        out.push_back(cell.attribute);
    }
    // Separates the cells from the record; read_bin expects it exactly here, after byte 4000.
    out.push_back(END_OF_FILE);
    for (char c : std::string_view("SAUCE00")) out.push_back(static_cast<std::uint8_t>(c));
    put_field(out, screen.header.title, TITLE_LIMIT);
    put_field(out, screen.header.author, AUTHOR_LIMIT);
    put_field(out, screen.header.group, GROUP_LIMIT);
    put_field(out, screen.header.date, DATE_LENGTH);
    std::uint32_t size = console::SCREEN_BYTES;
    // Low byte first, as SAUCE stores numbers: 4000 is 0x0FA0 and becomes A0 0F 00 00. It counts
    // the cells alone, without the end-of-file byte and the record.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.push_back(DATA_TYPE_BINARY_TEXT);
    out.push_back(FILE_TYPE_80_COLUMNS);
    // 96 bytes of the record are written so far, and these 32 bring it to 128. read_bin looks for
    // the mark at a fixed distance from the end, so the sum must be exact.
    out.resize(out.size() + 8 + 1 + 1 + 22, 0);  // TInfo1-4, comment count, flags, font name
    return out;
}

// ---------------------------------------------------------------- the manifest

namespace {

// These all pass the test for letters, digits and '_', yet none of them can name a variable in the
// generated sources.
constexpr std::string_view CPP_KEYWORDS[] = {
    "alignas",     "alignof",   "and",        "and_eq",    "asm",      "auto",         "bitand",
    "bitor",       "bool",      "break",      "case",      "catch",    "char",         "char8_t",
    "char16_t",    "char32_t",  "class",      "compl",     "concept",  "const",        "consteval",
    "constexpr",   "constinit", "const_cast", "continue",  "co_await", "co_return",    "co_yield",
    "decltype",    "default",   "delete",     "do",        "double",   "dynamic_cast", "else",
    "enum",        "explicit",  "export",     "extern",    "false",    "float",        "for",
    "friend",      "goto",      "if",         "inline",    "int",      "long",         "mutable",
    "namespace",   "new",       "noexcept",   "not",       "not_eq",   "nullptr",      "operator",
    "or",          "or_eq",     "private",    "protected", "public",   "register",     "reinterpret_cast",
    "requires",    "return",    "short",      "signed",    "sizeof",   "static",       "static_assert",
    "static_cast", "struct",    "switch",     "template",  "this",     "thread_local", "throw",
    "true",        "try",       "typedef",    "typeid",    "typename", "union",        "unsigned",
    "using",       "virtual",   "void",       "volatile",  "wchar_t",  "while",        "xor",
    "xor_eq"};

// Empty if `name` can be a variable of the generated sources; else why not.
std::string name_problem(std::string_view name) {
    // The character test is written out for ASCII, so it does not depend on the locale. The empty
    // test comes first because front() needs a character.
    bool identifier = !name.empty() && name.front() >= 'a' && name.front() <= 'z' &&
                      std::all_of(name.begin(), name.end(),
                                  [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
    if (!identifier)
        return "screen name \"" + std::string(name) +
               "\" must be lower-case letters, digits and '_', starting with a letter";
    if (std::find(std::begin(CPP_KEYWORDS), std::end(CPP_KEYWORDS), name) != std::end(CPP_KEYWORDS))
        return "screen name \"" + std::string(name) + "\" is a C++ keyword";
    // A menu "start" also generates the variable "start_labels"; a screen of that name would
    // define it twice.
    if (name.ends_with("_labels"))
        return "screen name \"" + std::string(name) + "\" ends in \"_labels\", which names a menu's labels";
    return {};
}

struct Token {
    std::string_view text;
    // Byte offset in the line, which column_of turns into a column for messages.
    std::size_t offset = 0;
};

// Splits at blanks, up to `limit` tokens; the last token keeps the rest of the line.
std::vector<Token> tokenize(std::string_view line, std::size_t limit) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (tokens.size() < limit) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        // Also ends the loop for trailing blanks, so no empty token is made.
        if (at == line.size()) break;
        std::size_t end = at;
        // The last allowed token may contain blanks. With limit 4, label start 7 "Read me" gives
        // label, start, 7 and the quoted text in one piece.
        if (tokens.size() + 1 == limit)
            end = trim_end(line).size();
        else
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        tokens.push_back({line.substr(at, end - at), at});
        at = end;
    }
    return tokens;
}

std::string_view kind_name(ScreenKind kind) {
    switch (kind) {
        case ScreenKind::menu:
            return "menu";
        case ScreenKind::page:
            return "page";
        case ScreenKind::frame:
            return "frame";
    }
    // For a value outside the enumerators; the cases above return for each kind.
    return "page";
}

// A label waits here until all lines are read, so that it may stand before the line of its menu.
// The name's column is kept for messages that come only then.
struct PendingLabel {
    std::string name;
    int name_column = 0;
    ManifestLabel label;
};

std::optional<ManifestLabel> parse_label_text(const SourceLine& line, const std::vector<Token>& tokens,
                                              const std::string& file, Diagnostics& errors) {
    ManifestLabel label;
    label.line = line.number;
    // Needs four tokens, which parse_manifest checks before the call.
    const Token& row = tokens[2];
    int row_column = column_of(line.text, row.offset);
    // At most two digits, so std::stoi can neither throw nor overflow. "07" is accepted as 7; "00"
    // gives 0 and fails the range test below.
    bool row_digits = !row.text.empty() && row.text.size() <= 2 &&
                      std::all_of(row.text.begin(), row.text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Errors are collected instead of returning at once, so one run shows a bad row and a bad text
    // together.
    bool good = true;
    if (row_digits) label.row = std::stoi(std::string(row.text));
    if (!row_digits || label.row < 1 || label.row > ROWS) {
        errors.push_back({file, line.number, row_column, "label row \"" + std::string(row.text) + "\" is not 1-25"});
        good = false;
    }
    const Token& quoted = tokens[3];
    label.column = column_of(line.text, quoted.offset);
    // The size test catches a lone quote, which is first and last character at the same time.
    // Without the quotes there is no text to look at, hence the early return.
    if (quoted.text.size() < 2 || quoted.text.front() != '"' || quoted.text.back() != '"') {
        errors.push_back({file, line.number, label.column, "label text must be in double quotes"});
        return std::nullopt;
    }
    // There are no escapes: quotes between the outer two belong to the text as they are.
    std::vector<char32_t> glyphs = decode_utf8(quoted.text.substr(1, quoted.text.size() - 2));
    if (glyphs.empty()) {
        errors.push_back({file, line.number, label.column, "label text is empty"});
        good = false;
    }
    if (glyphs.size() > LABEL_LIMIT) {
        // One column for the opening quote and LABEL_LIMIT for the characters that fit lead to the
        // first one that does not.
        errors.push_back({file, line.number, label.column + 1 + static_cast<int>(LABEL_LIMIT),
                          "label holds " + std::to_string(glyphs.size()) + " characters, at most 20 fit"});
        good = false;
    }
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        int column = label.column + 1 + static_cast<int>(i);
        std::string problem = glyph_problem(glyphs[i], "in the label");
        // glyph_problem accepts the pictures of codes 0-31, as screens may be read with them. A
        // label may not hold them, so they are refused here.
        if (problem.empty() && *byte_of(glyphs[i]) < 32)
            problem = describe_glyph(glyphs[i]) + " in the label is code " + std::to_string(*byte_of(glyphs[i])) +
                      "; codes below 32 cannot be shown";
        if (!problem.empty()) {
            errors.push_back({file, line.number, column, problem});
            good = false;
            continue;
        }
        // One byte per glyph, so that text.size() is the width on screen; check_screen computes
        // the label's last column from it.
        label.text.push_back(static_cast<char>(*byte_of(glyphs[i])));
    }
    if (!good) return std::nullopt;
    return label;
}

}  // namespace

Manifest parse_manifest(std::string_view text, const std::string& file, Diagnostics& errors) {
    Manifest manifest;
    manifest.file = file;
    // File names in the manifest are relative to the manifest's own folder, not to the working
    // directory.
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    // Maps to an index rather than a pointer, since manifest.screens moves its entries when it
    // grows.
    std::map<std::string, std::size_t, std::less<>> by_name;
    std::vector<PendingLabel> labels;

    std::vector<SourceLine> lines = split_lines(text);
    for (const SourceLine& line : lines) {
        std::string_view content = trim(line.text);
        if (content.empty() || content.starts_with('#')) continue;
        // The limit of 2 makes the first token end at a blank; with 1 it would be the whole line.
        // front() is valid because empty lines were skipped above.
        Token first = tokenize(line.text, 2).front();
        std::string_view keyword = first.text;
        int keyword_column = column_of(line.text, first.offset);
        if (keyword == "menu" || keyword == "page" || keyword == "frame") {
            // Asks for one token more than a correct line has, so that a surplus word shows up as
            // the fourth and its column can be reported. A file name can therefore contain no
            // blanks.
            std::vector<Token> tokens = tokenize(line.text, 4);
            if (tokens.size() != 3) {
                int column = tokens.size() > 3 ? column_of(line.text, tokens[3].offset)
                                               : column_of(line.text, trim_end(line.text).size());
                errors.push_back({file, line.number, column, "expected: " + std::string(keyword) + " NAME FILE"});
                continue;
            }
            ManifestScreen screen;
            screen.kind = keyword == "menu"   ? ScreenKind::menu
                          : keyword == "page" ? ScreenKind::page
                                              : ScreenKind::frame;
            screen.name = std::string(tokens[1].text);
            screen.file = std::string(tokens[2].text);
            // Normalising works on the text alone, without touching the disk.
            // "art/../start.screen" becomes "start.screen" in the manifest's folder, so both
            // spellings share one entry in load_issue's cache.
            screen.path = (folder / screen.file).lexically_normal().generic_string();
            screen.line = line.number;
            screen.file_column = column_of(line.text, tokens[2].offset);
            int name_column = column_of(line.text, tokens[1].offset);
            // A refused screen is left out of by_name, so its labels are later reported as
            // belonging to an unknown screen.
            if (std::string problem = name_problem(screen.name); !problem.empty()) {
                errors.push_back({file, line.number, name_column, problem});
                continue;
            }
            if (auto previous = by_name.find(screen.name); previous != by_name.end()) {
                errors.push_back({file, line.number, name_column,
                                  "screen name \"" + screen.name + "\" is already used on line " +
                                      std::to_string(manifest.screens[previous->second].line)});
                continue;
            }
            // Taken before push_back: the current size is the index the new screen gets.
            by_name.emplace(screen.name, manifest.screens.size());
            manifest.screens.push_back(std::move(screen));
        } else if (keyword == "label") {
            std::vector<Token> tokens = tokenize(line.text, 4);
            if (tokens.size() != 4) {
                errors.push_back({file, line.number, column_of(line.text, trim_end(line.text).size()),
                                  "expected: label NAME ROW \"TEXT\""});
                continue;
            }
            std::optional<ManifestLabel> label = parse_label_text(line, tokens, file, errors);
            if (!label) continue;
            labels.push_back({std::string(tokens[1].text), column_of(line.text, tokens[1].offset), std::move(*label)});
        } else {
            errors.push_back(
                {file, line.number, keyword_column,
                 "unknown line \"" + std::string(keyword) + "\"; expected menu, page, frame, label or a '#' comment"});
        }
    }

    // Runs after all screens are known. Labels are handled in the order of the file, so of two on
    // one row the first is kept and the second reported.
    for (PendingLabel& pending : labels) {
        auto found = by_name.find(pending.name);
        if (found == by_name.end()) {
            errors.push_back(
                {file, pending.label.line, pending.name_column, "label for unknown screen \"" + pending.name + "\""});
            continue;
        }
        ManifestScreen& screen = manifest.screens[found->second];
        if (screen.kind != ScreenKind::menu) {
            errors.push_back({file, pending.label.line, pending.name_column,
                              "label for \"" + pending.name + "\", which is a " + std::string(kind_name(screen.kind)) +
                                  " screen, not a menu"});
            continue;
        }
        // One label per row is a rule of the menus: check_screen wants the rest of a label's row
        // blank.
        auto same_row = std::find_if(screen.labels.begin(), screen.labels.end(),
                                     [&](const ManifestLabel& label) { return label.row == pending.label.row; });
        if (same_row != screen.labels.end()) {
            errors.push_back({file, pending.label.line, pending.name_column,
                              "menu \"" + pending.name + "\" already has a label at row " +
                                  std::to_string(pending.label.row) + " (line " + std::to_string(same_row->line) +
                                  ")"});
            continue;
        }
        screen.labels.push_back(std::move(pending.label));
    }
    for (ManifestScreen& screen : manifest.screens) {
        // Gives check_screen and the generated array an order by row, whatever the order in the
        // manifest. Rows are unique within a menu, so no ties arise.
        std::sort(screen.labels.begin(), screen.labels.end(),
                  [](const ManifestLabel& a, const ManifestLabel& b) { return a.row < b.row; });
        if (screen.kind == ScreenKind::menu && screen.labels.empty())
            errors.push_back({file, screen.line, 1, "menu \"" + screen.name + "\" has no labels"});
    }
    // Stays silent if there are errors already, because a refused screen line is then the likelier
    // reason for the empty list.
    if (manifest.screens.empty() && errors.empty())
        errors.push_back({file, lines.empty() ? 1 : lines.back().number, 1, "the manifest names no screens"});
    return manifest;
}

// ---------------------------------------------------------------- rules

void check_screen(const ParsedScreen& parsed, const ManifestScreen& entry, Diagnostics& errors) {
    const console::CellGrid& cells = parsed.screen.cells;
    // True only if every asked part of the cell was read without a problem.
    auto known = [&](int column, int row, std::uint8_t bits) {
        return (parsed.known[cell_index(column, row)] & bits) == bits;
    };
    // Returns a reference into `parsed`, without a range check of its own.
    auto cell = [&](int column, int row) -> const console::Cell& { return cells[cell_index(column, row)]; };
    auto text_line = [&](int row) { return parsed.text_line + row - 1; };
    auto foreground_line = [&](int row) { return parsed.foreground_line + row - 1; };
    auto background_line = [&](int row) { return parsed.background_line + row - 1; };
    auto glyph = [&](int column, int row) {
        return quoted_glyphs(std::string(1, static_cast<char>(cell(column, row).character)));
    };

    for (int row = 1; row <= ROWS; ++row) {
        // One report per row and per kind of fault, since the two point into different blocks of
        // the file. They are handed over at the end of each pass through the loop.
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
            // With a label of 20 characters starting in column 61, end is 81 and nothing is left
            // to check at its right.
            int end = LABEL_COLUMN + static_cast<int>(label.text.size());  // first column after the label
            bool text_known = true;
            std::string found;
            // Covers the whole rest of the row, so the message shows a label that is shifted or
            // too long in full. Unknown cells beyond the label do not prevent the comparison.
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
            // The text is compared as a whole and reported once at LABEL_COLUMN, as a label moved
            // by one column would otherwise be wrong in nearly every cell.
            if (text_known && !text_matches)
                errors.push_back(
                    {parsed.file, text_line(row), LABEL_COLUMN,
                     name + " expected " + at_cell(row, LABEL_COLUMN) + ", found " + quoted_glyphs(found)});

            RowReport foreground(errors, parsed.file, foreground_line(row));
            // Used by this loop and by the next, so the row's background faults count together.
            RowReport background(errors, parsed.file, background_line(row));
            for (int column = LABEL_COLUMN; column < end; ++column) {
                char wanted = label.text[static_cast<std::size_t>(column - LABEL_COLUMN)];
                console::Attribute attribute = cell(column, row).attribute;
                // A blank shows only its background, so its foreground is free.
                if (wanted != ' ' && known(column, row, FOREGROUND_KNOWN) && console::foreground_of(attribute) != 15)
                    foreground.add(column, name + ": foreground " + hex_digit(attribute) + " " + at_cell(row, column) +
                                               ", expected F (white)");
                // Tested for blanks as well, since a blank shows its background. The blink bit is
                // part of the shifted value, so 8 fails too.
                if (known(column, row, BACKGROUND_KNOWN) && (attribute >> 4) != 0)
                    background.add(column, name + ": background " + hex_digit(attribute >> 4) + " " +
                                               at_cell(row, column) + ", expected 0 (black)");
            }
            RowReport right_text(errors, parsed.file, text_line(row));
            for (int column = end; column <= COLUMNS; ++column) {
                console::Attribute attribute = cell(column, row).attribute;
                if (known(column, row, CHARACTER_KNOWN) && cell(column, row).character != ' ')
                    right_text.add(column, glyph(column, row) + " " + at_cell(row, column) + " right of " + name +
                                               "; the row must be blank up to column 80");
                if (known(column, row, BACKGROUND_KNOWN) && (attribute >> 4) != 0)
                    background.add(column, "background " + std::string(1, hex_digit(attribute >> 4)) + " " +
                                               at_cell(row, column) + " right of " + name +
                                               "; the row must be black up to column 80");
            }
        }
    }

    if (entry.kind == ScreenKind::frame) {
        // Only characters are tested in the article's rows; their colours are not restricted here.
        for (int row = FRAME_FIRST_BLANK_ROW; row <= FRAME_LAST_BLANK_ROW; ++row) {
            RowReport report(errors, parsed.file, text_line(row));
            for (int column = 1; column <= COLUMNS; ++column)
                if (known(column, row, CHARACTER_KNOWN) && cell(column, row).character != ' ')
                    report.add(column, glyph(column, row) + " " + at_cell(row, column) +
                                           "; rows 6-24 of a frame must be blank (spaces), the article goes there");
        }
    }
}

Issue load_issue(std::string_view manifest_text, const std::string& manifest_file, const FileReader& read) {
    Issue issue;
    issue.manifest = parse_manifest(manifest_text, manifest_file, issue.errors);
    // Keeps parsed files by normalised path, so two entries can use the same file at the cost of
    // one read.
    std::map<std::string, ParsedScreen> parsed_files;
    for (const ManifestScreen& entry : issue.manifest.screens) {
        auto cached = parsed_files.find(entry.path);
        Diagnostics screen_errors;
        if (cached == parsed_files.end()) {
            std::optional<std::string> text = read(entry.path);
            if (!text) {
                issue.errors.push_back(
                    {manifest_file, entry.line, entry.file_column,
                     "screen file \"" + entry.file + "\" is missing or cannot be read (" + entry.path + ")"});
                // An empty screen keeps issue.screens in step with manifest.screens. Without it
                // each later entry would be paired with the wrong picture in generate_sources.
                issue.screens.emplace_back();
                continue;
            }
            cached = parsed_files.emplace(entry.path, parse_screen(*text, entry.path)).first;
            // Form errors belong to the file and are taken over once, at its first use. The rules
            // depend on the entry's kind and labels, so they are checked for each entry.
            screen_errors = cached->second.errors;
        }
        check_screen(cached->second, entry, screen_errors);
        // Mixes form errors and rule errors into reading order. This is done per file, so the
        // files themselves stay in manifest order.
        std::stable_sort(screen_errors.begin(), screen_errors.end(), [](const Diagnostic& a, const Diagnostic& b) {
            return std::pair(a.line, a.column) < std::pair(b.line, b.column);
        });
        issue.errors.insert(issue.errors.end(), screen_errors.begin(), screen_errors.end());
        // Copies, because the cached screen may serve another entry.
        issue.screens.push_back(cached->second.screen);
    }
    return issue;
}

// ---------------------------------------------------------------- generated sources

namespace {

// A C++ string literal holding `bytes` exactly: printable ASCII as itself,
// everything else as a three-digit octal escape, which cannot run into the
// next character the way a hex escape can.
std::string string_literal(std::string_view bytes) {
    std::string out = "\"";
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        // Quote and backslash are printable but would end or alter the literal, so they are
        // escaped as well: the quote becomes \042.
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out.push_back(c);
        } else {
            char escape[8];
            // Exactly three digits, the most an octal escape can take. Byte 0x81 before the digit
            // 1 gives \2011, which reads as \201 and then 1.
            std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(byte));
            out += escape;
        }
    }
    return out + "\"";
}

}  // namespace

std::string generator_options_problem(const GeneratorOptions& options) {
    std::string_view rest = options.name_space;
    bool good_namespace = !rest.empty();
    // Tests one name between "::" at a time. "a::b" gives "a", then "b" and the end; "a::" leaves
    // an empty last part and is refused. A single ':' fails as a character.
    while (good_namespace) {
        std::size_t separator = rest.find("::");
        std::string_view part = rest.substr(0, separator);
        good_namespace = !part.empty() && !(part.front() >= '0' && part.front() <= '9') &&
                         std::all_of(part.begin(), part.end(), [](char c) {
                             return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                    c == '_';
                         });
        if (separator == std::string_view::npos) break;
        rest.remove_prefix(separator + 2);
    }
    if (!good_namespace) return "namespace \"" + options.name_space + "\" is not a C++ namespace name";
    const std::string& header = options.header_name;
    // More than four characters means that something stands before ".hpp". Slashes, quotes and
    // blanks are refused because the name goes into an #include line and names the source file
    // too.
    if (header.size() <= 4 || !header.ends_with(".hpp") || header.find_first_of("/\\\" ") != std::string::npos)
        return "header name \"" + header + "\" must be a file name ending in .hpp";
    return {};
}

std::string source_name(const GeneratorOptions& options) {
    // Cuts four characters without looking, so the options must have passed
    // generator_options_problem: "art.hpp" gives "art.cpp".
    return options.header_name.substr(0, options.header_name.size() - 4) + ".cpp";
}

GeneratedSources generate_sources(const Issue& issue, const GeneratorOptions& options) {
    // Only the file name, so the generated text does not change with the folder the manifest is
    // addressed by.
    std::string origin = std::filesystem::path(issue.manifest.file).filename().string();
    GeneratedSources generated;
    std::string& header = generated.header;
    header += "// Generated by screen_tool from " + origin + "; edit the .screen files and the manifest instead.\n";
    header += "#pragma once\n\n#include <array>\n#include <string_view>\n\n#include \"console/console.hpp\"\n\n";
    header += "namespace " + options.name_space + " {\n\n";
    header += "// A menu label as the reader writes it at column 61 of `row`; `text` in CP437 bytes.\n";
    header += "struct MenuLabel {\n    int row;\n    std::string_view text;\n};\n\n";
    // `extern` is needed: a const variable at namespace scope is otherwise local to its source
    // file. The generated source includes this header, and that gives its definitions external
    // linkage.
    for (const ManifestScreen& entry : issue.manifest.screens)
        header += "extern const console::ScreenImage " + entry.name + ";\n";
    header += "\n";
    for (const ManifestScreen& entry : issue.manifest.screens)
        if (entry.kind == ScreenKind::menu)
            header += "extern const std::array<MenuLabel, " + std::to_string(entry.labels.size()) + "> " + entry.name +
                      "_labels;\n";
    header += "\n}  // namespace " + options.name_space + "\n";

    std::string& source = generated.source;
    source += "// Generated by screen_tool from " + origin + "; edit the .screen files and the manifest instead.\n";
    source += "#include \"" + options.header_name + "\"\n\nnamespace " + options.name_space + " {\n";
    // By index, as the picture for entry i is issue.screens[i]; both lists must have the same
    // length.
    for (std::size_t i = 0; i < issue.manifest.screens.size(); ++i) {
        const ManifestScreen& entry = issue.manifest.screens[i];
        const Screen& screen = issue.screens[i];
        // Three braces open here, for the image, for its array and for the elements in it, and the
        // "}}};" below closes them.
        source += "\nconstinit const console::ScreenImage " + entry.name + " = {" +
                  std::to_string(console::SCREEN_COLUMNS) + ", " + std::to_string(console::SCREEN_ROWS) + ", " +
                  std::to_string(console::SCREEN_BYTES) + ", {{\n";
        // One generated line per screen row, in the row-major order of the cells. Numbers are used
        // instead of characters, so no escaping is needed.
        for (int row = 1; row <= ROWS; ++row) {
            for (int column = 1; column <= COLUMNS; ++column) {
                const console::Cell& cell = screen.cells[cell_index(column, row)];
                source += "{" + std::to_string(cell.character) + "," + std::to_string(cell.attribute) + "},";
            }
            source += "\n";
        }
        source += "}}};\n";
    }
    for (const ManifestScreen& entry : issue.manifest.screens) {
        if (entry.kind != ScreenKind::menu) continue;
        source += "\nconstinit const std::array<MenuLabel, " + std::to_string(entry.labels.size()) + "> " + entry.name +
                  "_labels = {{\n";
        // The length is written out beside the literal, so the view does not depend on a search
        // for the terminator. It counts CP437 bytes, not the characters of the escaped literal.
        for (const ManifestLabel& label : entry.labels)
            source += "    {" + std::to_string(label.row) + ", std::string_view(" + string_literal(label.text) + ", " +
                      std::to_string(label.text.size()) + ")},\n";
        source += "}};\n";
    }
    source += "\n}  // namespace " + options.name_space + "\n";
    return generated;
}

std::string make_dependency_rule(const std::vector<std::string>& targets,
                                 const std::vector<std::string>& prerequisites) {
    auto escaped = [](const std::string& path) {
        std::string out;
        for (char c : path) {
            if (c == '$')
                out += "$$";
            else if (c == ' ' || c == '#' || c == '\t')
                out += std::string("\\") + c;
            else
                out += c;
        }
        return out;
    };
    std::string rule;
    for (const std::string& target : targets) rule += (rule.empty() ? "" : " ") + escaped(target);
    rule += ":";
    // Each prerequisite goes on its own continued line. With none the rule is just the targets and
    // a colon.
    for (const std::string& prerequisite : prerequisites) rule += " \\\n  " + escaped(prerequisite);
    return rule + "\n";
}

// ---------------------------------------------------------------- files

std::optional<std::string> read_text_file(const std::string& path) {
    // Binary mode keeps every byte as it is. read_binary_file depends on that, and split_lines
    // deals with "\r\n" itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream contents;
    // An empty file gives an empty string, which callers can tell from nullopt.
    contents << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return contents.str();
}

std::optional<std::vector<std::uint8_t>> read_binary_file(const std::string& path) {
    std::optional<std::string> text = read_text_file(path);
    if (!text) return std::nullopt;
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

bool write_file(const std::string& path, std::string_view contents) {
    // The contents go to a neighbour of the target first. The target changes only by the final
    // rename, so a failed write leaves the previous file as it was.
    std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        // Closed before the test, because buffered data may reach the disk only now and the
        // failure would otherwise go unnoticed. The file is thus closed before the rename as well.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary);
            return false;
        }
    }
    std::error_code error;
    // Takes an error_code so that a failure comes back as false, like the others, and not as an
    // exception.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace screen_format
