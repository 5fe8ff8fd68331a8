// The terminal's modes: raw while the program runs, its own again on the way out.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console/terminal/signals.hpp"
#include "console/terminal/terminal.hpp"

namespace console {

using namespace terminal_edge;

void Terminal::enter_raw_mode() {
    if (tcgetattr(input_fd_, &signal_state.saved) != 0) return;  // not a terminal: keys as bytes
    struct termios raw = signal_state.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // A job-control shell can resume a stopped program: there the terminal's
    // suspend key stops it at once, even while it is busy. Without one (a BBS
    // door, a forced command over SSH) nobody could, and the key is a key.
    pid_t session = getsid(0);
    if (getpgrp() != session && tcgetsid(input_fd_) == session) {
        raw.c_lflag |= ISIG;
        raw.c_cc[VINTR] = _POSIX_VDISABLE;
        raw.c_cc[VQUIT] = _POSIX_VDISABLE;
        if (raw.c_cc[VSUSP] != _POSIX_VDISABLE) suspend_code_ = raw.c_cc[VSUSP];
    }
    signal_state.raw_mode = raw;
    // Set from the background (started with `&`), the call stops the program
    // (SIGTTOU) until the shell brings it back, and then fails with EINTR:
    // the continue's handler ran, and the handlers do not restart calls. It
    // is made again, in the foreground now, or stopping again until it is.
    int result = 0;
    while ((result = tcsetattr(input_fd_, TCSADRAIN, &raw)) != 0 && errno == EINTR) {}
    if (result == 0) raw_ = signal_state.raw = true;
}

void Terminal::read_output_mode() {
    // Without raw mode (input that is not a terminal) the driver may still turn LF into CR LF.
    struct termios output_mode {};
    presenter_.set_line_feed_keeps_column(tcgetattr(output_fd_, &output_mode) != 0 ||
                                          (output_mode.c_oflag & OPOST) == 0 || (output_mode.c_oflag & ONLCR) == 0);
}

void Terminal::restore_mode() {
    if (!raw_) return;
    signal_state.raw = false;
    raw_ = false;
    // In the background the terminal is the shell's, its mode restored by the stop.
    if (signal_state.background) return;
    // Output the terminal has not taken, or a signal ending the program, must
    // not hold the program in a wait for the output to drain.
    bool drained = output_.written() && !signal_state.ending;
    // The last try, on the way out: nothing more can be done for a mode the
    // driver refuses to take now (a terminal that has gone).
    if (!drained || tcsetattr(input_fd_, TCSADRAIN, &signal_state.saved) != 0)
        (void)tcsetattr(input_fd_, TCSANOW, &signal_state.saved);
    if (signal_state.output_flags >= 0) (void)fcntl(write_fd_, F_SETFL, signal_state.output_flags);
}

}  // namespace console
