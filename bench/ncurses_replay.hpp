// Replays recorded frames through ncurses (bench only: the programs never
// link it) and counts the bytes it writes for each.
#pragma once

#include <string>
#include <vector>

#include "bench/tour.hpp"

namespace bench {

enum class NcursesColours { sixteen, direct };

// Draws each frame with ncurses on the terminfo entry `term` (80x25, `idlok`
// on) and returns the bytes written for each frame; empty if ncurses cannot
// start on that entry. `written`, when given, receives those bytes themselves.
std::vector<long long> replay_with_ncurses(const std::vector<Frame>& frames, const std::string& term,
                                           NcursesColours colours, std::vector<std::string>* written = nullptr);

}  // namespace bench
