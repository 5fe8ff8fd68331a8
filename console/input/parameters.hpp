// The parameters of an escape sequence as numbers: the fields, their
// sub-values, the modifiers they encode.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "console/input/keymap.hpp"

namespace console::input {

// The numeric parameters of a sequence: fields split by ';', each with an
// optional ':' sub-value. Private markers and intermediates make it no key.
struct Parameters {
    static constexpr int CAPACITY = 4;
    int count = 0;
    std::array<int, CAPACITY> values{};      // -1 where the field was empty
    std::array<int, CAPACITY> sub_values{};  // the first sub-value, or -1
};
// The fields of `text` (digits, ';' and ':' only), or nothing for any other
// byte (a private marker, an intermediate) or more than CAPACITY fields.
std::optional<Parameters> parse_parameters(std::string_view text);

// m = 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); Meta counts as Alt. Higher bits
// (Caps Lock and the like in some terminals) are ignored. An empty field is 1.
std::optional<Modifiers> decode_modifiers(int value);

// Digits only, at least one.
bool is_plain_number(std::string_view text);

}  // namespace console::input
