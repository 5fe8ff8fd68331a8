/*
 * Reads a sequence's parameter text into numbers in one pass, and splits a modifier number into
 * SHIFT, ALT and CTRL bits. The two meet at -1: the parser leaves it in an empty field, and
 * decode_modifiers takes it as no modifiers.
 */
#include "console/input/parameters.hpp"

#include <algorithm>

namespace console::input {

std::optional<Parameters> parse_parameters(std::string_view text) {
    Parameters parameters;
    // Count 0 here differs from ";", which gives two fields of -1.
    if (text.empty()) return parameters;
    parameters.count = 1;
    parameters.values.fill(-1);
    parameters.sub_values.fill(-1);
    int sub_index = 0;
    // Large enough for any code point; bounded so that no number overflows.
    constexpr int NUMBER_LIMIT = 10'000'000;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            int* target = nullptr;
            std::size_t field = static_cast<std::size_t>(parameters.count - 1);
            // Digits after a second ':' find no target and are dropped: "4:1:7" keeps 4 and 1.
            if (sub_index == 0) target = &parameters.values[field];
            if (sub_index == 1) target = &parameters.sub_values[field];
            if (target != nullptr) {
                // The first digit replaces the -1 mark; later ones extend the number.
                int digit = c - '0';
                *target = *target < 0 ? digit : std::min(*target * 10 + digit, NUMBER_LIMIT);
            }
        } else if (c == ';') {
            if (parameters.count == Parameters::CAPACITY) return std::nullopt;
            ++parameters.count;
            sub_index = 0;
        } else if (c == ':') {
            ++sub_index;
        } else {
            return std::nullopt;
        }
    }
    return parameters;
}

std::optional<Modifiers> decode_modifiers(int value) {
    if (value < 0) return NO_MODIFIERS;
    if (value < 1) return std::nullopt;
    // 6 leaves 5, binary 101: Shift and Ctrl.
    int bits = value - 1;
    Modifiers modifiers = NO_MODIFIERS;
    if (bits & 1) modifiers |= SHIFT;
    if (bits & (2 | 8)) modifiers |= ALT;
    if (bits & 4) modifiers |= CTRL;
    return modifiers;
}

bool is_plain_number(std::string_view text) {
    // all_of alone would accept empty text.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace console::input
