// The loop of the terminal edge: one wait for keys, signals and room in the
// output; the keys taken one by one; frames drawn only when the terminal has
// taken the last one and no key waits (or, under a flood, now and then).
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "console/terminal/clock.hpp"
#include "console/terminal/control_sequences.hpp"
#include "console/terminal/signals.hpp"
#include "console/terminal/terminal.hpp"

namespace console {

using namespace terminal_edge;

namespace {

constexpr std::size_t READ_CHUNK = 4096;

// The smallest window the screen is shown in: 80x24 shows the art's top 24
// rows, the 25th left out (every menu, article window and form lies above it).
constexpr int FEWEST_ROWS = SCREEN_ROWS - 1;

// The "window too small" notice, its lines ended by CR LF, each within
// `columns`: the size sentence on one line where it fits, else broken after
// its semicolon, a part still too long broken between words; the request and
// the way to break off each on a line of its own.
std::string size_notice(int columns, int rows) {
    const std::string parts[] = {"This screen needs 80 columns by " + std::to_string(FEWEST_ROWS) + " rows;",
                                 "the window is " + std::to_string(columns) + " by " + std::to_string(rows) + ".",
                                 "Please make the window larger.", "Ctrl-\\ breaks off."};
    const auto width = static_cast<std::size_t>(std::max(columns, 1));
    std::string text;
    std::size_t line_length = 0;
    auto break_line = [&] {
        text += "\r\n";
        line_length = 0;
    };
    auto add_words = [&](const std::string& part) {
        std::size_t start = 0;
        while (start < part.size()) {
            std::size_t end = std::min(part.find(' ', start), part.size());
            std::size_t length = end - start;
            if (line_length > 0 && line_length + 1 + length > width) break_line();
            if (line_length > 0) {
                text += ' ';
                ++line_length;
            }
            text.append(part, start, length);
            line_length += length;
            start = end + 1;
        }
    };
    if (parts[0].size() + 1 + parts[1].size() <= width) {
        add_words(parts[0] + " " + parts[1]);
    } else {
        add_words(parts[0]);
        break_line();
        add_words(parts[1]);
    }
    for (const std::string& line : {parts[2], parts[3]}) {
        break_line();
        add_words(line);
    }
    return text;
}

}  // namespace

bool Terminal::size_fits() {
    struct winsize size {};
    if (ioctl(output_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return true;
    if (size.ws_col >= SCREEN_COLUMNS && size.ws_row >= FEWEST_ROWS) {
        presenter_.set_terminal_size(size.ws_col, size.ws_row);
        signal_state.area_rows = std::min<int>(size.ws_row, SCREEN_ROWS);
        keys_.set_behind_notice(false);
        return true;
    }
    // Keys are dropped from now until a frame shows the screen again.
    keys_.set_behind_notice(true);
    if (!notice_shown_) {
        std::string bytes;
        const Presented left = presenter_.leave_alternate_screen(bytes);
        bytes += control::RESET_CLEAR;
        bytes += size_notice(size.ws_col, size.ws_row);
        follow_screens(bytes, left.switches);
        write_out(bytes);
        notice_shown_ = true;
        presenter_.invalidate();
    }
    return false;
}

void Terminal::present(Screen& screen) {
    handle_signals();
    if (signal_state.background) return;
    pacing_.tried(now_ms());
    // The next frame is made when the terminal has taken the last one: it then
    // brings the terminal from what that frame drew to the model as it is now.
    flush_output();
    if (!output_.written()) return;
    // On a slow link, also when the link has carried it; where the terminal
    // answers the clock's question, when it has drawn it (both, where a rate is told).
    if (!pacing_.frame_may_go(now_ms())) return;
    if (!size_fits()) {
        screen.bells_pending = 0;
        return;
    }
    notice_shown_ = false;
    frame_.clear();
    ask_questions();
    if (signal_state.cursor_style && !cursor_style_shown_) {
        frame_ += UNDERLINE_CURSOR;
        cursor_style_shown_ = true;
    }
    if (signal_state.mouse && !mouse_shown_) {
        frame_ += MOUSE_ON;
        mouse_shown_ = true;
    }
    // The question asked before the frame goes to the alternate screen and
    // back while the keyboard protocol is not yet known: nothing to follow there.
    const std::size_t frame_start = frame_.size();
    Presented presented;
    // Pieces of what the link carries in a tenth of a second (see Pacing).
    pacing_.frame_made(present_within(presenter_, screen, pacing_.frame_budget(now_ms()), frame_, presented));
    // Set before the frame is written, and left set: a signal while any frame
    // since is on its way may meet the region it set.
    if (presenter_.scroll_region_set()) signal_state.scroll_region = true;
    // The clock times what the presenter draws: the edge's own bytes alone
    // (the keyboard level pushed on a screen) ask nothing.
    const bool drawn = frame_.size() > frame_start;
    for (ScreenSwitch& made : presented.switches) made.offset += frame_start;
    follow_screens(frame_, presented.switches);
    if (frame_.empty()) return;
    send_frame(drawn && !pacing_.off() && ask_clock(screen));
}

void Terminal::handle_signals() {
    if (signal_state.ending) break_signal_ = true;
    if (signal_state.continued && signal_state.stop_restored) {
        // The stop left the alternate screen and popped the keyboard level on
        // each screen (after a SIGSTOP, which nothing catches, they stayed).
        signal_state.stop_restored = 0;
        output_.screens_given_back();
        signal_state.keyboard_on_normal = 0;
        signal_state.keyboard_on_alternate = 0;
    }
    // Continued in the background, the redraw waits for the continue in the foreground.
    if (signal_state.resized || (signal_state.continued && !signal_state.background)) {
        bool continued = signal_state.continued;
        signal_state.resized = 0;
        signal_state.continued = 0;
        // Whatever the terminal shows now is unknown: draw the whole screen again.
        // Continued, the shell may have set the terminal's output mode anew.
        read_output_mode();
        notice_shown_ = false;
        // The stop gave the terminal back its own cursor and mouse; a resize
        // leaves them as they were, to be given back at the end (also from the
        // "window too small" notice, which sets neither again).
        if (continued) {
            cursor_style_shown_ = false;
            mouse_shown_ = false;
        }
        presenter_.invalidate();
        report_due_ = true;
    }
}

void Terminal::pump(int timeout_ms) {
    if (signal_state.background) {
        // The terminal is the shell's. A shell brings a running job to the
        // foreground without a signal (bash's `fg` sends SIGCONT only to a
        // stopped one), so the foreground is looked for a few times a second;
        // a signal that ends the program wakes the wait at once.
        constexpr int FOREGROUND_CHECK_MS = 100;
        int wait_ms = timeout_ms < 0 ? FOREGROUND_CHECK_MS : std::min(timeout_ms, FOREGROUND_CHECK_MS);
        struct pollfd wake_fd {
            signal_state.wake_pipe[0], POLLIN, 0
        };
        if (poll(&wake_fd, 1, wait_ms) > 0) empty_wake_pipe();
        if (!signal_state.ending && owns_terminal()) take_terminal_again();
        return;
    }
    bool want_keys = !input_closed_ && keys_.wants_more();
    bool want_room = !output_.written() && !output_.dead();
    // The output is watched even with nothing to write, so that a terminal or
    // pipe that closes ends the program at once.
    struct pollfd fds[3] = {
        {want_keys ? input_fd_ : -1, POLLIN, 0},
        {signal_state.wake_pipe[0], POLLIN, 0},
        {output_.dead() ? -1 : write_fd_, static_cast<short>(want_room ? POLLOUT : 0), 0},
    };
    int ready = poll(fds, 3, timeout_ms);
    if (ready < 0) {
        if (errno != EINTR) input_closed_ = true;  // no way left to wait for keys
        return;
    }
    if (fds[1].revents & POLLIN) empty_wake_pipe();
    if (fds[2].revents & POLLOUT) flush_output();
    if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) output_.die();
    decoded_.clear();
    // What a stop read while answers were due came before anything read now.
    if (signal_state.held_length > 0) {
        std::string held;
        take_held_input(held);
        bytes_read_ += static_cast<long long>(held.size());
        decoder_.feed_following(held, now_ms(), decoded_);
    }
    if (fds[0].revents & POLLIN) {
        char buffer[READ_CHUNK];
        ssize_t count = read(input_fd_, buffer, sizeof buffer);
        if (count > 0) {
            bytes_read_ += count;
            decoder_.feed_following(std::string_view(buffer, static_cast<std::size_t>(count)), now_ms(), decoded_);
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            input_closed_ = true;  // end of input, or the terminal is gone
        }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        input_closed_ = true;
    }
    settle_if_quiet();
    take_answers();
    if (suspend_code_ >= 0) suspend_on_sequence();
    keys_.add(decoded_);
}

void Terminal::follow_key_line_rate(long bits_per_second) {
    if (bits_per_second <= 0) return;
    if (key_line_rate_ == 0 || bits_per_second < key_line_rate_) key_line_rate_ = bits_per_second;
    decoder_.set_line_rate(key_line_rate_);
}

void Terminal::settle_if_quiet() {
    // A pending Esc or sequence is settled only once its time is up with no byte
    // waiting: what waits unread in the terminal's buffer (the program was busy,
    // or stopped, or few keys were wanted) came in time and follows it.
    std::int64_t now = now_ms();
    auto count_unread = [&] {
        int waiting = 0;
        if (input_closed_ || ioctl(input_fd_, FIONREAD, &waiting) != 0) return 0;
        return waiting;
    };
    if (KeyQueue::settles(decoder_.deadline(), now, count_unread)) decoder_.advance(now, decoded_);
}

KeyEvent Terminal::read_code(Screen& screen) {
    // Keys already typed are handled before anything is drawn.
    if (keys_.empty()) pump(0);
    for (;;) {
        handle_signals();
        if (must_end()) {
            break_given_ = true;
            return KeyEvent{KeyEvent::Kind::ctrl_break, 0};
        }
        if (!keys_.empty()) {
            // Keys are handled before anything is drawn, but under a flood
            // that never lets up a frame still goes out now and then.
            if (pacing_.flood_frame_due(now_ms())) {
                present(screen);
                if (must_end()) continue;
            }
            // Behind the notice only Ctrl-Break acts, as the notice says.
            std::optional<KeyEvent> event = keys_.take();
            report_due_ = true;
            if (!event) continue;
            if (event->kind == KeyEvent::Kind::ctrl_break) break_given_ = true;
            return *event;
        }
        present(screen);
        if (must_end()) continue;
        std::optional<std::int64_t> deadline = decoder_.deadline();
        int timeout = -1;
        if (deadline) {
            timeout =
                static_cast<int>(std::clamp<std::int64_t>(*deadline - now_ms(), 0, KeyDecoder::ANSWER_TIMEOUT_MS));
        } else if (!signal_state.background &&
                   !pacing_.owed()) {  // in the background it waits for the foreground, not for a key
            tell_idle(output_.written() ? "idle" : "stalled");
        }
        // A frame the link has not taken yet is made when it has (or when the
        // clock's answer comes, which wakes the wait, or its bound passes).
        if (pacing_.owed()) {
            std::int64_t now = now_ms();
            int owed_ms = pacing_.owed_wait_ms(now);
            timeout = timeout < 0 ? owed_ms : std::min(timeout, owed_ms);
        }
        pump(timeout);
    }
}

void Terminal::report_mouse() {
    if (raw_ && isatty(output_fd_) && presenter_.profile().sgr_mouse) signal_state.mouse = true;
}

bool Terminal::break_pending() {
    // While keys wait, the terminal is asked for more at most once a millisecond (see KeyQueue).
    if (keys_.look_for_more(now_ms())) pump(0);
    handle_signals();
    if (must_end() || keys_.break_waiting()) {
        break_given_ = true;
        return true;
    }
    return false;
}

void Terminal::discard_keys() {
    keys_.discard();
    if (raw_ && (questions_.first_outstanding() || pacing_.clock_unanswered() > 0) && !signal_state.background) {
        // The terminal's answers may wait among the keys: what waits is read and
        // its keys dropped, rather than flushed with the answers. A flood that
        // goes on past a bound is flushed after all.
        constexpr int READS_AT_MOST = 64;
        for (int reads = 0; reads < READS_AT_MOST && !input_closed_; ++reads) {
            struct pollfd input {
                input_fd_, POLLIN, 0
            };
            if (poll(&input, 1, 0) <= 0 || !(input.revents & POLLIN)) break;
            pump(0);
            keys_.discard();
        }
    }
    decoder_ = KeyDecoder(input_encoding(presenter_.profile()), key_family(presenter_.profile()));
    follow_answer_window();
    if (key_line_rate_ > 0) decoder_.set_line_rate(key_line_rate_);
    // Raw mode was set on a terminal, which refuses the flush only once it has gone: no keys are left then.
    if (raw_ && !signal_state.background) (void)tcflush(input_fd_, TCIFLUSH);
}

}  // namespace console
