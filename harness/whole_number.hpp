// Numbers given from outside (a variable, an argument, a file), read so that
// a wrong one is seen as wrong rather than taken for whatever its digits give.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace testing_support {

// The number `text` spells in decimal, all of it: digits, a '-' first only
// where T is signed; no space, no '+', nothing after. Empty for anything else
// and for a number T cannot hold (where atoi reads "12x" as 12, "x" as 0 and
// an overflow as anything).
template <std::integral T>
std::optional<T> whole_number(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace testing_support
