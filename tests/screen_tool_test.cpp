// Tests of the screen asset tool: .BIN <-> .screen round trips, the rules the
// build enforces on each screen and on the manifest, the generated C++, and
// the command-line tool itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "console/console.hpp"
#include "fixture_assets.hpp"  // generated from tests/fixtures/screens/issue.txt
#include "tools/screen_format.hpp"

using namespace screen_format;
using Bytes = std::vector<std::uint8_t>;

namespace {

// ---------------------------------------------------------------- helpers

std::string diagnostics_text(const Diagnostics& errors) {
    // Joins the diagnostics in their given order, one per line, and gives "" for an empty list.
    // Tests compare this text with the wanted text instead of counting errors, so a failing
    // expectation prints the unexpected messages themselves.
    std::string text;
    for (const Diagnostic& error : errors) text += format_diagnostic(error) + "\n";
    return text;
}

// Turns the 1-based column and row used throughout the tests and in the messages into a 0-based
// index, row after row: column 61 of row 5 is 4 * 80 + 60 = 380. The range is not checked; column
// 81 would land on column 1 of the next row.
std::size_t index_of(int column, int row) { return static_cast<std::size_t>((row - 1) * 80 + column - 1); }

// 4000 cell bytes in which every character byte and every attribute byte
// occurs, blink bit and codes 0-31 and 255 included.
Bytes every_byte_cells() {
    // The character is the cell number modulo 256. The attribute steps by 37, which is odd and so
    // shares no factor with 256, and therefore runs through all 256 values in the first 256 cells.
    Bytes cells;
    for (int i = 0; i < console::SCREEN_CELLS; ++i) {
        cells.push_back(static_cast<std::uint8_t>(i % 256));
        // The i / 256 term shifts the pairing on each pass through the characters: character 0 has
        // attribute 0 in cell 0 but attribute 1 in cell 256. A converter that mixed up the two
        // bytes of a cell, or their cells, would thus be noticed.
        cells.push_back(static_cast<std::uint8_t>((i * 37 + i / 256) % 256));
    }
    return cells;
}

// A SAUCE record laid out field by field, as the tool is to write it.
Bytes sauce_record(std::string_view title, std::string_view author, std::string_view group, std::string_view date,
                   std::uint8_t comment_lines = 0) {
    // The fields add up to 128 bytes: 7 + 35 + 20 + 20 + 8 = 90 for the texts, then 4 size bytes,
    // the type at offset 94, half the column count at 95, 8 bytes, the comment count at 104, the
    // flags and 22 zero bytes. Tests patch the record by these offsets, so moving a field here
    // means changing them too.
    Bytes record;
    // Writes a field of exactly `size` bytes: a shorter value is filled up with blanks, a longer
    // one is cut without notice. Fixed widths are what keep the later fields at their offsets.
    auto put = [&](std::string_view value, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            record.push_back(i < value.size() ? static_cast<std::uint8_t>(value[i]) : ' ');
    };
    put("SAUCE00", 7);
    put(title, 35);
    put(author, 20);
    put(group, 20);
    put(date, 8);
    for (int byte : {0xA0, 0x0F, 0x00, 0x00}) record.push_back(static_cast<std::uint8_t>(byte));  // 4000, little-endian
    record.push_back(5);                                                                          // binary text
    record.push_back(40);                                                                         // 80 columns / 2
    for (int i = 0; i < 8; ++i) record.push_back(0);                                              // TInfo1-4
    record.push_back(comment_lines);
    record.push_back(0);  // flags
    for (int i = 0; i < 22; ++i) record.push_back(0);
    return record;
}

// Copies the parts one after another, which lets a test spell out a .BIN file in the order it has
// on disk: cells, end-of-file byte, comment block, record.
Bytes concatenate(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A one-byte vector rather than a plain byte, so that it can be passed to concatenate. The braces
// matter: in parentheses 0x1A would be a length and give 26 zero bytes.
const Bytes END_OF_FILE_BYTE{0x1A};

// Moves from the first byte of a UTF-8 character to the first byte of the next, skipping
// continuation bytes, which have the bit pattern 10xxxxxx. From the start of a three-byte ▒ it
// advances by 3, from an ASCII letter by 1. `at` must lie inside the text, since one byte is
// stepped over before the first check.
std::size_t next_code_point(const std::string& text, std::size_t at) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

std::size_t line_start(const std::string& text, int line) {
    std::size_t at = 0;
    for (int i = 1; i < line; ++i) at = text.find('\n', at) + 1;
    return at;
}

// `text` with the character at `column` of `line` (both 1-based) replaced by
// `replacement`; an empty replacement deletes it.
std::string replace_cell(const std::string& text, int line, int column, const std::string& replacement) {
    // Columns are counted in characters, as in the tool's messages, not in bytes: column 10 of a
    // row of ▒ begins 27 bytes into its line. Replacing one character by one keeps the columns
    // after it in place, while a deletion moves them, including a text row's closing '|', one to
    // the left.
    std::size_t at = line_start(text, line);
    for (int i = 1; i < column; ++i) at = next_code_point(text, at);
    return text.substr(0, at) + replacement + text.substr(next_code_point(text, at));
}

std::string insert_before_cell(const std::string& text, int line, int column, const std::string& insertion) {
    // Makes the line longer by the insertion and moves everything from `column` on to the right. A
    // case that wants to keep a row at 80 cells has to delete a cell afterwards.
    std::size_t at = line_start(text, line);
    for (int i = 1; i < column; ++i) at = next_code_point(text, at);
    return text.substr(0, at) + insertion + text.substr(at);
}

std::string remove_line(const std::string& text, int line) {
    // Takes the newline out together with the line, so all later lines move up by one. Callers
    // that remove several lines therefore go from the highest number down, which leaves the
    // remaining numbers valid.
    std::size_t start = line_start(text, line);
    return text.substr(0, start) + text.substr(text.find('\n', start) + 1);
}

std::string insert_line(const std::string& text, int before_line, const std::string& line) {
    // The new line takes the number `before_line` and the old one moves down. Together with
    // remove_line on the same number this swaps a whole header line without shifting the blocks
    // below it.
    std::size_t start = line_start(text, before_line);
    return text.substr(0, start) + line + "\n" + text.substr(start);
}

std::string line_of(const std::string& text, int line) {
    // The line without its newline. If the text ends without one, find gives npos and the very
    // large count is cut by substr at the end of the text.
    std::size_t start = line_start(text, line);
    return text.substr(start, text.find('\n', start) - start);
}

// The screen every rule case starts from. It keeps the rules of every kind:
// rows 1-5 and 25 are art (▒, cyan on blue); at column 61 of row 5 stands the
// label " Game Reviews" in white on black, its leading blank in grey, and the
// rest of row 5 is blank on black; rows 6-24 are spaces, grey on blue.
//
// Its text has four header lines, so the blocks sit at fixed lines:
constexpr int TEXT_LINE = 5;         // "text:"; text row r is line 5 + r
constexpr int FOREGROUND_LINE = 31;  // "foreground:"; row r is line 31 + r
constexpr int BACKGROUND_LINE = 57;  // "background:"; row r is line 57 + r
constexpr int LAST_LINE = 82;
// 13 characters, which fill columns 61 to 73 of the label row; columns 74 to 80 are the blank rest
// that the rules for menus look at. The same text is written out in the manifest and in the
// expected messages, so a change here has to be made there as well.
constexpr std::string_view LABEL = " Game Reviews";
constexpr int LABEL_ROW = 5;

int text_row(int row) { return TEXT_LINE + row; }
int foreground_row(int row) { return FOREGROUND_LINE + row; }
int background_row(int row) { return BACKGROUND_LINE + row; }

ScreenArt base_screen() {
    ScreenArt screen;
    screen.header = {"Bad screen", "cn!", "Quiet Ember Visions", "19931105"};
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            console::Cell& cell = screen.cells[index_of(column, row)];
            // Rows 6 to 24 are left as spaces because a frame must keep them free for the article.
            // The art around them shows that characters elsewhere are accepted in all three kinds.
            bool art = row <= 5 || row == 25;
            cell = art ? console::Cell{0xB1, console::make_attribute(3, 1)}
                       : console::Cell{' ', console::make_attribute(7, 1)};
            // Comes after the general fill and overwrites it for the last 20 columns of the label
            // row, so the art in that row ends at column 60.
            if (row == LABEL_ROW && column >= 61) {
                std::size_t offset = static_cast<std::size_t>(column - 61);
                char character = offset < LABEL.size() ? LABEL[offset] : ' ';
                // Blanks get grey 7 and letters white 15. This covers the leading blank, the one
                // between the two words and the fill up to column 80. The rules ask for white only
                // where a glyph shows, and grey blanks in the base screen test that along the way.
                int foreground = character == ' ' ? 7 : 15;
                cell = {static_cast<std::uint8_t>(character), console::make_attribute(foreground, 0)};
            }
        }
    }
    return screen;
}

// Goes through the tool's own writer, so the rule cases break text in exactly the layout the tool
// produces and not in a hand-written imitation of it.
std::string base_text() { return write_screen(base_screen()); }

// The manifest for one screen "bad" of `kind` in art/bad.screen; a menu gets
// the base screen's label.
std::string manifest_for(ScreenKind kind) {
    // A menu needs its label line because a menu without labels is itself an error. A page and a
    // frame take none, since a label for any screen but a menu is refused. The label opens nothing
    // here, as it has no target.
    switch (kind) {
    case ScreenKind::menu: return "menu bad bad.screen\nlabel bad 5 \" Game Reviews\"\n";
    case ScreenKind::page: return "page bad bad.screen\n";
    case ScreenKind::frame: return "frame bad bad.screen\n";
    }
    // Reached by none of the three kinds above; it gives the function a value on the path after
    // the switch.
    return {};
}

Issue load_in_memory(const std::string& manifest, const std::map<std::string, std::string>& files) {
    // The manifest is said to lie at art/issue.txt, so a file it calls bad.screen is asked for as
    // art/bad.screen. The keys of `files` need that folder in front. A path not in the map yields
    // nullopt, which stands for a missing or unreadable file, and no test that uses this touches
    // the disk.
    return load_issue(manifest, "art/issue.txt", [&](const std::string& path) -> std::optional<std::string> {
        auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return found->second;
    });
}

Issue check_text(ScreenKind kind, const std::string& text) {
    return load_in_memory(manifest_for(kind), {{"art/bad.screen", text}});
}

// ---------------------------------------------------------------- the base screen

