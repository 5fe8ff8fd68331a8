// The terminal edge's clock: milliseconds of the monotonic clock, which
// neither jumps with the date nor stands still while the program is stopped.
#pragma once

#include <chrono>
#include <cstdint>

namespace console::terminal_edge {

inline std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace console::terminal_edge
