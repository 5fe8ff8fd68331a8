// SGR: the colours of the PC's text mode in each colour mode of a terminal,
// as parameter groups sent whole in sequences of a bounded length.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/output/output.hpp"

namespace console {

// The VGA text-mode palette in PC colour order, as 0xRRGGBB.
extern const std::array<std::uint32_t, 16> VGA_PALETTE;

// PC colour order (blue is 1, red 4) to the ANSI SGR order (red is 1, blue 4).
inline constexpr std::array<int, 8> PC_TO_ANSI = {0, 4, 2, 6, 1, 5, 3, 7};

// Some terminals drop an SGR sequence of more than this many parameters whole.
inline constexpr int SGR_PARAMETER_LIMIT = 10;

// An SGR parameter group, sent whole within one sequence.
struct Group {
    std::string_view text;
    int parameters = 1;
};

// The groups of every colour in each colour mode, made once.
struct ColourGroups {
    std::array<std::string, 16> eight_foreground, sixteen_foreground, true_foreground;
    std::array<std::string, 8> background;
    std::array<std::string, 8> true_background;
};

const ColourGroups& colour_groups();

inline constexpr Group RESET_GROUP{"0"}, BOLD_GROUP{"1"}, NORMAL_INTENSITY_GROUP{"22"}, BLINK_GROUP{"5"},
    STEADY_GROUP{"25"};

// Up to five groups: what an SGR change needs at most.
struct Groups {
    std::array<Group, 5> items{};
    int size = 0;
    void add(Group group) { items[static_cast<std::size_t>(size++)] = group; }
};

// The groups as SGR sequences of at most SGR_PARAMETER_LIMIT parameters each:
// what they cost, and the sequences themselves.
int sgr_cost(const Groups& groups);
void sgr_sequences(const Groups& groups, Output& out);
// SGR 0.
void sgr_reset(Output& out);

}  // namespace console