TEST(BaseScreen, SitsAtTheLinesTheRuleCasesAssume) {
    // Guards the line constants. If the writer's layout changes, this test names the cause, where
    // otherwise many rule cases would fail with shifted positions.
    std::string text = base_text();
    EXPECT_EQ(line_of(text, TEXT_LINE), "text:");
    EXPECT_EQ(line_of(text, FOREGROUND_LINE), "foreground:");
    EXPECT_EQ(line_of(text, BACKGROUND_LINE), "background:");
    // The first 60 cells are ▒ at 3 bytes apiece, so the label begins at byte 180. After it come 7
    // blanks up to column 80 and the '|' that closes a text row.
    EXPECT_EQ(line_of(text, text_row(LABEL_ROW)).substr(60 * 3), " Game Reviews       |");  // ▒ is 3 bytes
    EXPECT_EQ(text.find('\n', line_start(text, LAST_LINE)), text.size() - 1);
}

// The base screen has to pass as all three kinds; only then can an error in a rule case be put
// down to the one change that case makes.
TEST(BaseScreen, KeepsTheRulesOfEveryKind) {
    for (ScreenKind kind : {ScreenKind::menu, ScreenKind::page, ScreenKind::frame}) {
        Issue issue = check_text(kind, base_text());
        EXPECT_EQ(diagnostics_text(issue.errors), "") << "kind " << static_cast<int>(kind);
        // An ASSERT, because the next line reads screens[0] and must not run on an empty list.
        ASSERT_EQ(issue.manifest.screens.size(), 1U);
        EXPECT_EQ(issue.manifest.screens[0].art, base_screen());
    }
}

// ---------------------------------------------------------------- round trips

struct BinCase {
    // One .BIN file with what reading it should give and what writing it back should give. The
    // same cases drive the library test and the test of the command-line tool, so a new case
    // covers both.
    const char* what;
    Bytes input;
    Bytes output;  // what to-bin writes after from-bin
    Header header;
    // Zero by default, so that just the case with a comment block has to give a number.
    int dropped_comment_lines = 0;
};

// A .BIN that carries the tool's own SAUCE record comes back byte for byte;
// any other keeps its 4000 cell bytes exactly and gets that SAUCE record.
std::vector<BinCase> bin_cases() {
    const Bytes cells = every_byte_cells();
    // The title is held in code page 437 bytes, not UTF-8. Its leading blank must survive the
    // trip, so a reader may trim a field at its end but not at its start.
    const std::string title = " Ember \xB2 Night";  // a leading blank, and ▓ in CP437
    const Bytes ours = concatenate({cells, END_OF_FILE_BYTE, sauce_record(title, "Cinder", "QEV", "19931105")});
    // The file the tool writes when it has no title, author, group or date. It is also the
    // expected result for inputs without a SAUCE record, because writing always adds one.
    const Bytes ours_empty = concatenate({cells, END_OF_FILE_BYTE, sauce_record("", "", "", "")});
    Bytes comments = {'C', 'O', 'M', 'N', 'T'};
    // A comment block is its 5-byte mark and 64 bytes per line: 5 + 2 * 64 = 133 bytes. It stands
    // between the end-of-file byte and the record, and the record's comment count of 2 tells the
    // reader how far back the block reaches.
    comments.resize(5 + 2 * 64, 'c');
    // The explicit length of 9 keeps the NUL and the text after it in the view; built from the
    // literal alone it would stop after "Neon". The reader has to end the title at the NUL, and it
    // has to drop the four-digit date, since the expected header leaves both the rest and the date
    // out.
    Bytes foreign = sauce_record(std::string_view("Neon\0junk", 9), "", "", "1993");
    // The author field starts at 7 + 35 = 42 and is 20 bytes long, hence the range 42 to 62.
    // Filled with NULs it must read as empty, just like a field of blanks.
    std::fill(foreign.begin() + 42, foreign.begin() + 62, 0);  // an author field padded with NULs
    return {
        {"our SAUCE with every field", ours, ours, {title, "Cinder", "QEV", "19931105"}},
        {"our SAUCE with empty fields", ours_empty, ours_empty, {}},
        {"no SAUCE", cells, ours_empty, {}},
        {"no SAUCE but an end-of-file byte", concatenate({cells, END_OF_FILE_BYTE}), ours_empty, {}},
        {"SAUCE without an end-of-file byte",
         concatenate({cells, sauce_record("Night", "cn!", "QEV", "19940101")}),
         concatenate({cells, END_OF_FILE_BYTE, sauce_record("Night", "cn!", "QEV", "19940101")}),
         {"Night", "cn!", "QEV", "19940101"}},
        {"SAUCE with two comment lines",
         concatenate({cells, END_OF_FILE_BYTE, comments, sauce_record("Night", "", "", "", 2)}),
         concatenate({cells, END_OF_FILE_BYTE, sauce_record("Night", "", "", "")}),
         {"Night", "", "", ""},
         2},
        {"SAUCE with NUL padding and a short date",
         concatenate({cells, END_OF_FILE_BYTE, foreign}),
         concatenate({cells, END_OF_FILE_BYTE, sauce_record("Neon", "", "", "")}),
         {"Neon", "", "", ""}},
    };
}

TEST(RoundTrip, BinThroughTextAndBack) {
    for (const BinCase& bin : bin_cases()) {
        SCOPED_TRACE(bin.what);
        BinReading reading = read_bin(bin.input);
        // Stops here if the file was refused, because all lines below use the value in
        // reading.art; the reader's reason is printed with the failure.
        ASSERT_TRUE(reading.art) << reading.error;
        EXPECT_EQ(reading.art->header, bin.header);
        EXPECT_EQ(reading.dropped_comment_lines, bin.dropped_comment_lines);
        // The trip goes through the text form and is checked twice: the parsed screen must equal
        // the one read, and its bytes must equal the expected file. A mistake in the text that the
        // writer and parser share would still show in the bytes.
        ParsedScreen parsed = parse_screen(write_screen(*reading.art), "art.screen");
        EXPECT_EQ(diagnostics_text(parsed.errors), "");
        EXPECT_EQ(parsed.art, *reading.art);
        EXPECT_EQ(write_bin(parsed.art), bin.output);
    }
}

TEST(RoundTrip, TextShowsTheSpecialBytesAsTheirGlyphs) {
    ScreenArt screen = base_screen();
    screen.cells[index_of(1, 1)] = {0, 0x07};
    screen.cells[index_of(2, 1)] = {255, 0x07};
    screen.cells[index_of(3, 1)] = {1, 0x8F};  // ☺, white on black, blinking
    screen.cells[index_of(4, 1)] = {127, 0xF0};
    std::string text = write_screen(screen);
    EXPECT_THAT(line_of(text, text_row(1)), testing::StartsWith("\u2400\u00A0\u263A\u2302\u2592"));
    // The low half of an attribute is the foreground digit and the high half the background digit.
    // 0x07, 0x07, 0x8F and 0xF0 give 7, 7, F, 0 here and 0, 0, 8, F in the background row; the
    // fifth digit is the untouched cyan on blue cell, 3 and 1. Digits 8 to F in the background
    // carry the blink bit.
    EXPECT_THAT(line_of(text, foreground_row(1)), testing::StartsWith("77F03"));
    EXPECT_THAT(line_of(text, background_row(1)), testing::StartsWith("008F1"));
}

TEST(RoundTrip, ReadsLowerCaseDigitsAndWindowsLineEnds) {
    // Foreground digit c stands for 12, and the background of row 2 stays 1, hence the attribute
    // expected below.
    std::string text = replace_cell(base_text(), foreground_row(2), 1, "c");
    std::string windows;
    // Puts a carriage return before each newline. It must be taken as part of the line end;
    // counted as a cell it would make all rows one too long.
    for (char c : text) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& variant : {text, windows}) {
        ParsedScreen parsed = parse_screen(variant, "art.screen");
        EXPECT_EQ(diagnostics_text(parsed.errors), "");
        EXPECT_EQ(parsed.art.cells[index_of(1, 2)].attribute, console::make_attribute(12, 1));
    }
}

TEST(RoundTrip, HeaderIsOptionalAndCommentsAreSkipped) {
    std::string text = base_text();
    for (int line = 4; line >= 1; --line) text = remove_line(text, line);
    text = "# drawn for the tests\n\n# two comments\n" + text;
    ParsedScreen parsed = parse_screen(text, "art.screen");
    EXPECT_EQ(diagnostics_text(parsed.errors), "");
    EXPECT_EQ(parsed.art.header, Header{});
    EXPECT_EQ(parsed.art.cells, base_screen().cells);
    EXPECT_EQ(parsed.text_line, 5);
}

struct BadBin {
    const char* what;
    Bytes input;
    const char* error;
};

TEST(RoundTrip, RefusesBinFilesThatAreNot80By25) {
    Bytes wide = sauce_record("", "", "", "");
    // Offset 95 holds half the number of columns, so 80 there means 160. The cell bytes are still
    // exactly 4000, which leaves the record as the only reason to refuse the file.
    wide[95] = 80;  // 160 columns
    Bytes cells = every_byte_cells();
    // The sizes in the messages count the bytes taken as cells. With 7 bytes of junk in front of
    // the record that is 4000 + 7 = 4007, while the 128 bytes of the record are left out.
    const BadBin cases[] = {
        {"one byte short", Bytes(cells.begin(), cells.end() - 1), "found 3999"},
        {"80x50", concatenate({cells, cells}), "found 8000"},
        {"junk before the SAUCE record", concatenate({cells, Bytes(7, 'x'), sauce_record("", "", "", "")}),
         "before the SAUCE record, found 4007"},
        {"a SAUCE record of 160 columns", concatenate({cells, END_OF_FILE_BYTE, wide}), "says 160 columns"},
    };
    for (const BadBin& bad : cases) {
        BinReading reading = read_bin(bad.input);
        EXPECT_FALSE(reading.art) << bad.what;
        // Compares a part of the message, enough to tell the reasons apart without fixing the full
        // wording; the tool's test for a short file checks one message in full.
        EXPECT_THAT(reading.error, testing::HasSubstr(bad.error)) << bad.what;
    }
}

// ---------------------------------------------------------------- the rules

struct RuleCase {
    // One way to break the base screen. `change` receives the good text and returns the broken
    // one, so a case shows just its difference from a screen that passes.
    const char* what;
    ScreenKind kind;
    std::function<std::string(const std::string&)> change;
    // Starts with line and column, so the place is checked together with the wording. Columns
    // count characters, as in replace_cell.
    std::string first_error;  // without the "art/bad.screen:" in front
    // Normally one: a change must not set off further errors. A case that really breaks two rules
    // has to say so.
    std::size_t error_count = 1;
};

