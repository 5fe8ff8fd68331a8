// The CPU time this thread has used, for timing work too short for a wall clock
// on a shared machine: other processes' load does not count in it.
#pragma once

#include <time.h>

namespace bench {

inline double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace bench
