// Replays recorded frames through ncurses (bench only: the programs never
// link it) and counts the bytes it writes for each.
#pragma once

#include <string>
#include <vector>

#include "bench/tour.hpp"

namespace bench {

// eight: the colour numbers 0-7, bold for the bright foregrounds (an entry of 8 colours).
enum class NcursesColours { eight, sixteen, direct };

// Draws each frame with ncurses on the terminfo entry `term` (80x25, `idlok`
// on) and returns the bytes written for each frame; empty if ncurses cannot
// start on that entry. `written`, when given, receives those bytes themselves.
// `cpu_ms`, when given, receives the CPU time of each frame's refresh (what
// corresponds to the presenter's work: the cells are in the window already),
// the least over `repetitions` replays of all the frames.
std::vector<long long> replay_with_ncurses(const std::vector<Frame>& frames, const std::string& term,
                                           NcursesColours colours, std::vector<std::string>* written = nullptr,
                                           int repetitions = 1, std::vector<double>* cpu_ms = nullptr);

}  // namespace bench