std::vector<RuleCase> refused_cases() {
    using K = ScreenKind;
    const int label_line = text_row(LABEL_ROW);
    return {
        {"a text block of 24 rows", K::page, [](auto t) { return remove_line(t, text_row(25)); },
         "30:1: text block has 24 rows, expected 25"},
        {"a background block of 26 rows", K::page, [](auto t) { return t + std::string(80, '1') + "\n"; },
         "83:1: background block has 26 rows, expected 25"},
        {"no background block", K::page,
         [](auto t) {
             for (int line = LAST_LINE; line >= BACKGROUND_LINE; --line) t = remove_line(t, line);
             return t;
         },
         "57:1: no \"background:\" line"},
        {"a short text row", K::page, [](auto t) { return replace_cell(t, text_row(3), 40, ""); },
         "8:80: text row 3 has 79 cells, expected 80 and then '|'"},
        {"a text row without its '|'", K::page, [](auto t) { return replace_cell(t, text_row(3), 81, ""); },
         "8:81: text row 3 does not end with '|' in column 81"},
        {"a short foreground row", K::page, [](auto t) { return replace_cell(t, foreground_row(3), 80, ""); },
         "34:80: foreground row 3 has 79 digits, expected 80"},
        {"a glyph outside code page 437", K::page, [](auto t) { return replace_cell(t, text_row(2), 10, "€"); },
         "7:10: \"€\" (U+20AC) at row 2 column 10 is not in code page 437"},
        {"a raw control character", K::page, [](auto t) { return replace_cell(t, text_row(2), 10, "\t"); },
         "7:10: control character U+0009 at row 2 column 10; write the code page 437 glyph instead"},
        {"broken UTF-8", K::page, [](auto t) { return replace_cell(t, text_row(2), 10, "\xE2\x96"); },
         "7:10: a byte that is not UTF-8 at row 2 column 10"},
        {"code 1, written as its glyph", K::page, [](auto t) { return replace_cell(t, text_row(2), 10, "☺"); },
         "7:10: \"☺\" at row 2 column 10 is code 1; codes below 32 are not allowed in a screen"},
        {"code 0, written as ␀", K::menu, [](auto t) { return replace_cell(t, text_row(7), 80, "␀"); },
         "12:80: \"␀\" at row 7 column 80 is code 0; codes below 32 are not allowed in a screen"},
        {"a foreground digit that is not a colour", K::page,
         [](auto t) { return replace_cell(t, foreground_row(3), 7, "G"); },
         "34:7: \"G\" (U+0047) at row 3 column 7 is not a colour digit 0-F"},
        {"a background digit that is not a colour", K::page,
         [](auto t) { return replace_cell(t, background_row(3), 7, "x"); },
         "60:7: \"x\" (U+0078) at row 3 column 7 is not a colour digit 0-7"},
        {"the blink bit", K::frame, [](auto t) { return replace_cell(t, background_row(3), 7, "9"); },
         "60:7: background 9 at row 3 column 7 sets the blink bit; use 0-7"},
        {"three blinking cells in one row", K::page,
         [](auto t) {
             // Each replacement is one digit for one digit, so columns 9 and 11 stay where they
             // are. The three cells must give a single error at the first of them, with the others
             // as a count, so a wholly blinking row does not flood the output.
             for (int column : {7, 9, 11}) t = replace_cell(t, background_row(3), column, "8");
             return t;
         },
         "60:7: background 8 at row 3 column 7 sets the blink bit; use 0-7 (and 2 more in this row)"},
        {"a label one column to the right", K::menu,
         [](auto t) {
             // The blank inserted at column 61 pushes the label to columns 62 to 74 and the '|' to
             // column 82. Deleting the blank now in column 81 brings the row back to 80 cells, so
             // the row length is right and the label's place is what gets reported. The colour
             // rows are not moved along. Two errors are expected, of which the first is compared.
             return replace_cell(insert_before_cell(t, text_row(LABEL_ROW), 61, " "), text_row(LABEL_ROW), 81, "");
         },
         std::to_string(label_line) +
             ":61: label \" Game Reviews\" expected at row 5 column 61, found \"  Game Reviews\"",
         2},
        {"a wrong label text", K::menu, [](auto t) { return replace_cell(t, text_row(LABEL_ROW), 67, "r"); },
         "10:61: label \" Game Reviews\" expected at row 5 column 61, found \" Game reviews\""},
        {"a label in yellow", K::menu, [](auto t) { return replace_cell(t, foreground_row(LABEL_ROW), 63, "E"); },
         "36:63: label \" Game Reviews\": foreground E at row 5 column 63, expected F (white)"},
        {"a label on blue", K::menu, [](auto t) { return replace_cell(t, background_row(LABEL_ROW), 61, "1"); },
         "62:61: label \" Game Reviews\": background 1 at row 5 column 61, expected 0 (black)"},
        {"a character right of the label", K::menu,
         [](auto t) { return replace_cell(t, text_row(LABEL_ROW), 78, "."); },
         "10:78: \".\" at row 5 column 78 right of label \" Game Reviews\"; the row must be blank up to column 80"},
        {"a no-break space right of the label", K::menu,
         [](auto t) { return replace_cell(t, text_row(LABEL_ROW), 74, "\u00A0"); },
         "10:74: \"\u00A0\" at row 5 column 74 right of label \" Game Reviews\"; the row must be blank up to column "
         "80"},
        {"a coloured background right of the label", K::menu,
         [](auto t) { return replace_cell(t, background_row(LABEL_ROW), 80, "4"); },
         "62:80: background 4 at row 5 column 80 right of label \" Game Reviews\"; the row must be black up to column "
         "80"},
        {"a character in frame row 6", K::frame, [](auto t) { return replace_cell(t, text_row(6), 1, "x"); },
         "11:1: \"x\" at row 6 column 1; rows 6-24 of a frame must be blank (spaces), the article goes there"},
        {"a character in frame row 24", K::frame, [](auto t) { return replace_cell(t, text_row(24), 80, "░"); },
         "29:80: \"░\" at row 24 column 80; rows 6-24 of a frame must be blank (spaces), the article goes there"},
        {"a no-break space in a frame row", K::frame,
         [](auto t) { return replace_cell(t, text_row(12), 40, "\u00A0"); },
         "17:40: \"\u00A0\" at row 12 column 40; rows 6-24 of a frame must be blank (spaces), the article goes there"},
        {"a title of 36 characters", K::page,
         [](auto t) { return insert_line(remove_line(t, 1), 1, "title: " + std::string(36, 't')); },
         "1:43: title holds at most 35 characters"},
        {"a date of 7 digits", K::page, [](auto t) { return insert_line(remove_line(t, 4), 4, "date: 1993115"); },
         "4:7: date must be 8 digits, CCYYMMDD"},
        {"an unknown header line", K::page, [](auto t) { return insert_line(t, 1, "colour: red"); },
         "1:1: expected a header line (title:, author:, group:, date:), a '#' comment or \"text:\""},
    };
}

TEST(Rules, RefuseEachBrokenScreenAtItsPlace) {
    for (const RuleCase& rule : refused_cases()) {
        SCOPED_TRACE(rule.what);
        Issue issue = check_text(rule.kind, rule.change(base_text()));
        // The count is asserted before errors[0] is read, and the full list is printed if it
        // differs.
        ASSERT_EQ(issue.errors.size(), rule.error_count) << diagnostics_text(issue.errors);
        EXPECT_EQ(format_diagnostic(issue.errors[0]), "art/bad.screen:" + rule.first_error);
    }
}

// A change that looks like a breach but is outside the rules for that kind. These cases keep a
// rule from being made stricter by accident.
struct AllowedCase {
    const char* what;
    ScreenKind kind;
    std::function<std::string(const std::string&)> change;
};

TEST(Rules, KeepWhatTheyDoNotCover) {
    // Mostly the near neighbours of refused cases: the wrong letter that a menu refuses is fine on
    // a page, and foreground colours do not count where a blank shows none, such as column 61 of
    // the label or column 78 beyond it. Backgrounds of a frame's blank rows are free as well,
    // because the rule speaks of characters.
    const AllowedCase cases[] = {
        {"a page has no labels to keep", ScreenKind::page,
         [](auto t) { return replace_cell(t, text_row(LABEL_ROW), 67, "r"); }},
        {"a label's blank shows no foreground", ScreenKind::menu,
         [](auto t) { return replace_cell(t, foreground_row(LABEL_ROW), 61, "C"); }},
        {"a blank right of a label shows no foreground", ScreenKind::menu,
         [](auto t) { return replace_cell(t, foreground_row(LABEL_ROW), 78, "4"); }},
        {"a frame's blank rows may have any colour", ScreenKind::frame,
         [](auto t) { return replace_cell(t, background_row(12), 5, "6"); }},
        {"a menu's rows other than its labels' are free", ScreenKind::menu,
         [](auto t) { return replace_cell(t, text_row(LABEL_ROW + 1), 70, "x"); }},
        {"code 255 is above 31", ScreenKind::page, [](auto t) { return replace_cell(t, text_row(2), 3, "\u00A0"); }},
    };
    for (const AllowedCase& allowed : cases) {
        Issue issue = check_text(allowed.kind, allowed.change(base_text()));
        EXPECT_EQ(diagnostics_text(issue.errors), "") << allowed.what;
    }
}

TEST(Rules, ReportEveryErrorInPlaceOrder) {
    std::string text = base_text();
    text = replace_cell(text, background_row(3), 7, "9");
    text = replace_cell(text, text_row(LABEL_ROW), 67, "r");
    text = replace_cell(text, text_row(2), 10, "€");
    Issue issue = check_text(ScreenKind::menu, text);
    EXPECT_EQ(diagnostics_text(issue.errors),
              "art/bad.screen:7:10: \"€\" (U+20AC) at row 2 column 10 is not in code page 437\n"
              "art/bad.screen:10:61: label \" Game Reviews\" expected at row 5 column 61, found \" Game reviews\"\n"
              "art/bad.screen:60:7: background 9 at row 3 column 7 sets the blink bit; use 0-7\n");
}

