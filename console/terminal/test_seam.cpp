// The tests' seam, compiled with MAGAZINE_TEST_SEAM only into the programs
// the tests drive (bin/reader_with_seam, bin/apply_with_seam): each wait for a
// key is told on the descriptor CONSOLE_IDLE_FD names. The programs that are
// installed and packaged read no test variable and tell nothing.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/terminal/signals.hpp"
#include "console/terminal/terminal.hpp"

namespace console {

using namespace terminal_edge;

// A value that is no descriptor's number tells nothing: read as atoi reads
// it, "x" would name descriptor 0, the terminal, and the reports would show on the screen.
int Terminal::idle_report_descriptor() {
#ifdef MAGAZINE_TEST_SEAM
    if (const char* idle = std::getenv("CONSOLE_IDLE_FD")) {
        int fd = -1;
        const char* end = idle + std::strlen(idle);
        auto [stop, error] = std::from_chars(idle, end, fd);
        if (error == std::errc{} && stop == end && stop != idle && fd >= 0) return fd;
    }
#endif
    return -1;
}

void Terminal::tell_idle(const char* what) {
    if (idle_fd_ < 0) return;
    long long bytes = output_.bytes_written() + signal_state.handler_bytes;
    // One report for each wait that follows something new. The bytes read
    // tell a watcher which of the keys it sent this wait comes after.
    if (!report_due_ && last_report_ == what && last_report_bytes_ == bytes && last_report_read_ == bytes_read_) return;
    report_due_ = false;
    last_report_ = what;
    last_report_bytes_ = bytes;
    last_report_read_ = bytes_read_;
    char line[80];
    int length = std::snprintf(line, sizeof line, "%s %lld %lld\n", what, bytes, bytes_read_);
    (void)!write(idle_fd_, line, static_cast<std::size_t>(length));
}

}  // namespace console
