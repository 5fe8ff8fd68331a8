/*
 * Converts between a screen and the bytes of a .BIN file. read_bin works from the back of the
 * file: it lowers `end` past the SAUCE record, the comment block and the end-of-file byte, and
 * what is left must be exactly the cells. write_bin appends from front to back, so the order of
 * its steps alone decides where each field lands.
 */
#include "tools/bin_file.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace screen_format {

namespace {

// Offsets within the SAUCE record.
constexpr std::size_t SAUCE_TITLE = 7;
constexpr std::size_t SAUCE_AUTHOR = 42;
constexpr std::size_t SAUCE_GROUP = 62;
constexpr std::size_t SAUCE_DATE = 82;
constexpr std::size_t SAUCE_FILE_SIZE = 90;
constexpr std::size_t SAUCE_DATA_TYPE = 94;
constexpr std::size_t SAUCE_FILE_TYPE = 95;
constexpr std::size_t SAUCE_COMMENTS = 104;
constexpr std::uint8_t DATA_TYPE_BINARY_TEXT = 5;
constexpr std::uint8_t FILE_TYPE_80_COLUMNS = COLUMNS / 2;
constexpr std::size_t COMMENT_LINE_SIZE = 64;

// `record` must hold offset + size bytes. A NUL ends the value early, and blanks before it are
// dropped too: "AB  " followed by NUL gives "AB".
std::string sauce_field(std::span<const std::uint8_t> record, std::size_t offset, std::size_t size) {
    std::string value;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t byte = record[offset + i];
        if (byte == 0) break;
        value.push_back(static_cast<char>(byte));
    }
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

// Always appends `size` bytes, cutting a longer value, so that the fields after it keep their
// offsets.
void put_field(std::vector<std::uint8_t>& out, const std::string& value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(i < value.size() ? static_cast<std::uint8_t>(value[i]) : static_cast<std::uint8_t>(' '));
}

}  // namespace

BinReading read_bin(std::span<const std::uint8_t> bytes) {
    BinReading reading;
    std::size_t end = bytes.size();
    Header header;
    // The size test comes first because the subtraction would wrap around for a file shorter than
    // a record.
    if (bytes.size() >= SAUCE_SIZE && std::memcmp(bytes.data() + bytes.size() - SAUCE_SIZE, "SAUCE00", 7) == 0) {
        reading.had_sauce = true;
        std::span<const std::uint8_t> record = bytes.subspan(bytes.size() - SAUCE_SIZE);
        end -= SAUCE_SIZE;
        // The file type is half the width, so a value of 80 is reported as 160 columns.
        if (record[SAUCE_DATA_TYPE] == DATA_TYPE_BINARY_TEXT && record[SAUCE_FILE_TYPE] != FILE_TYPE_80_COLUMNS) {
            reading.error = "the SAUCE record says " + std::to_string(record[SAUCE_FILE_TYPE] * 2) +
                            " columns; only 80-column screens can be read";
            return reading;
        }
        std::size_t comment_lines = record[SAUCE_COMMENTS];
        // Five bytes for "COMNT" and 64 for each line: two comment lines take 133 bytes.
        std::size_t comment_block = 5 + comment_lines * COMMENT_LINE_SIZE;
        // The record's count alone is not enough. Without the "COMNT" mark in the expected place
        // nothing is removed, and the size check below counts those bytes as cells.
        if (comment_lines > 0 && end >= comment_block &&
            std::memcmp(bytes.data() + end - comment_block, "COMNT", 5) == 0) {
            end -= comment_block;
            reading.dropped_comment_lines = static_cast<int>(comment_lines);
        }
        header.title = sauce_field(record, SAUCE_TITLE, TITLE_LIMIT);
        header.author = sauce_field(record, SAUCE_AUTHOR, AUTHOR_LIMIT);
        header.group = sauce_field(record, SAUCE_GROUP, GROUP_LIMIT);
        header.date = sauce_field(record, SAUCE_DATE, DATE_LENGTH);
        // std::all_of is true for an empty date, so the length is tested as well.
        bool digits = std::all_of(header.date.begin(), header.date.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (header.date.size() != DATE_LENGTH || !digits) header.date.clear();
    }
    // The byte is dropped only directly after a full screen; 4001 bytes with any other last byte
    // are refused.
    if (end == console::SCREEN_BYTES + 1 && bytes[console::SCREEN_BYTES] == END_OF_FILE) end = console::SCREEN_BYTES;
    if (end != console::SCREEN_BYTES) {
        reading.error = "expected 4000 bytes of cells (80 columns x 25 rows, character and attribute)" +
                        std::string(reading.had_sauce ? " before the SAUCE record" : "") + ", found " +
                        std::to_string(end);
        return reading;
    }
    ScreenArt art;
    art.header = std::move(header);
    for (std::size_t i = 0; i < art.cells.size(); ++i) art.cells[i] = {bytes[2 * i], bytes[2 * i + 1]};
    reading.art = std::move(art);
    return reading;
}

std::vector<std::uint8_t> write_bin(const ScreenArt& art) {
    std::vector<std::uint8_t> out;
    out.reserve(console::SCREEN_BYTES + 1 + SAUCE_SIZE);
    for (const console::Cell& cell : art.cells) {
        out.push_back(cell.character);
        out.push_back(cell.attribute);
    }
    out.push_back(END_OF_FILE);
    // The string_view leaves out the literal's closing NUL, which a loop over the literal itself
    // would append.
    for (char c : std::string_view("SAUCE00")) out.push_back(static_cast<std::uint8_t>(c));
    put_field(out, art.header.title, TITLE_LIMIT);
    put_field(out, art.header.author, AUTHOR_LIMIT);
    put_field(out, art.header.group, GROUP_LIMIT);
    put_field(out, art.header.date, DATE_LENGTH);
    // The fields above must fill the gaps between the offsets, 35, 20, 20 and 8 bytes, to bring
    // the record to 90; changing a limit alone trips the check below.
    std::uint32_t size = console::SCREEN_BYTES;
    // The record starts right after the cells and the end-of-file byte.
    if (out.size() != console::SCREEN_BYTES + 1 + SAUCE_FILE_SIZE) throw std::logic_error("SAUCE fields out of place");
    // Lowest byte first: 4000 is 0x0FA0 and becomes A0 0F 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.push_back(DATA_TYPE_BINARY_TEXT);
    out.push_back(FILE_TYPE_80_COLUMNS);
    // The record has 96 bytes so far; these 32 complete SAUCE_SIZE.
    out.resize(out.size() + 8 + 1 + 1 + 22, 0);  // TInfo1-4, comment count, flags, font name
    return out;
}

}  // namespace screen_format