TEST(Rules, ReportEveryScreenInManifestOrder) {
    std::string broken_page = replace_cell(base_text(), text_row(2), 10, "☺");
    std::string broken_frame = replace_cell(base_text(), text_row(8), 2, "x");
    // The manifest names second.screen first, while the map and the alphabet put first.screen
    // first. The line numbers, 13 before 7, rule out a sort by line across files too. Sorting by
    // place applies within one screen.
    Issue issue = load_in_memory("frame second second.screen\npage first first.screen\n",
                                 {{"art/first.screen", broken_page}, {"art/second.screen", broken_frame}});
    ASSERT_EQ(issue.errors.size(), 2U) << diagnostics_text(issue.errors);
    EXPECT_THAT(format_diagnostic(issue.errors[0]), testing::StartsWith("art/second.screen:13:2: "));
    EXPECT_THAT(format_diagnostic(issue.errors[1]), testing::StartsWith("art/first.screen:7:10: "));
}

TEST(Rules, ABrokenDigitIsNotReportedAgainAsAWrongColour) {
    // Both broken digits lie under the label, in columns 63 and 64, where a menu also asks for
    // white on black. A digit that could not be read has no colour to judge, so one mistake must
    // give one message.
    std::string text = replace_cell(base_text(), foreground_row(LABEL_ROW), 63, "Z");
    text = replace_cell(text, background_row(LABEL_ROW), 64, "?");
    Issue issue = check_text(ScreenKind::menu, text);
    EXPECT_EQ(diagnostics_text(issue.errors),
              "art/bad.screen:36:63: \"Z\" (U+005A) at row 5 column 63 is not a colour digit 0-F\n"
              "art/bad.screen:62:64: \"?\" (U+003F) at row 5 column 64 is not a colour digit 0-7\n");
}

// ---------------------------------------------------------------- the manifest

struct ManifestCase {
    // A manifest with one mistake and the one message it must give. The full error text is
    // compared, so a second complaint about the same line fails the case.
    const char* what;
    std::string manifest;
    std::string error;  // the only one, without "art/issue.txt:" in front
};

std::vector<ManifestCase> manifest_cases() {
    const std::string menu = "menu a bad.screen\nlabel a 5 \" Game Reviews\"\n";
    // Columns point at the word at fault, or just past the end if a word is missing: "page a" has
    // 6 characters, hence 1:7. In the 21-character label the quote is at column 11 and the first
    // letter at 12, so the letter too many is at 12 + 20 = 32. Many cases use one screen file
    // under several names, which is allowed.
    return {
        {"an unknown line", "page a bad.screen\npicture b bad.screen\n",
         "2:1: unknown line \"picture\"; expected menu, page, frame, label, article, date or a '#' comment"},
        {"a date of seven digits", "page a bad.screen\ndate 1993115\n",
         "2:6: date \"1993115\" is not a day from 1980 to 2107 written CCYYMMDD"},
        {"a day the month lacks", "date 19930229\npage a bad.screen\n",
         "1:6: date \"19930229\" is not a day from 1980 to 2107 written CCYYMMDD"},
        {"a year before DOS dates", "page a bad.screen\ndate 19791231\n",
         "2:6: date \"19791231\" is not a day from 1980 to 2107 written CCYYMMDD"},
        {"a date without its day", "page a bad.screen\ndate\n", "2:5: expected: date CCYYMMDD"},
        {"a second date", "date 19931105\npage a bad.screen\ndate 19931201\n",
         "3:1: the issue's date is already given on line 1"},
        {"a screen line without its file", "page a\n", "1:7: expected: page NAME FILE"},
        {"a screen line with more", "page a bad.screen extra\n", "1:19: expected: page NAME FILE"},
        {"a name used twice", "page a bad.screen\nframe a bad.screen\n",
         "2:7: screen name \"a\" is already used on line 1"},
        {"a name that is no identifier", "page Main-Menu bad.screen\n",
         "1:6: screen name \"Main-Menu\" must be lower-case letters, digits and '_', starting with a letter"},
        {"a name that is a keyword", "page int bad.screen\n", "1:6: screen name \"int\" is a C++ keyword"},
        {"a name that a menu's labels would take", "page a_labels bad.screen\n",
         "1:6: screen name \"a_labels\" ends in \"_labels\", which names a menu's labels"},
        {"a label line without its text", menu + "label a 6\n", "3:10: expected: label MENU ROW \"TEXT\" [TARGET]"},
        {"a label of an unknown screen", "page a bad.screen\nlabel b 5 \"x\"\n", "2:7: label for unknown screen \"b\""},
        {"a label of a page", "page a bad.screen\nlabel a 5 \" Game Reviews\"\n",
         "2:7: label for \"a\", which is a page screen, not a menu"},
        {"a label below row 25", menu + "label a 26 \"x\"\n", "3:9: label row \"26\" is not 1-25"},
        {"a label at row 0", menu + "label a 0 \"x\"\n", "3:9: label row \"0\" is not 1-25"},
        {"a label row that is no number", menu + "label a six \"x\"\n", "3:9: label row \"six\" is not 1-25"},
        {"a label of 21 characters", menu + "label a 6 \"abcdefghijklmnopqrstu\"\n",
         "3:32: label holds 21 characters, at most 20 fit"},
        {"a label outside code page 437", menu + "label a 6 \"5 €\"\n",
         "3:14: \"€\" (U+20AC) in the label is not in code page 437"},
        {"a label with code 1", menu + "label a 6 \"☺\"\n",
         "3:12: \"☺\" (U+263A) in the label is code 1; codes below 32 cannot be shown"},
        {"a label without quotes", menu + "label a 6 Credits\n", "3:11: label text must be in double quotes"},
        {"an empty label", menu + "label a 6 \"\"\n", "3:11: label text is empty"},
        {"two labels on one row", menu + "label a 5 \"Other\"\n",
         "3:7: menu \"a\" already has a label at row 5 (line 2)"},
        {"a menu without labels", "menu a bad.screen\n", "1:1: menu \"a\" has no labels"},
        {"a missing screen file", "page a missing.screen\n",
         "1:8: screen file \"missing.screen\" is missing or cannot be read (art/missing.screen)"},
        {"no screens at all", "# nothing yet\n", "1:1: the manifest names no screens"},
        {"a name that a sub-menu record would take", "page a_menu bad.screen\n",
         "1:6: screen name \"a_menu\" ends in \"_menu\", which names a menu's sub-menu record"},
        {"a name of the article tables", "page news_refs bad.screen\n",
         "1:6: screen name \"news_refs\" is taken by the generated article tables"},
        {"an unknown menu role", "menu a bad.screen games\nlabel a 5 \" Game Reviews\"\n",
         "1:19: menu role \"games\" is not reviews, news or ads (no role: the main menu)"},
        {"two main menus", menu + "menu b bad.screen\nlabel b 5 \" Game Reviews\"\n",
         "3:1: menu \"a\" (line 1) is already the main menu"},
        {"an unknown target", menu + "label a 6 \" Game Reviews\" nowhere\n",
         "3:27: label target \"nowhere\" is not a screen of the manifest"},
        {"a main-menu label that opens a frame",
         "frame f bad.screen\nmenu a bad.screen\nlabel a 5 \" Game Reviews\" f\n",
         "3:27: a label of the main menu \"a\" opens a page or a sub-menu (a menu with a role); \"f\" is a frame "
         "screen"},
        {"a main-menu label that opens the main menu", "menu a bad.screen\nlabel a 5 \" Game Reviews\" a\n",
         "2:27: a label of the main menu \"a\" opens a page or a sub-menu (a menu with a role); \"a\" is the main "
         "menu"},
        {"an ads label that opens a sub-menu",
         "menu a bad.screen ads\nmenu r bad.screen reviews\nlabel a 5 \" Game Reviews\" r\nlabel r 5 \" Game "
         "Reviews\"\n",
         "3:27: a label of the ads menu \"a\" opens a page (an advert); \"r\" is the reviews menu"},
        {"a reviews label that opens a page",
         "menu r bad.screen reviews\npage p bad.screen\nlabel r 5 \" Game Reviews\" p\n",
         "3:27: labels of the reviews menu \"r\" open articles: write an article line"},
        {"an article in an ads menu",
         "menu a bad.screen ads\nframe f bad.screen\narticle a 5 \" Game Reviews\" good.txt f\n",
         "3:9: an article belongs in a reviews or news menu, not in the ads menu \"a\""},
        {"an article in the main menu",
         "menu a bad.screen\nframe f bad.screen\narticle a 5 \" Game Reviews\" good.txt f\n",
         "3:9: an article belongs in a reviews or news menu, not in the main menu \"a\""},
        {"an article whose frame is a page",
         "menu r bad.screen news\npage p bad.screen\narticle r 5 \" Game Reviews\" good.txt p\n",
         "3:38: article frame \"p\" is a page screen, not a frame"},
        {"an article whose frame is unknown", "menu r bad.screen news\narticle r 5 \" Game Reviews\" good.txt q\n",
         "2:38: article frame \"q\" is not a screen of the manifest"},
        {"an article line without its frame", "menu r bad.screen news\narticle r 5 \" Game Reviews\" good.txt\n",
         "2:37: expected: article MENU ROW \"TEXT\" FILE FRAME"},
        {"a missing article file",
         "menu r bad.screen news\nframe f bad.screen\narticle r 5 \" Game Reviews\" gone.txt f\n",
         "3:29: article file \"gone.txt\" is missing or cannot be read (art/gone.txt)"},
    };
}

// An article of `count` lines "Line 1", "Line 2", ..., each ended by "\n".
std::string numbered_article(int count) {
    // The numbers in the lines let a test see which line ended up in which row. A count of 0 gives
    // an empty text.
    std::string text;
    for (int line = 1; line <= count; ++line) text += "Line " + std::to_string(line) + "\n";
    return text;
}

TEST(Manifest, RefusesEachBadLineAtItsPlace) {
    for (const ManifestCase& bad : manifest_cases()) {
        // The same two files serve all cases: a screen that passes as any kind and an article of
        // 19 lines, the shortest accepted. Some bad lines name a label for row 6, which the screen
        // does not carry, yet the manifest's own error must stay the only one.
        Issue issue =
            load_in_memory(bad.manifest, {{"art/bad.screen", base_text()}, {"art/good.txt", numbered_article(19)}});
        EXPECT_EQ(diagnostics_text(issue.errors), "art/issue.txt:" + bad.error + "\n") << bad.what;
    }
}

