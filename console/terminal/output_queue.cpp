// The output queue: bytes for the terminal written as far as it takes them,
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
    if (output_dead_) return;
    pace_.sent(bytes.size(), now_ms());
    if (clock_bytes_ == 0) clock_bytes_from_ms_ = now_ms();
    clock_bytes_ += bytes.size();
    pending_.append(bytes);
    flush_output();
}

void Terminal::flush_output() {
    if (signal_state.background) return;  // a write could stop the program (SIGTTOU)
    while (pending_offset_ < pending_.size() && !output_dead_) {
        ssize_t written = write(write_fd_, pending_.data() + pending_offset_, pending_.size() - pending_offset_);
        if (written > 0) {
            bytes_written_ += written;
            pending_offset_ += static_cast<std::size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;  // the rest when the terminal has room (or after the signal)
        } else {
            // Hung up, closed or failed (a full disk, a file-size limit): the program ends at once.
            output_dead_ = true;
            if (written < 0 && errno != EPIPE && errno != EIO) output_errno_ = errno;
        }
    }
    pending_.clear();
    pending_offset_ = 0;
}

void Terminal::drain_output(std::int64_t until_ms) {
    while (pending_offset_ < pending_.size() && !output_dead_ && !signal_state.ending && !signal_state.background) {
        std::int64_t left = until_ms - now_ms();
        if (left <= 0) return;  // a peer that takes nothing holds the exit no longer
        // Asleep until the output takes bytes or a signal comes.
        struct pollfd fds[2] = {{write_fd_, POLLOUT, 0}, {signal_state.wake_pipe[0], POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left, DRAIN_LIMIT_MS))) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) empty_wake_pipe();
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) output_dead_ = true;
        flush_output();
    }
}

}  // namespace console
