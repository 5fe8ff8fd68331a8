// 80x25 .BIN files: character and attribute pairs, as ANSI art editors
// save them, with or without a SAUCE record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/screen_file.hpp"

namespace screen_format {

inline constexpr std::size_t SAUCE_SIZE = 128;
inline constexpr std::uint8_t END_OF_FILE = 0x1A;

struct BinReading {
    std::optional<ScreenArt> art;  // empty on error
    std::string error;             // why not, when empty
    bool had_sauce = false;
    int dropped_comment_lines = 0;  // SAUCE comment lines, which the text form does not keep
};

// Reads 4000 bytes of character/attribute pairs, optionally followed by an
// end-of-file byte 0x1A, a "COMNT" comment block and a SAUCE record. The
// header comes from the SAUCE record (trailing blanks and NULs dropped; a date
// that is not 8 digits is dropped). A SAUCE record that describes anything
// but 80-column binary text is refused.
BinReading read_bin(std::span<const std::uint8_t> bytes);

// The 4000 cell bytes, 0x1A, and a SAUCE record: version 00, the header
// fields space-padded, file size 4000, data type 5 (binary text), file type 40
// (80 columns / 2), no comments, no flags.
std::vector<std::uint8_t> write_bin(const ScreenArt& art);

}  // namespace screen_format
