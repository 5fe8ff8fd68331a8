// Code page 437 and Unicode: the glyph each of the 256 character bytes shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Appends the UTF-8 encoding of the glyph that CP437 byte `code` shows.
void append_glyph_utf8(std::uint8_t code, std::string& out);

// True when `codeset` (a locale's character set as nl_langinfo names it, in any
// case) is code page 437: "CP437", "IBM437", "437" or "IBM-437".
bool names_code_page_437(std::string_view codeset);

// The character set of the locale that the environment selects for LC_CTYPE
// (LC_ALL, LC_CTYPE, LANG), e.g. "UTF-8"; "ANSI_X3.4-1968" for the C locale.
// The process's own locale stays "C".
std::string environment_codeset();

}  // namespace console
