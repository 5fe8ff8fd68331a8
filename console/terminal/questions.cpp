// The first frame's questions to the terminal (how it repeats, whether its
// alternate screen switches, whether it speaks the keyboard protocol) and
// what its answers set; the clock's question each frame ends with, whose
// answer tells that the terminal has drawn it (see AnswerClock); and the
// exit's question, whose answer tells that the terminal has stopped reporting
// the mouse.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "console/terminal/clock.hpp"
#include "console/terminal/signals.hpp"
#include "console/terminal/terminal.hpp"

namespace console {

using namespace terminal_edge;

namespace {

// The question the first frame asks. The cursor's style (DECRQSS for
// DECSCUSR): xterm answers DCS 1 $ r N SP q, others DCS 0 $ r or nothing.
// Whether the keyboard protocol is there: a terminal that has it answers
// CSI ? flags u, others nothing. Whether the alternate screen switches: its
// mode is asked after entering it and after leaving it (a terminal that has
// it answers 1, set, and 2, reset; others 0 or nothing). How the terminal
// repeats, asked on the alternate screen, so that what the user's screen held
// before the program stays as it was (a terminal without one shows the probe
// on the normal screen, which the first frame clears): an "x" and a REP, a
// cursor report, a █ and a REP, a cursor report, at row 2 (a report from row
// 1 could be a modified F3); a terminal that repeats both answers columns 3
// and 5, tmux 3.3a (which repeats only single-byte characters) 3 and 4, one
// without REP 2 and 3. A third cursor report, from row 2 of the normal screen
// (a move only), comes last: terminals answer in order, so it ends the
// answers. The first frame follows at once.
constexpr char QUESTION[] =
    "\x1bP$q q\x1b\\\x1b[?u\x1b[?1049h\x1b[?1049$p"
    "\x1b[2Hx\x1b[b\x1b[6n\xe2\x96\x88\x1b[b\x1b[6n"
    "\x1b[?1049l\x1b[?1049$p\x1b[2H\x1b[6n";
// Where the first frame asks nothing else (a BBS terminal, a terminal drawn
// in CP437, one without REP or an alternate screen), it asks where the
// cursor is, from row 2: the answer says the terminal answers the clock's
// question (a move only; the first frame follows at once).
constexpr char CURSOR_QUESTION[] = "\x1b[2H\x1b[6n";
// The exit's question, behind the frame that turns the mouse off: where the
// cursor is (below the 80x25 area, so from row 2 down; a report from row 1, in
// a window of one row, is not told from a key and the wait runs its course).
constexpr char LAST_QUESTION[] = "\x1b[6n";
// About what the answers take on their way back (DCS 1 $ r 2 SP q ST, CSI ? 1 u,
// two mode reports and three cursor reports: 55 bytes), rounded up.
constexpr std::size_t ANSWER_BYTES = 64;
constexpr int CURSOR_ANSWERS = 3;
// The clock's question, behind a frame (or a piece of one) that leaves the
// cursor below row 1: terminals answer it once they have drawn all before it.
constexpr char CLOCK_QUESTION[] = "\x1b[6n";
// A cursor report on its way back: ESC [ 25 ; 80 R.
constexpr std::size_t CLOCK_ANSWER_BYTES = 8;
constexpr std::size_t MODE_ANSWERS = 2;
constexpr int ALTERNATE_SCREEN_MODE = 1049;

}  // namespace

void Terminal::ask_questions() {
    // Asked with the first frame.
    if (question_asked_) return;
    question_asked_ = true;
    bool worth_asking = presenter_.profile().repeat == TerminalProfile::Repeat::single_byte_glyphs ||
                        presenter_.profile().alternate_screen_asked || presenter_.profile().cursor_style;
    if (!raw_ || !isatty(output_fd_)) return;
    // Nothing waits to be written before the first frame: the question goes
    // out now. Its answers are due a round trip after the link has carried
    // it (by its pace, where known, as for the exit's question) and carried
    // them back.
    std::string_view question = CURSOR_QUESTION;
    std::size_t answer_bytes = CLOCK_ANSWER_BYTES;
    cursor_answers_due_ = 1;
    whole_question_ = presenter_.profile().charset == TerminalProfile::Charset::utf8 && worth_asking;
    if (whole_question_) {
        question = QUESTION;
        answer_bytes = ANSWER_BYTES;
        cursor_answers_due_ = CURSOR_ANSWERS;
    }
    frame_ += question;
    answers_due_until_ms_ =
        pace_.carried_by_ms(now_ms(), question.size()) + pace_.transmit_ms(answer_bytes) + ANSWER_WAIT_MS;
    decoder_.expect_answers_until(answers_due_until_ms_);
}

bool Terminal::ask_clock(const Screen& screen) {
    // A report from row 1 has the form of a modified F3: not asked there.
    if (!raw_ || !clock_.may_ask() || !clock_.wants_question(clock_bytes_) || screen.cursor_row < 2 ||
        !isatty(output_fd_))
        return false;
    frame_ += CLOCK_QUESTION;
    return true;
}

void Terminal::send_frame(bool clocked) {
    write_out(frame_);
    if (!clocked) return;
    // Its answer comes once the link has carried the frame and the answer
    // back: where a rate is told, that is when its bound starts; until the
    // terminal has answered once, the bound is the first frame's window.
    std::int64_t now = now_ms();
    std::int64_t link_due_ms = pace_.carried_by_ms(now) + pace_.transmit_ms(CLOCK_ANSWER_BYTES) + ANSWER_WAIT_MS;
    std::optional<std::int64_t> carried_ms;
    if (pace_.knows_carried()) carried_ms = pace_.carried_by_ms(now);
    clock_.asked(std::exchange(clock_bytes_, 0), clock_bytes_from_ms_, link_due_ms, carried_ms);
    follow_answer_window();
}

void Terminal::follow_answer_window() {
    decoder_.expect_answers_until(answers_due_until_ms_);
    // Once the clock runs, the terminal has answered: its cursor reports come whole.
    std::int64_t clock_until_ms = std::numeric_limits<std::int64_t>::min();
    if (clock_.unanswered() > 0) clock_until_ms = clock_.due_by_ms();
    if (clock_.running())
        decoder_.expect_whole_answers_until(clock_until_ms);
    else
        decoder_.expect_answers_until(std::max(answers_due_until_ms_, clock_until_ms));
}

void Terminal::take_answers() {
    // Answers count only within their window: what looks like one later (typed
    // by the user or a peer at a terminal that never answered) is no answer,
    // and switches nothing on.
    bool answers_due = cursor_answers_due_ > 0 && now_ms() <= answers_due_until_ms_;
    // Two mode reports answer the question; one more is enough to show the
    // answers are not as asked, and a peer that floods them costs no memory.
    mode_reports_.clear();
    decoder_.take_mode_reports(mode_reports_);
    for (const ModeReport& report : mode_reports_)
        if (answers_due && mode_answers_.size() <= MODE_ANSWERS) mode_answers_.push_back(report);
    cursor_style_reports_.clear();
    decoder_.take_cursor_style_reports(cursor_style_reports_);
    if (answers_due && !cursor_style_answer_ && !cursor_style_reports_.empty())
        cursor_style_answer_ = cursor_style_reports_.front();
    keyboard_reports_.clear();
    decoder_.take_keyboard_flags_reports(keyboard_reports_);
    if (answers_due && !keyboard_reports_.empty()) keyboard_answered_ = true;
    cursor_reports_.clear();
    decoder_.take_cursor_reports(cursor_reports_);
    for (const CursorReport& report : cursor_reports_) {
        // In the order asked: the first frame's questions, the clock's, the exit's.
        if (cursor_answers_due_ == 0 || !answers_due) {
            if (clock_.answered(now_ms())) {
                follow_answer_window();
                continue;
            }
            // The exit's question is answered; otherwise nobody asked (or
            // the first frame's answer came after its window: dropped).
            if (cursor_answers_due_ == 0) last_answer_due_ = false;
            continue;
        }
        cursor_answers_.push_back(report);
        if (--cursor_answers_due_ > 0) continue;
        // All answers are in, within their window: the frames are clocked from now on.
        answers_came_ = true;
        answers_due_until_ms_ = std::numeric_limits<std::int64_t>::min();
        clock_.start(now_ms());
        follow_answer_window();
        if (!whole_question_) continue;
        using Repeat = TerminalProfile::Repeat;
        if (presenter_.profile().repeat != Repeat::none) {
            const CursorReport& after_letter = cursor_answers_[0];
            const CursorReport& after_block = cursor_answers_[1];
            bool letters = after_letter.row == 2 && after_letter.column == 3;
            bool blocks = letters && after_block.row == 2 && after_block.column == 5;
            presenter_.set_repeat(blocks ? Repeat::any_glyph : letters ? Repeat::single_byte_glyphs : Repeat::none);
        }
        // The next frame pushes the protocol's level where the terminal has it.
        keyboard_protocol_ = keyboard_answered_;
        // The style the terminal said is the one given back; it also shows
        // the terminal sets styles, whatever terminfo says.
        if (cursor_style_answer_ && *cursor_style_answer_ >= 0 && !presenter_.profile().bbs)
            set_user_cursor("\x1b[" + std::to_string(*cursor_style_answer_) + " q");
        const std::vector<ModeReport> switched = {{ALTERNATE_SCREEN_MODE, 1}, {ALTERNATE_SCREEN_MODE, 2}};
        if (presenter_.profile().alternate_screen_asked && mode_answers_ == switched) {
            presenter_.set_alternate_screen(true);
            signal_state.alternate_screen = true;
        }
    }
}

void Terminal::read_reports_in_flight(std::int64_t drain_until_ms) {
    handle_signals();
    // A hang-up, a terminal gone or handed to the shell, or a mouse end not
    // all written: nothing would answer, or the answer would be the shell's.
    bool written = pending_offset_ >= pending_.size();
    if (!answers_came_ || !written || input_closed_ || output_dead_ || signal_state.background || signal_state.hung_up)
        return;
    // The answer comes a round trip after the link has carried the last
    // frame. Where that is past the bound of the exit's wait for the output
    // (after a signal, which gives the output no time: later than now), it
    // would come after the end and reach the shell: nothing is asked.
    std::int64_t now = now_ms();
    if (pace_.carried_by_ms(now) > (break_signal_ ? now : drain_until_ms)) return;
    int endings = signal_state.endings.load();
    write_out(LAST_QUESTION);
    if (!break_signal_) drain_output(drain_until_ms);
    if (pending_offset_ < pending_.size()) return;
    now = now_ms();
    std::int64_t until_ms = std::max(now, pace_.carried_by_ms(now)) + ANSWER_WAIT_MS;
    last_answer_due_ = true;
    decoder_.expect_answers_until(until_ms);
    while (last_answer_due_ && !input_closed_ && !output_dead_ && !signal_state.background &&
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
        if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) output_dead_ = true;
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
    last_answer_due_ = false;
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