TEST(Manifest, ReadsScreensInOrderAndLabelsByRow) {
    Diagnostics errors;
    // Calls the parser alone, so none of the named files has to exist. The lines have extra blanks
    // between and after the words, and the labels are given out of order, for rows 8, 3 and 5.
    Manifest manifest = parse_manifest(
        "# comment\n\n"
        "menu  main   menus/main.screen\n"
        "frame review review.screen\n"
        "label main 8 \"Last\"\n"
        "label   main  3   \"Back\\slash \"q\"\"   \n"
        "label main 5 \" Café ▓\"\n",
        "art/issue.txt", errors);
    EXPECT_EQ(diagnostics_text(errors), "");
    ASSERT_EQ(manifest.screens.size(), 2U);
    const ManifestScreen& main = manifest.screens[0];
    EXPECT_EQ(main.kind, ScreenKind::menu);
    EXPECT_EQ(main.name, "main");
    EXPECT_EQ(main.path, "art/menus/main.screen");
    EXPECT_EQ(manifest.screens[1].kind, ScreenKind::frame);
    std::vector<std::pair<int, std::string>> labels;
    for (const ManifestLabel& label : main.labels) labels.emplace_back(label.row, label.text);
    // Labels must be sorted by row. In the text for row 3 the last quote on the line closes the
    // label, so the quotes inside need no escape and the backslash is an ordinary character. é and
    // ▓ are kept as the code page 437 bytes 82 and B2.
    EXPECT_EQ(labels,
              (std::vector<std::pair<int, std::string>>{{3, "Back\\slash \"q\""}, {5, " Caf\x82 \xB2"}, {8, "Last"}}));
}

TEST(Manifest, KeepsArticlesInManifestOrderWithWhatEachLabelOpens) {
    // A manifest that uses all the links at once: a main menu label opening a sub-menu, an advert
    // menu opening a page, and a news menu with an article. The article line also puts a label in
    // its menu, so the news menu needs no label line of its own.
    Issue issue = load_in_memory(
        "menu main bad.screen\n"
        "menu news bad.screen news\n"
        "menu ads bad.screen ads\n"
        "frame frame bad.screen\n"
        "page advert bad.screen\n"
        "label main 5 \" Game Reviews\" news\n"
        "label ads 5 \" Game Reviews\" advert\n"
        "article news 5 \" Game Reviews\" good.txt frame\n",
        {{"art/bad.screen", base_text()}, {"art/good.txt", numbered_article(19)}});
    ASSERT_EQ(diagnostics_text(issue.errors), "");
    const std::vector<ManifestScreen>& screens = issue.manifest.screens;
    EXPECT_EQ(screens[1].role, MenuRole::news);
    EXPECT_EQ(screens[2].role, MenuRole::ads);
    EXPECT_EQ(screens[0].labels[0].target, "news");
    EXPECT_EQ(screens[2].labels[0].target, "advert");
    ASSERT_EQ(issue.manifest.articles.size(), 1U);
    // An article's label refers to it by its index in manifest.articles, while the other labels
    // name their target screen.
    EXPECT_EQ(screens[1].labels[0].article, 0);
    EXPECT_EQ(issue.manifest.articles[0].path, "art/good.txt");
    // The text is held already laid out, 19 lines of 80 characters, and not as it was in the file.
    EXPECT_EQ(issue.manifest.articles[0].text.size(), 19U * 80);
}

// ---------------------------------------------------------------- articles

struct ArticleCase {
    const char* what;
    std::string text;
    std::string error;  // the only one, without "art/a.txt:" in front
};

// `numbered_article(19)` with line `line` replaced by `replacement`.
std::string article_with_line(int line, const std::string& replacement) {
    // Replaces the words but keeps the newline, since the tail is taken from the newline on. The
    // article thus still has 19 lines, and its length is never the error reported.
    std::string text = numbered_article(19);
    std::size_t start = line_start(text, line);
    return text.substr(0, start) + replacement + text.substr(text.find('\n', start));
}

TEST(Articles, RefuseEachBrokenArticleAtItsPlace) {
    const ArticleCase cases[] = {
        {"a line of 80 characters", article_with_line(3, std::string(80, 'x')),
         "3:80: line holds 80 characters, at most 79 fit after the marker's column"},
        {"a character code page 437 lacks", article_with_line(2, "5 €"), "2:3: \"€\" (U+20AC) is not in code page 437"},
        {"a tab", article_with_line(4, "a\tb"),
         "4:2: control character U+0009; an article holds no control characters or tabs"},
        {"an escape", article_with_line(5, "\x1B[1mbold"),
         "5:1: control character U+001B; an article holds no control characters or tabs"},
        {"a carriage return inside a line", article_with_line(6, "a\rb"),
         "6:2: control character U+000D; an article holds no control characters or tabs"},
        {"the glyph of code 1", article_with_line(7, "☺"),
         "7:1: \"☺\" (U+263A) is code 1; an article holds no control characters"},
        {"broken UTF-8", article_with_line(8, "ab\xC3"), "8:3: a byte that is not UTF-8"},
        {"18 lines", numbered_article(18), "19:1: the article has 18 lines; it needs at least 19, one window"},
        {"an empty file", "", "1:1: the article has 0 lines; it needs at least 19, one window"},
        {"44 lines", numbered_article(44), "44:1: the article has 44 lines; at most 43 fit the viewer"},
    };
    for (const ArticleCase& bad : cases) {
        Diagnostics errors;
        std::string laid_out = layout_article(bad.text, "art/a.txt", errors);
        EXPECT_EQ(diagnostics_text(errors), "art/a.txt:" + bad.error + "\n") << bad.what;
        // After an error the layout must be empty, so a caller cannot go on with half an article.
        EXPECT_EQ(laid_out, "") << bad.what;
    }
}

