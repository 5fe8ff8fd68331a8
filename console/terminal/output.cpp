// The terminal's output: its queue written as far as the terminal takes it,
// never waiting, and the exit's bounded wait for the rest.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/terminal/clock.hpp"
#include "console/terminal/signals.hpp"
#include "console/terminal/terminal.hpp"

namespace console {

using namespace terminal_edge;

void Terminal::write_out(std::string_view bytes) {
    if (output_.dead()) return;
    pacing_.sent(bytes.size(), now_ms());
    output_.queue(bytes);
    flush_output();
}

void Terminal::flush_output() {
    if (signal_state.background) return;  // a write could stop the program (SIGTTOU)
    // Hung up, closed or failed (a full disk, a file-size limit): the program ends at once.
    output_.flush([this](std::string_view bytes) {
        ssize_t written = write(write_fd_, bytes.data(), bytes.size());
        return OutputQueue::Written{static_cast<long>(written), written < 0 ? errno : 0};
    });
}

void Terminal::drain_output(std::int64_t until_ms) {
    while (!output_.written() && !output_.dead() && !signal_state.ending && !signal_state.background) {
        std::int64_t left = until_ms - now_ms();
        if (left <= 0) return;  // a peer that takes nothing holds the exit no longer
        // Asleep until the output takes bytes or a signal comes.
        struct pollfd fds[2] = {{write_fd_, POLLOUT, 0}, {signal_state.wake_pipe[0], POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left, DRAIN_LIMIT_MS))) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) empty_wake_pipe();
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) output_.die();
        flush_output();
    }
}

}  // namespace console
