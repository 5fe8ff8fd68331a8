// The Terminal's side of its questions (what is asked and due is
// TerminalQuestions'): the first frame's questions and the clock's added to
// the frames, what the first frame's answers said set on the presenter, the
// keyboard protocol and the cursor's style; and the exit's question, whose
// answer tells that the terminal has stopped reporting the mouse.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "console/terminal/clock.hpp"
#include "console/terminal/signals.hpp"
#include "console/terminal/terminal.hpp"

namespace console {

using namespace terminal_edge;

void Terminal::ask_questions() {
    // Asked with the first frame, of a terminal in raw mode.
    if (!questions_.first_turn()) return;
    if (!raw_ || !isatty(output_fd_)) return;
    frame_ += questions_.ask_first(presenter_.profile(), pacing_.link(), now_ms());
    decoder_.expect_answers_until(questions_.first_window_until_ms());
}

bool Terminal::ask_clock(const Screen& screen) {
    // A report from row 1 has the form of a modified F3: not asked there.
    if (!raw_ || !pacing_.may_ask_clock() || screen.cursor_row < 2 || !isatty(output_fd_)) return false;
    frame_ += TerminalQuestions::CLOCK_QUESTION;
    return true;
}

void Terminal::send_frame(bool clocked) {
    if (clocked) {
        // Told to a stop before the question can reach the terminal (the
        // answer's own bound follows below, once it is asked).
        signal_state.answers_due_until_ms = now_ms() + AnswerClock::BOUND_MS;
        signal_state.answers_due = static_cast<sig_atomic_t>(pacing_.clock_unanswered() + 1);
    }
    write_out(frame_);
    if (!clocked) return;
    // Its answer comes once the link has carried the frame and the answer
    // back: where a rate is told, that is when its bound starts; until the
    // terminal has answered once, the bound is the first frame's window.
    std::int64_t now = now_ms();
    pacing_.clock_asked(now, TerminalQuestions::clock_answer_due_by_ms(pacing_.link(), now));
    follow_answer_window();
}

void Terminal::follow_answer_window() {
    const AnswerWindows windows = pacing_.answer_windows(questions_.first_window_until_ms());
    decoder_.expect_answers_until(windows.answers_until_ms);
    if (windows.whole_answers_until_ms) decoder_.expect_whole_answers_until(*windows.whole_answers_until_ms);
    // A stop holds the input for these (see SignalState::answers_due).
    signal_state.answers_due_until_ms = pacing_.clock_due_by_ms();
    signal_state.answers_due = static_cast<sig_atomic_t>(pacing_.clock_unanswered());
}

void Terminal::take_answers() {
    // Answers count only within their window (see TerminalQuestions).
    const bool due = questions_.first_due(now_ms());
    AnswerReports& reports = answers_read_;
    reports.clear();
    decoder_.take_mode_reports(reports.modes);
    decoder_.take_cursor_style_reports(reports.cursor_styles);
    decoder_.take_keyboard_flags_reports(reports.keyboard_flags);
    decoder_.take_cursor_reports(reports.cursors);
    questions_.take_reports(reports, due);
    for (const CursorReport& report : reports.cursors) {
        // In the order asked: the first frame's questions, the clock's, the exit's.
        switch (questions_.take_cursor_report(report, due)) {
        case CursorAnswer::first_frame: break;
        case CursorAnswer::later:
            if (pacing_.clock_answered(now_ms()))
                follow_answer_window();
            else
                questions_.later_report_not_clocked();
            break;
        case CursorAnswer::first_frame_complete: {
            // All answers are in, within their window: the frames are clocked from now on.
            pacing_.start_clock(now_ms());
            follow_answer_window();
            std::optional<FirstAnswers> said = questions_.first_answers(presenter_.profile());
            if (!said) break;
            if (said->repeat) presenter_.set_repeat(*said->repeat);
            // The next frame pushes the protocol's level where the terminal has it.
            output_.set_keyboard_protocol(said->keyboard_protocol);
            if (said->cursor_style) set_user_cursor("\x1b[" + std::to_string(*said->cursor_style) + " q");
            if (said->alternate_screen) {
                presenter_.set_alternate_screen(true);
                signal_state.alternate_screen = true;
            }
            break;
        }
        }
    }
}

void Terminal::read_reports_in_flight(std::int64_t drain_until_ms) {
    handle_signals();
    // A hang-up, a terminal gone or handed to the shell, or a mouse end not
    // all written: nothing would answer, or the answer would be the shell's.
    bool written = output_.written();
    if (!questions_.first_answered() || !written || input_closed_ || output_.dead() || signal_state.background ||
        signal_state.hung_up)
        return;
    // The answer comes a round trip after the link has carried the last
    // frame. Where that is past the bound of the exit's wait for the output
    // (after a signal, which gives the output no time: later than now), it
    // would come after the end and reach the shell: nothing is asked.
    std::int64_t now = now_ms();
    if (pacing_.link().carried_by_ms(now) > (break_signal_ ? now : drain_until_ms)) return;
    int endings = signal_state.endings.load();
    write_out(TerminalQuestions::LAST_QUESTION);
    if (!break_signal_) drain_output(drain_until_ms);
    if (!output_.written()) return;
    now = now_ms();
    std::int64_t until_ms = questions_.ask_last(pacing_.link(), now);
    decoder_.expect_answers_until(until_ms);
    while (questions_.last_due() && !input_closed_ && !output_.dead() && !signal_state.background &&
           signal_state.endings.load() == endings) {
        std::int64_t left_ms = until_ms - now_ms();
        if (left_ms <= 0) break;
        // The output is watched so that a terminal that closes ends the wait.
        struct pollfd fds[3] = {{input_fd_, POLLIN, 0}, {signal_state.wake_pipe[0], POLLIN, 0}, {write_fd_, 0, 0}};
        if (poll(fds, 3, static_cast<int>(left_ms)) < 0) {
            if (errno != EINTR) break;
            continue;
        }
        if (fds[1].revents & POLLIN) empty_wake_pipe();
        if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) output_.die();
        if (fds[0].revents & POLLIN) {
            // One byte a read: the reading stops right behind the answer. What
            // came before it was sent before the terminal showed the end: the
            // reports, and keys aimed at the program's screen, which cannot
            // be given back to the shell (kernels refuse a program's typing
            // into a terminal's input); they are dropped.
            char byte = 0;
            ssize_t count = read(input_fd_, &byte, 1);
            if (count == 1) {
                ++bytes_read_;
                decoder_.feed_following(std::string_view(&byte, 1), now_ms(), decoded_);
            } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
                input_closed_ = true;
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            input_closed_ = true;
        }
        take_answers();
        decoded_.clear();
    }
    questions_.stop_waiting_for_last();
}

void Terminal::set_user_cursor(std::string_view bytes) {
    // Not given back while it changes: the handlers read it only while cursor_style is set.
    signal_state.cursor_style = false;
    if (bytes.empty() || bytes.size() > sizeof signal_state.user_cursor) return;
    std::copy(bytes.begin(), bytes.end(), signal_state.user_cursor);
    signal_state.user_cursor_length = static_cast<sig_atomic_t>(bytes.size());
    signal_state.cursor_style = true;
}

}  // namespace console