// A titled article of 19 lines: the title and the byline end in column 30,
// where the rule under them ends, and the text keeps inside it; `changes`
// replaces whole lines (1-based).
std::string titled_article(std::initializer_list<std::pair<int, std::string>> changes = {}) {
    // The title is 15 characters, followed by 6 blanks and a byline of 9, which makes 30. The rule
    // below has 30 line characters, and the filler text is 30 characters long too, so the
    // unchanged article touches the margin without crossing it.
    std::vector<std::string> lines = {"FOG BELL - DAMP" + std::string(6, ' ') + "by Marrow", std::string()};
    for (int i = 0; i < 30; ++i) lines[1] += "\u2500";
    lines.push_back("");
    while (lines.size() < 19) lines.push_back("The bell tolls for thirty cols");
    // Applied last, so a case can replace the title or the rule as well as the text. Line numbers
    // must be from 1 to 19.
    for (const auto& [line, text] : changes) lines[static_cast<std::size_t>(line - 1)] = text;
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(Articles, KeepEveryLineInsideTheRuleUnderTheTitle) {
    std::string rule_of_30;
    for (int i = 0; i < 30; ++i) rule_of_30 += "\u2500";
    // The rule's last column sets a margin for all lines, and the title line must end exactly on
    // it. Blanks at the end of a line do not count. The indented rule has 2 blanks and 28 line
    // characters, cut as 28 * 3 bytes, and so still ends in column 30. A longer rule further down
    // is judged by the first one, at column 31.
    const ArticleCase cases[] = {
        {"text and byline at the rule's end", titled_article(), ""},
        {"trailing blanks past the rule", titled_article({{7, "Short line" + std::string(40, ' ')}}), ""},
        {"a line one column past the rule", titled_article({{5, std::string(31, 'x')}}),
         "5:31: the line runs to column 31, past the rule under the title, which ends in column 30"},
        {"a byline one column short", titled_article({{1, "FOG BELL - DAMP" + std::string(6, ' ') + "by Marro"}}),
         "1:30: the byline ends in column 29; it must end in column 30, where the rule under the title ends"},
        {"a byline one column past", titled_article({{1, "FOG BELL - DAMP" + std::string(7, ' ') + "by Marrow"}}),
         "1:31: the line runs to column 31, past the rule under the title, which ends in column 30"},
        {"a blank title line", titled_article({{1, ""}}),
         "1:30: the title line above the rule is blank; it must end in column 30, where the rule under the title "
         "ends"},
        {"an indented rule is a rule", titled_article({{2, "  " + rule_of_30.substr(0, 28 * 3)}, {9, "x y z"}}), ""},
        {"a later rule does not move the margin", titled_article({{12, rule_of_30 + "\u2500"}}),
         "12:31: the line runs to column 31, past the rule under the title, which ends in column 30"},
        {"a line past the viewer is reported once", titled_article({{4, std::string(80, 'x')}}),
         "4:80: line holds 80 characters, at most 79 fit after the marker's column"},
    };
    for (const ArticleCase& test : cases) {
        Diagnostics errors;
        std::string laid_out = layout_article(test.text, "art/a.txt", errors);
        EXPECT_EQ(diagnostics_text(errors), test.error.empty() ? "" : "art/a.txt:" + test.error + "\n") << test.what;
        // The layout must be empty exactly when an error is expected, so the accepted cases also
        // prove that some text comes out.
        EXPECT_EQ(laid_out.empty(), !test.error.empty()) << test.what;
    }
}

TEST(Articles, LayOutEachLineAs80CharactersAfterTheMarkersBlank) {
    // A byte order mark, CR LF line ends, CP437 letters and a rule line.
    std::string text = "\xEF\xBB\xBFTin Lantern \u2500 café\r\n\r\n";
    for (int line = 3; line <= 19; ++line) text += std::string(line == 19 ? 79 : 1, 'x') + "\r\n";
    Diagnostics errors;
    std::string laid_out = layout_article(text, "art/a.txt", errors);
    ASSERT_EQ(diagnostics_text(errors), "");
    ASSERT_EQ(laid_out.size(), 19U * 80);
    // One blank for the marker's column and 18 characters of text make 19, and the rest is blank
    // up to 80. The byte order mark must leave no trace, and ─ and é become one byte apiece, C4
    // and 82, or the width would be wrong.
    EXPECT_EQ(laid_out.substr(0, 80), " Tin Lantern \xC4 caf\x82" + std::string(80 - 19, ' '));
    EXPECT_EQ(laid_out.substr(80, 80), std::string(80, ' '));
    // A line of 79 characters fills the row to its end; the column in front of it stays free for
    // the marker.
    EXPECT_EQ(laid_out.substr(18 * 80), " " + std::string(79, 'x'));

    // A final line end ends the last line; a line end after it adds an empty line.
    std::string unterminated = numbered_article(19);
    // Without its last newline the article must still count as 19 lines and lay out the same. One
    // newline more is a real empty line, hence 20 rows below.
    unterminated.pop_back();
    EXPECT_EQ(layout_article(unterminated, "a", errors), layout_article(numbered_article(19), "a", errors));
    EXPECT_EQ(layout_article(numbered_article(19) + "\n", "a", errors).size(), 20U * 80);
    EXPECT_EQ(diagnostics_text(errors), "");
}

// A menu screen, blank and black, with the labels "Article 3" to "Article 12"
// in rows 3-12.
std::string ten_label_screen() {
    // Needed by the test of the article store, where ten articles must pass all other rules. The
    // labels therefore stand at column 61 in white on black, with nothing but black blanks to
    // their right.
    ScreenArt art;
    for (console::Cell& cell : art.cells) cell = {' ', 0x07};
    for (int row = 3; row <= 12; ++row) {
        std::string label = "Article " + std::to_string(row);
        for (std::size_t i = 0; i < label.size(); ++i)
            art.cells[index_of(61 + static_cast<int>(i), row)] = {static_cast<std::uint8_t>(label[i]), 0x0F};
    }
    return write_screen(art);
}

TEST(Articles, AllTogetherFitThe16BitOffsets) {
    // Ten articles of 43 lines hold 34,400 characters; nine hold 30,960.
    std::string manifest = "menu reviews menu.screen reviews\nframe frame frame.screen\n";
    for (int row = 3; row <= 12; ++row)
        manifest +=
            "article reviews " + std::to_string(row) + " \"Article " + std::to_string(row) + "\" long.txt frame\n";
    Issue issue = load_in_memory(manifest, {{"art/menu.screen", ten_label_screen()},
                                            {"art/frame.screen", write_screen(ScreenArt{})},
                                            {"art/long.txt", numbered_article(43)}});
    EXPECT_EQ(diagnostics_text(issue.errors),
              "art/issue.txt:12:33: the articles up to this one hold 34400 characters; the article store holds at "
              "most 32767, the largest 16-bit offset\n");
}

TEST(Articles, FirstPageShowsTheWindowOnTheFrameWithTheMarker) {
    ScreenArt frame = base_screen();
    Diagnostics errors;
    // The marker's window row on the first page: 19 lines have one position
    // (row 19); 21 lines three (row 6); 38 lines twenty (row 0, drawn on row 1).
    for (auto [lines, marker_window_row] : {std::pair{19, 19}, std::pair{21, 6}, std::pair{38, 1}}) {
        SCOPED_TRACE(lines);
        ScreenArt page = article_first_page(frame, layout_article(numbered_article(lines), "a", errors));
        ASSERT_EQ(diagnostics_text(errors), "");
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                const console::Cell& cell = page.cells[index_of(column, row)];
                // Window rows 1 to 19 are screen rows 6 to 24. Outside them the frame must come
                // through unchanged, colours included.
                if (row < 6 || row > 24) {
                    EXPECT_TRUE(cell == frame.cells[index_of(column, row)]) << column << "," << row;
                } else if (column == 1 && row == 5 + marker_window_row) {
                    // The marker is code 219, a full block, in bright blue on black. It stands in
                    // column 1, which the layout leaves blank for it.
                    EXPECT_TRUE((cell == console::Cell{219, 0x09})) << row;
                } else {
                    std::string line = "Line " + std::to_string(row - 5);
                    std::size_t at = static_cast<std::size_t>(column - 2);
                    // For column 1 the subtraction above wraps around to a huge index; the test
                    // for column >= 2 comes first and keeps it from being used.
                    char wanted = column >= 2 && at < line.size() ? line[at] : ' ';
                    EXPECT_TRUE((cell == console::Cell{static_cast<std::uint8_t>(wanted), 0x07}))
                        << column << "," << row;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- generated sources

std::string fixture(const std::string& name) { return std::string(SCREEN_FIXTURES_DIR) + "/" + name; }

TEST(GeneratedSources, HoldTheFixtureScreensCellForCell) {
    // These images were compiled into the test from the fixture files at build time, while the
    // loop below reads the same files now. Comparing the two checks the generator's output as real
    // C++ and not just as text.
    const std::tuple<const char*, const console::ScreenImage*> screens[] = {
        {"menu.screen", &fixture_assets::fixture_menu_screen},
        {"page.screen", &fixture_assets::fixture_page_screen},
        {"frame.screen", &fixture_assets::fixture_frame_screen},
    };
    for (const auto& [file, image] : screens) {
        std::optional<std::string> text = read_text_file(fixture(file));
        ASSERT_TRUE(text) << file;
        ParsedScreen parsed = parse_screen(*text, file);
        ASSERT_EQ(diagnostics_text(parsed.errors), "");
        EXPECT_EQ(image->width, 80);
        EXPECT_EQ(image->height, 25);
        // The length is in bytes: 80 * 25 cells of two bytes.
        EXPECT_EQ(image->length, 4000);
        EXPECT_TRUE(image->cells == parsed.art.cells) << file;
    }
}

TEST(GeneratedSources, HoldTheLabelsInRowOrderAsCp437) {
    // Checked by the compiler, so the number of labels has to be part of the array's type and
    // known to code that uses the header.
    static_assert(fixture_assets::fixture_menu_screen_labels.size() == 2);
    EXPECT_EQ(fixture_assets::fixture_menu_screen_labels[0].row, 3);
    EXPECT_EQ(fixture_assets::fixture_menu_screen_labels[0].text, "Back\\slash \"q\"");
    EXPECT_EQ(fixture_assets::fixture_menu_screen_labels[1].row, 4);
    // The last "1" is a separate literal because a hex escape takes in all hex digits that follow
    // it: "\xB21" would be read as one number that is too large for a char.
    EXPECT_EQ(fixture_assets::fixture_menu_screen_labels[1].text,
              " Caf\x82 \xB2"
              "1");
}

TEST(GeneratedSources, SayWhatEachLabelOpens) {
    const auto& main = fixture_assets::fixture_menu_screen_labels;
    // `opens` says which of the pointers applies, and the ones that do not apply are null. Code
    // that uses a label has to look at `opens` first.
    EXPECT_EQ(main[0].opens, fixture_assets::Opens::page);
    EXPECT_EQ(main[0].page, &fixture_assets::fixture_page_screen);
    EXPECT_EQ(main[0].sub_menu, nullptr);
    EXPECT_EQ(main[1].opens, fixture_assets::Opens::sub_menu);
    EXPECT_EQ(main[1].sub_menu, &fixture_assets::fixture_reviews_screen_menu);
    EXPECT_EQ(main[1].page, nullptr);

    const fixture_assets::SubMenu& reviews = fixture_assets::fixture_reviews_screen_menu;
    EXPECT_EQ(reviews.role, fixture_assets::MenuRole::reviews);
    EXPECT_EQ(reviews.screen, &fixture_assets::fixture_reviews_screen);
    ASSERT_EQ(reviews.labels.size(), 2U);
    // Compares addresses: the sub-menu record refers to the menu's own label array and holds no
    // second copy.
    EXPECT_EQ(reviews.labels.data(), fixture_assets::fixture_reviews_screen_labels.data());
    EXPECT_EQ(fixture_assets::fixture_menu_screen_menu.role, fixture_assets::MenuRole::main);
    for (const fixture_assets::MenuLabel& label : reviews.labels) {
        EXPECT_EQ(label.opens, fixture_assets::Opens::article);
        // The reference tables are indexed by the label's row, so a label and a lookup by row
        // arrive at the same entry.
        EXPECT_EQ(label.article, &fixture_assets::review_refs[static_cast<std::size_t>(label.row)]);
    }
}

TEST(GeneratedSources, HoldTheArticlesInManifestOrderAndTheirPlacesByRow) {
    // The manifest lists the row-4 article (19 lines) before the row-3 one (21 lines).
    std::string store;
    // Manifest order, which here is not row order. The store is the articles' laid-out texts
    // joined in this order, with nothing between them.
    for (const char* file : {"lantern_review.txt", "harbour_review.txt"}) {
        Diagnostics errors;
        store += layout_article(*read_text_file(fixture(file)), file, errors);
        ASSERT_EQ(diagnostics_text(errors), "");
    }
    const auto& generated = fixture_assets::article_store;
    EXPECT_EQ(std::string(generated.begin(), generated.end()), store);
    auto ref = [](std::size_t row) {
        const fixture_assets::ArticleRef& entry = fixture_assets::review_refs[row];
        return std::tuple(entry.start, entry.length, entry.frame);
    };
    const console::ScreenImage* frame = &fixture_assets::fixture_frame_screen;
    // The first article starts at 0 and is 19 * 80 = 1520 long, so the next one starts at 1520 and
    // is 21 * 80 = 1680 long. Offsets follow the manifest while the index is the row; mixing them
    // up would swap the two articles.
    EXPECT_EQ(ref(4), std::tuple(0, 19 * 80, frame));
    EXPECT_EQ(ref(3), std::tuple(19 * 80, 21 * 80, frame));
    for (std::size_t row = 0; row < fixture_assets::review_refs.size(); ++row) {
        // Rows without an article hold zeros and a null frame, which is how an unused row can be
        // told apart. That includes entry 0, as rows count from 1. The fixture has no news
        // article, so the news table must exist with null frames throughout.
        if (row != 3 && row != 4) {
            EXPECT_EQ(ref(row), std::tuple(0, 0, nullptr)) << row;
        }
        EXPECT_EQ(fixture_assets::news_refs[row].frame, nullptr) << row;
    }
}

TEST(GeneratedSources, GiveAManifestOfPagesOnlyItsScreens) {
    Issue issue = load_in_memory("page form bad.screen\n", {{"art/bad.screen", base_text()}});
    ASSERT_EQ(diagnostics_text(issue.errors), "");
    GeneratedSources sources = generate_sources(issue, {"application", "form_assets.hpp"});
    EXPECT_THAT(sources.header, testing::HasSubstr("namespace application {"));
    EXPECT_THAT(sources.header, testing::HasSubstr("extern const console::ScreenImage form;"));
    // A manifest without menus or articles must not bring in the types and tables for them, so a
    // program that needs just one screen gets a header without them.
    for (const char* reader_part : {"MenuLabel", "article_store", "LABEL_COLUMN"})
        EXPECT_THAT(sources.header, testing::Not(testing::HasSubstr(reader_part)));
    EXPECT_THAT(sources.source, testing::StartsWith("// Generated by screen_tool from issue.txt"));
    EXPECT_THAT(sources.source, testing::HasSubstr("#include \"form_assets.hpp\""));
}

TEST(Depfile, EscapesWhatMakeWouldSplitOrExpand) {
    // In a makefile a blank separates names, # starts a comment and $ starts a variable. They are
    // written as a backslash and blank, a backslash and #, and $$, so make reads back the real
    // file names.
    EXPECT_EQ(make_dependency_rule({"out/a b.hpp"}, {"in/issue.txt", "in/$cost #1.screen"}),
              "out/a\\ b.hpp: \\\n  in/issue.txt \\\n  in/$$cost\\ \\#1.screen\n");
}

// ---------------------------------------------------------------- the command-line tool

struct ToolRun {
    // Stays -1 if the tool did not end by itself, for example because a signal killed it, so a
    // crash cannot be taken for one of its own exit codes.
    int status = -1;
    std::string errors;  // what the tool wrote to standard error
};

// Gives every test a folder of its own and runs the real program in it through the shell. Inputs,
// outputs and the captured error text all live in that folder, so tests can use short fixed file
// names.
class Tool : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process number keep tests apart that run at the same time. A
        // process number can come round again, so a leftover folder of the same name is cleared
        // before use.
        folder_ = std::filesystem::temp_directory_path() /
                  ("screen_tool_test_" + std::string(test->name()) + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    ToolRun run(const std::vector<std::string>& arguments) const {
        // Puts an argument in single quotes, where the shell changes nothing. A single quote
        // inside has to close the string, follow as an escaped quote and open it again: it's
        // becomes 'it'\''s'. Paths with blanks thus reach the tool as one argument.
        auto quote = [](const std::string& argument) {
            std::string quoted = "'";
            for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            return quoted + "'";
        };
        std::string command = quote(SCREEN_TOOL_PATH);
        for (const std::string& argument : arguments) command += " " + quote(argument);
        std::string error_file = path("stderr.txt");
        // Standard error goes to a file that the shell empties at each run, so `errors` holds the
        // messages of the latest call alone. Standard output is not captured.
        command += " 2>" + quote(error_file);
        ToolRun result;
        int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit code; the code has to be taken out of
        // it, and it has a meaning only if the program exited normally.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.errors = read_text_file(error_file).value_or("");
        return result;
    }

    void copy_fixtures() const {
        // All files the fixture manifest names, so that it resolves within the test's folder and a
        // test can spoil its own copy. A file added to the manifest has to be added here.
        // copy_file throws if the target exists, so a test calls this once.
        for (const char* name :
             {"issue.txt", "menu.screen", "page.screen", "frame.screen", "lantern_review.txt", "harbour_review.txt"})
            std::filesystem::copy_file(fixture(name), path(name));
    }

    std::filesystem::path folder_;
};

TEST_F(Tool, ConvertsBinFilesBothWaysByteForByte) {
    for (const BinCase& bin : bin_cases()) {
        SCOPED_TRACE(bin.what);
        // The same three names serve all cases. The exit codes are checked for both steps, so an
        // output left over from the case before cannot pass for a new one unnoticed.
        std::string input = path("in.bin"), text = path("art.screen"), output = path("out.bin");
        ASSERT_TRUE(write_file(input, std::string(bin.input.begin(), bin.input.end())));
        ToolRun from = run({"from-bin", input, text});
        EXPECT_EQ(from.status, 0) << from.errors;
        ToolRun to = run({"to-bin", text, output});
        EXPECT_EQ(to.status, 0) << to.errors;
        EXPECT_EQ(read_binary_file(output), bin.output);
    }
}

TEST_F(Tool, NotesTheSauceCommentsItDrops) {
    const std::vector<BinCase> cases = bin_cases();
    // Looks the case up by its number of comment lines and not by its position, so cases can be
    // added or moved in the list. The ASSERT below stops the test if there is no such case.
    auto with_comments =
        std::find_if(cases.begin(), cases.end(), [](const BinCase& bin) { return bin.dropped_comment_lines == 2; });
    ASSERT_NE(with_comments, cases.end());
    const BinCase& commented = *with_comments;
    ASSERT_TRUE(write_file(path("in.bin"), std::string(commented.input.begin(), commented.input.end())));
    ToolRun from = run({"from-bin", path("in.bin"), path("art.screen")});
    // Dropping comments is a note and not a failure: the exit code stays 0 although something is
    // written to standard error.
    EXPECT_EQ(from.status, 0);
    EXPECT_THAT(from.errors, testing::HasSubstr("2 SAUCE comment line(s) are not kept"));
}

TEST_F(Tool, RefusesBadInputsWithTheirReasons) {
    ASSERT_TRUE(write_file(path("short.bin"), std::string(3999, 'x')));
    ToolRun from = run({"from-bin", path("short.bin"), path("art.screen")});
    EXPECT_EQ(from.status, 1);
    EXPECT_EQ(from.errors,
              path("short.bin") +
                  ": expected 4000 bytes of cells (80 columns x 25 rows, character and attribute), found 3999\n");
    // A refused input must leave no output file, or a build could go on with it. The second half
    // of this test asks the same of to-bin.
    EXPECT_FALSE(std::filesystem::exists(path("art.screen")));

    ASSERT_TRUE(write_file(path("bad.screen"), replace_cell(base_text(), foreground_row(3), 7, "G")));
    ToolRun to = run({"to-bin", path("bad.screen"), path("out.bin")});
    EXPECT_EQ(to.status, 1);
    EXPECT_EQ(to.errors, path("bad.screen") + ":34:7: \"G\" (U+0047) at row 3 column 7 is not a colour digit 0-F\n");
    EXPECT_FALSE(std::filesystem::exists(path("out.bin")));
}

TEST_F(Tool, ToBinKeepsWhatTheRulesRefuse) {
    // Codes below 32 and blink are refused in the issue, not in conversion.
    std::string text = replace_cell(base_text(), text_row(1), 1, "☺");
    // Background digit F includes the blink bit, which an issue may not have. With the foreground
    // 3 of the art it makes attribute F3, and ☺ becomes code 1; both are found again in the first
    // two bytes below. Conversion needs a well-formed text, while the stricter rules belong to
    // checking an issue.
    text = replace_cell(text, background_row(1), 1, "F");
    ASSERT_TRUE(write_file(path("art.screen"), text));
    ToolRun to = run({"to-bin", path("art.screen"), path("out.bin")});
    EXPECT_EQ(to.status, 0) << to.errors;
    std::optional<Bytes> bytes = read_binary_file(path("out.bin"));
    ASSERT_TRUE(bytes);
    // The cells, the end-of-file byte and the SAUCE record of 128 bytes: 4129 in all.
    ASSERT_EQ(bytes->size(), 4000U + 1 + 128);
    EXPECT_EQ((*bytes)[0], 1);
    EXPECT_EQ((*bytes)[1], 0xF3);
}

TEST_F(Tool, ChecksAManifest) {
    copy_fixtures();
    ToolRun good = run({"check", path("issue.txt")});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.errors, "");

    std::string menu = *read_text_file(path("menu.screen"));
    // The fixture has a comment and four header lines: text row r is line 6 + r.
    ASSERT_TRUE(write_file(path("menu.screen"), replace_cell(menu, 6 + 4, 63, "x")));
    ToolRun bad = run({"check", path("issue.txt")});
    EXPECT_EQ(bad.status, 1);
    // Column 61 is the label's blank, 62 the C and 63 the a that was replaced. The message shows
    // the label as readable UTF-8, although it is held in code page 437.
    EXPECT_EQ(bad.errors,
              path("menu.screen") + ":10:61: label \" Café ▓1\" expected at row 4 column 61, found \" Cxfé ▓1\"\n");
}

TEST_F(Tool, CompilesOnlyACleanIssue) {
    copy_fixtures();
    std::string menu = *read_text_file(path("menu.screen"));
    ASSERT_TRUE(write_file(path("menu.screen"), replace_cell(menu, 6 + 4, 63, "x")));
    ToolRun refused = run({"compile", path("issue.txt"), path("generated")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.errors, testing::HasSubstr("menu.screen:10:61: label"));
    // The folder itself must not appear, which shows that the tool checks the complete issue
    // before it writes anything.
    EXPECT_FALSE(std::filesystem::exists(path("generated")));

    // Puts the good screen back, so the same call now has to succeed; the broken label was the
    // only obstacle.
    ASSERT_TRUE(write_file(path("menu.screen"), menu));
    ToolRun compiled = run({"compile", path("issue.txt"), path("generated")});
    EXPECT_EQ(compiled.status, 0) << compiled.errors;
    // Without options the output files are named after the manifest: issue.txt gives
    // issue_assets.hpp and issue_assets.cpp.
    std::optional<std::string> header = read_text_file(path("generated/issue_assets.hpp"));
    std::optional<std::string> source = read_text_file(path("generated/issue_assets.cpp"));
    ASSERT_TRUE(header && source);
    EXPECT_THAT(*header, testing::HasSubstr("extern const console::ScreenImage fixture_frame_screen;"));
    EXPECT_THAT(*header, testing::HasSubstr("extern const std::array<MenuLabel, 2> fixture_menu_screen_labels;"));
    EXPECT_THAT(*header, testing::Not(testing::HasSubstr("fixture_page_screen_labels")));
    // Bytes above ASCII are written as octal escapes, 202 for 82 and 262 for B2. These end after
    // three digits, so the "1" that follows stays a character of its own. The given length of 8
    // counts the bytes of the label and not the escapes.
    EXPECT_THAT(*source, testing::HasSubstr("{4, std::string_view(\" Caf\\202 \\2621\", 8), Opens::sub_menu, nullptr, "
                                            "&fixture_reviews_screen_menu, nullptr}"));
}

TEST_F(Tool, CompileNamesEveryFileItReadInTheDepfile) {
    copy_fixtures();
    // The source file takes its name from --header, so issue.hpp brings issue.cpp with it.
    ToolRun compiled = run({"compile", path("issue.txt"), path("generated"), "--namespace", "issue", "--header",
                            "issue.hpp", "--depfile", path("issue.d")});
    EXPECT_EQ(compiled.status, 0) << compiled.errors;
    EXPECT_TRUE(std::filesystem::exists(path("generated/issue.hpp")));
    EXPECT_TRUE(std::filesystem::exists(path("generated/issue.cpp")));
    // The header is the target, followed by the manifest, the screens and the articles in the
    // order of the manifest. The issue has more screens than screen files, so a file used twice is
    // listed once. A file left out would mean that a change to it does not start a new build.
    EXPECT_EQ(read_text_file(path("issue.d")),
              path("generated/issue.hpp") + ": \\\n  " + path("issue.txt") + " \\\n  " + path("menu.screen") +
                  " \\\n  " + path("page.screen") + " \\\n  " + path("frame.screen") + " \\\n  " +
                  path("lantern_review.txt") + " \\\n  " + path("harbour_review.txt") + "\n");
}

TEST_F(Tool, ArticleBinShowsTheFirstPageOnTheFrame) {
    copy_fixtures();
    ToolRun run_result = run({"article-bin", path("harbour_review.txt"), path("frame.screen"), path("page.bin")});
    ASSERT_EQ(run_result.status, 0) << run_result.errors;
    std::optional<Bytes> bytes = read_binary_file(path("page.bin"));
    ASSERT_TRUE(bytes);
    BinReading page = read_bin(*bytes);
    ASSERT_TRUE(page.art) << page.error;
    // 21 lines: the marker stands on window row 6, screen row 11.
    EXPECT_TRUE((page.art->cells[index_of(1, 11)] == console::Cell{219, 0x09}));
    // The article's first letter stands in column 2 of row 6, next to the marker's column at the
    // top of the window.
    EXPECT_TRUE((page.art->cells[index_of(2, 6)] == console::Cell{'H', 0x07}));
    EXPECT_TRUE(page.art->cells[index_of(1, 25)] == fixture_assets::fixture_frame_screen.cells[index_of(1, 25)]);

    // An article of 3 lines is refused by the same check as in an issue, with the error placed on
    // the line after its last one, 4:1.
    ASSERT_TRUE(write_file(path("short.txt"), numbered_article(3)));
    ToolRun refused = run({"article-bin", path("short.txt"), path("frame.screen"), path("short.bin")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errors, path("short.txt") + ":4:1: the article has 3 lines; it needs at least 19, one window\n");
}

TEST_F(Tool, PassesThePackagesOwnManifests) {
    for (const char* manifest : {"/reader/assets/issue.txt", "/apply/assets/form.txt"}) {
        // Checks the real assets of the project and not fixtures, so an edit to a screen, label or
        // article there can make this test fail. The tool's message then says where.
        ToolRun check = run({"check", std::string(MAGAZINE_SOURCE_DIR) + manifest});
        EXPECT_EQ(check.status, 0) << manifest << ": " << check.errors;
    }
}

TEST_F(Tool, ExplainsItsUse) {
    // No command, a command without its file, one with a file too few and an unknown command.
    // Wrong use ends with code 2, which keeps it apart from code 1 for an input that was refused.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"check"}, {"to-bin", "a"}, {"paint", "a", "b"}}) {
        ToolRun wrong = run(arguments);
        EXPECT_EQ(wrong.status, 2);
        EXPECT_THAT(wrong.errors, testing::StartsWith("usage: screen_tool"));
    }
}

}  // namespace

namespace {

// release-files: the DIZ and the info file within their limits, in code page
// 437 with CR LF; anything beyond a limit refused with where it is.
TEST_F(Tool, ReleaseFilesHoldTheDizAndTheInfoFileToTheirLimits) {
    copy_fixtures();
    // The longest lines allowed, 45 for the DIZ and 80 for the info file. The cases take them as
    // they are or add one character.
    const std::string diz_line(45, 'd'), info_line(80, 'i');
    struct Case {
        const char* what;
        std::string diz;
        std::string info;
        // Starts with the file's name, so that path() can put the test's folder in front and turn
        // it into the beginning of the tool's message.
        std::string error;  // empty: accepted
    };
    // The same ten lines as the writer saves them and as the release must hold them, with CR LF.
    std::string ten_lines, ten_dos_lines;
    for (int line = 0; line < 10; ++line) {
        ten_lines += diz_line + "\n";
        ten_dos_lines += diz_line + "\r\n";
    }
    const Case cases[] = {
        {"at the limits", ten_lines, info_line + "\n", ""},
        {"an eleventh DIZ line", ten_lines + "x\n", "i\n", "diz.txt:11:1: more than 10 lines"},
        {"a DIZ line of 46", diz_line + "d\n", "i\n", "diz.txt:1:46: the line is 46 characters long; at most 45 fit"},
        {"an info line of 81", "d\n", "\n" + info_line + "i\n", "info.txt:2:81: the line is 81 characters long"},
        {"a tab", "a\tb\n", "i\n", "diz.txt:1:2: control character U+0009"},
        {"a glyph CP437 lacks", "d\n", "price \u20ac5\n", "info.txt:1:7:"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ASSERT_TRUE(write_file(path("diz.txt"), test.diz));
        ASSERT_TRUE(write_file(path("info.txt"), test.info));
        // Removes the output of the case before, without which the check that nothing was written
        // would find the old folder.
        std::filesystem::remove_all(path("out"));
        ToolRun result = run(
            {"release-files", path("issue.txt"), path("out"), "--diz", path("diz.txt"), "--info", path("info.txt")});
        if (test.error.empty()) {
            EXPECT_EQ(result.status, 0) << result.errors;
            EXPECT_EQ(read_text_file(path("out/FILE_ID.DIZ")).value_or(""), ten_dos_lines);
            EXPECT_EQ(read_text_file(path("out/INFO.TXT")).value_or(""), info_line + "\r\n");
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.errors.find(path(test.error)), std::string::npos) << result.errors;
            EXPECT_FALSE(std::filesystem::exists(path("out"))) << "nothing is written for a refused input";
        }
    }
}

TEST_F(Tool, ReleaseFilesNameEveryPartInEightDotThreeAndConvertArticles) {
    copy_fixtures();
    ASSERT_TRUE(write_file(path("diz.txt"), "\u2591 Lantern \u2591\n"));
    ASSERT_TRUE(write_file(path("info.txt"), "i\n"));
    ToolRun result =
        run({"release-files", path("issue.txt"), path("out"), "--diz", path("diz.txt"), "--info", path("info.txt")});
    ASSERT_EQ(result.status, 0) << result.errors;
    // The shade character ░ becomes the single byte B0. The DIZ must come out in code page 437,
    // not in UTF-8.
    EXPECT_EQ(read_text_file(path("out/FILE_ID.DIZ")).value_or(""), "\xB0 Lantern \xB0\r\n");
    std::string list = read_text_file(path("out/files.txt")).value_or("");
    // files.txt lists the names of the release one per line, and the DIZ has to be the first.
    EXPECT_EQ(list.substr(0, list.find('\n')), "FILE_ID.DIZ");
    // Names are put in capitals, lose the underscore and are cut to eight characters:
    // lantern_review becomes LANTERNR. Two files whose names begin alike could therefore meet in
    // the same short name. The newline in the search keeps a longer name from matching.
    for (const char* name : {"MENU.BIN", "PAGE.BIN", "FRAME.BIN", "LANTERNR.TXT", "HARBOURR.TXT"})
        EXPECT_NE(list.find(std::string(name) + "\n"), std::string::npos) << name << " in\n" << list;
    // An article (in ASCII): the writer's lines, CR LF, trailing blanks gone.
    std::string source = read_text_file(fixture("harbour_review.txt")).value_or("");
    std::string expected;
    // Builds the expected article from the source file itself: its lines without trailing blanks
    // and with CR LF. It is the writer's text and not the 80-column layout with the marker's
    // blank. Comparing bytes directly works because this article is plain ASCII.
    for (const SourceLine& line : split_all_lines(source)) expected += std::string(trim_end(line.text)) + "\r\n";
    EXPECT_EQ(read_text_file(path("out/HARBOURR.TXT")).value_or(""), expected);
    for (const char* name : {"MENU.BIN", "PAGE.BIN", "FRAME.BIN"})
        EXPECT_EQ(std::filesystem::file_size(path(std::string("out/") + name)), 4000u + 1 + 128) << name;
}

TEST_F(Tool, ReleaseFilesAreDatedAtNoonOfTheManifestsDate) {
    copy_fixtures();
    ASSERT_TRUE(write_file(path("diz.txt"), "d\n"));
    ASSERT_TRUE(write_file(path("info.txt"), "i\n"));
    // Kept in a variable because the same call is made again below, after the date has been taken
    // out of the manifest.
    std::vector<std::string> arguments = {"release-files", path("issue.txt"), path("out"),     "--diz",
                                          path("diz.txt"), "--info",          path("info.txt")};
    ToolRun result = run(arguments);
    ASSERT_EQ(result.status, 0) << result.errors;
    // The fixture manifest says 19931105: 5 November 1993, 12:00 UTC.
    auto noon = std::chrono::sys_days{std::chrono::year{1993} / 11 / 5} + std::chrono::hours{12};
    std::string list = read_text_file(path("out/files.txt")).value_or("");
    // Counts the files seen; with an empty list the loop would check nothing and the test would
    // pass.
    int files = 0;
    for (const SourceLine& name : split_lines(list)) {
        struct stat status {};
        ASSERT_EQ(stat(path("out/" + std::string(name.text)).c_str(), &status), 0) << name.text;
        // The time is compared in UTC seconds and with no fraction, so the result must not depend
        // on the time zone of the machine or on when the release was built.
        EXPECT_EQ(status.st_mtim.tv_sec, std::chrono::sys_seconds{noon}.time_since_epoch().count()) << name.text;
        EXPECT_EQ(status.st_mtim.tv_nsec, 0) << name.text;
        ++files;
    }
    EXPECT_EQ(files, 7);  // the DIZ, the info file, three screens, two articles

    // Without a date a release is refused, and nothing is written.
    std::string manifest = read_text_file(path("issue.txt")).value_or("");
    // Cuts from the first "date" in the manifest to the end of that line. This relies on the word
    // not occurring earlier in the fixture, for instance in a comment.
    ASSERT_TRUE(write_file(path("issue.txt"), manifest.substr(0, manifest.find("date")) +
                                                  manifest.substr(manifest.find('\n', manifest.find("date")) + 1)));
    // The first run left a complete release here; it has to go before the last check can show that
    // the refused run wrote nothing.
    std::filesystem::remove_all(path("out"));
    ToolRun refused = run(arguments);
    EXPECT_EQ(refused.status, 1);
    // The message has no line number, since it is about a line that is absent. A date is optional
    // when an issue is checked or compiled and needed just for a release.
    EXPECT_EQ(refused.errors,
              path("issue.txt") + ": a release needs the issue's date, a line \"date CCYYMMDD\", to date its files\n");
    EXPECT_FALSE(std::filesystem::exists(path("out")));
}

}  // namespace
