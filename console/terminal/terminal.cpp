// The terminal edge's life: taking over the terminal, and the end, which
// draws the last frame and gives the terminal back.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "console/terminal/clock.hpp"
#include "console/terminal/control_sequences.hpp"
#include "console/terminal/descriptors.hpp"
#include "console/terminal/signals.hpp"
#include "console/terminal/terminal.hpp"

namespace console {

using namespace terminal_edge;

namespace {

bool row_is_blank(const Screen& screen, int row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column)
        if (!shows_no_glyph(screen.at(column, row).character)) return false;
    return true;
}

}  // namespace

// Keys arrive in the character set the terminal is drawn in.
InputEncoding Terminal::input_encoding(const TerminalProfile& profile) {
    return profile.charset == TerminalProfile::Charset::cp437 ? InputEncoding::cp437 : InputEncoding::utf8;
}

KeyFamily Terminal::key_family(const TerminalProfile& profile) {
    return profile.bbs ? KeyFamily::bbs : KeyFamily::standard;
}

Terminal::Terminal(int input_fd, int output_fd)
    : closed_at_start_(open_closed_standard_descriptors()),
      input_fd_(input_fd),
      output_fd_(output_fd),
      write_fd_(output_fd),
      description_(describe_terminal()),
      presenter_(choose_profile(description_)),
      decoder_(input_encoding(presenter_.profile()), key_family(presenter_.profile())) {
    // The cursor is the PC's underline only where its style can be given back:
    // with terminfo's Se until the terminal says its style (see questions.cpp).
    signal_state.cursor_style = false;
    if (presenter_.profile().cursor_style) set_user_cursor(description_.terminfo_cursor_reset);
    idle_fd_ = idle_report_descriptor();
    if (input_fd_ <= 2 && (closed_at_start_ & (1u << input_fd_))) input_closed_ = true;
    if (output_fd_ <= 2 && (closed_at_start_ & (1u << output_fd_))) output_.die();
    signal_state.output_flags = -1;
    write_fd_ = output_.dead() ? output_fd_ : open_non_blocking_output(output_fd_);
    signal_state.input_fd = input_fd_;
    signal_state.write_fd = write_fd_;
    signal_state.handler_bytes = 0;
    signal_state.background = 0;
    if (pipe2(signal_state.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) signal_state.wake_pipe[0] = -1;
    install_signal_handlers();
    enter_raw_mode();
    read_output_mode();
    pacing_.set_link(output_queue_pace(output_.dead() ? -1 : output_fd_));
    follow_key_line_rate(input_line_speed(input_fd_).value_or(0));
    pacing_.tried(now_ms());  // keys typed ahead are handled before the first frame
}

Terminal::~Terminal() {
    restore_mode();
    uninstall_signal_handlers();
    signal_state.alternate_screen = false;
    signal_state.mouse = false;
    signal_state.scroll_region = false;
    for (int& fd : signal_state.wake_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    signal_state.write_fd = -1;
    if (write_fd_ != output_fd_) close(write_fd_);
}

void Terminal::finish(Screen& screen) {
    handle_signals();
    pacing_.stop();  // the last frame whole, at once
    // Ended by a signal, the program takes no time for the output: what the
    // terminal takes at once is all it gets. Otherwise the output has a few
    // seconds to take the rest: a stalled link or a peer that reads nothing
    // never holds the exit longer.
    std::int64_t drain_until = now_ms() + DRAIN_LIMIT_MS;
    if (!break_signal_) drain_output(drain_until);
    questions_.skip_first();
    // Answers on their way would be read by the shell as typed text. They are
    // waited for until a round trip after the question, however long ago it
    // was asked: a terminal that never answers costs the exit nothing after that.
    while (questions_.first_awaited(now_ms()) && !input_closed_ && !output_.dead() && !signal_state.ending) {
        keys_.discard();  // typed after the end: nobody takes them, and the reading goes on
        pump(questions_.first_wait_ms(now_ms()));
    }
    // So are the clock's, behind the frames still on their way, until the
    // newest question's bound: a terminal that stopped answering holds the exit no longer.
    while (pacing_.clock_waiting(now_ms()) && !input_closed_ && !output_.dead() && !signal_state.ending) {
        keys_.discard();
        pump(pacing_.clock_wait_ms(now_ms()));
    }
    output_.set_keyboard_protocol(false);  // the last frames push nothing, and pop what was pushed
    if (!output_.dead() && !signal_state.background) {
        // The last frame stays on the normal screen.
        presenter_.set_alternate_screen(false);
        present(screen);
        // The notice stands for the screen: the ending shows on it as well,
        // and its line break is the one that leaves the notice's line.
        bool notice_line_ended = notice_shown_ && break_given_;
        if (notice_line_ended) write_out("\r\n^C\r\n");
        frame_.clear();
        const Presented left = presenter_.leave_alternate_screen(frame_);  // where the last frame could not be drawn
        presenter_.finish(frame_);
        follow_screens(frame_, left.switches);
        // Popped here: a signal from now on pops nothing more.
        if (output_.take_normal_level()) frame_ += KEYBOARD_POP;
        signal_state.keyboard_on_normal = 0;
        if (cursor_style_shown_)
            frame_.append(signal_state.user_cursor, static_cast<std::size_t>(signal_state.user_cursor_length));
        bool mouse_turned_off = mouse_shown_;
        if (mouse_turned_off) frame_ += MOUSE_OFF;
        // The shell's prompt goes below the art: on a line of its own after the
        // notice, nowhere new where the cursor already waits on a blank bottom row.
        // In 24 rows a cursor the program left on row 25 stands on row 24.
        const int last_row = signal_state.area_rows;
        const bool on_blank_last_row = std::min(screen.cursor_row, last_row) == last_row && screen.cursor_column == 1 &&
                                       row_is_blank(screen, last_row);
        if (notice_shown_) {
            if (!notice_line_ended) frame_ += "\r\n";
        } else if (on_blank_last_row) {
            // The program's own last line break brought this row in, in its
            // colours: erased after the reset, it is the shell's, as the row
            // below_the_area brings in is (no black strip on a light terminal).
            frame_ += ERASE_TO_LINE_END;
        } else {
            frame_ += below_the_area(signal_state.area_rows);
        }
        write_out(frame_);
        handle_signals();
        if (!break_signal_) drain_output(drain_until);
        if (mouse_turned_off) read_reports_in_flight(drain_until);
    }
    handle_signals();
    restore_mode();
    // An output closed at the start, or one that closed or failed later (a pipe
    // whose reader left, a full disk, a socket whose peer closed), is said on
    // the standard error; a hang-up, which ends the input too, is not.
    bool output_lost = (closed_at_start_ & (1u << 1)) || (output_.dead() && !input_closed_);
    if (output_lost && output_fd_ == 1) {
        std::string message = program_invocation_short_name;
        if (output_.failure() != 0)
            message += std::string(": the standard output failed: ") + std::strerror(output_.failure()) + "\n";
        else
            message += ": the standard output is closed\n";
        (void)!write(2, message.data(), message.size());
    }
    tell_idle("exit");
}

bool Terminal::ended_by_signal() const { return break_signal_ || signal_state.ending; }

}  // namespace console
