// The presenter's CPU time for recorded frames: each frame encoded in this
// process from the cells the terminal showed, the whole tour repeated and the
// least time of each frame kept (the repetitions draw the same bytes).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bench/tour.hpp"

namespace bench {

struct FrameCosts {
    std::vector<long long> bytes;  // of each frame
    std::vector<double> cpu_ms;    // of each frame, the least over the repetitions
};

// Encodes `frames` in order with the profile the reader chooses under
// `environment` (on top of the session's TERM=xterm-256color and LANG=C.UTF-8)
// and the answers `terminal` gives to the first frame's question.
FrameCosts encode_in_process(const std::vector<Frame>& frames, const std::map<std::string, std::string>& environment,
                             const TourTerminal& terminal, int repetitions);

}  // namespace bench
