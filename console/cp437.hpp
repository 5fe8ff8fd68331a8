// Code page 437 and Unicode: the glyph each of the 256 character bytes shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace console {

// The Unicode code point of each CP437 byte as the PC draws it: 1-31 and 127
// are the display glyphs (☺ ... ⌂), not control characters. Byte 0 maps to
// U+0000 and byte 255 to U+00A0 (no-break space); both display as blanks.
extern const std::array<char32_t, 256> CP437_TO_UNICODE;

// The CP437 byte that shows `code_point`, if the code page has it. ASCII maps
// to itself, including the control characters 0-31 and 127.
std::optional<std::uint8_t> unicode_to_cp437(char32_t code_point);

// Appends the UTF-8 encoding of `code_point` to `out`; returns bytes written (1-4).
int append_utf8(char32_t code_point, char* out);

}  // namespace console
