// The first frame's questions to the terminal (how it repeats, whether its
// alternate screen switches, whether it speaks the keyboard protocol) and
// what its answers set.
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>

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
constexpr int CURSOR_ANSWERS = 3;
constexpr std::size_t MODE_ANSWERS = 2;
constexpr int ALTERNATE_SCREEN_MODE = 1049;

}  // namespace

void Terminal::ask_questions() {
    // Asked with the first frame.
    if (question_asked_) return;
    question_asked_ = true;
    bool worth_asking = presenter_.profile().repeat == TerminalProfile::Repeat::single_byte_glyphs ||
                        presenter_.profile().alternate_screen_asked || presenter_.profile().cursor_style;
    if (raw_ && isatty(output_fd_) && presenter_.profile().charset == TerminalProfile::Charset::utf8 && worth_asking) {
        frame_ += QUESTION;
        cursor_answers_due_ = CURSOR_ANSWERS;
        answers_due_until_ms_ = now_ms() + ANSWER_WAIT_MS;
        decoder_.expect_answers_until(answers_due_until_ms_);
    }
}

void Terminal::take_answers() {
    // Two mode reports answer the question; one more is enough to show the
    // answers are not as asked, and a peer that floods them costs no memory.
    mode_reports_.clear();
    decoder_.take_mode_reports(mode_reports_);
    for (const ModeReport& report : mode_reports_)
        if (cursor_answers_due_ > 0 && mode_answers_.size() <= MODE_ANSWERS) mode_answers_.push_back(report);
    cursor_style_reports_.clear();
    decoder_.take_cursor_style_reports(cursor_style_reports_);
    if (cursor_answers_due_ > 0 && !cursor_style_answer_ && !cursor_style_reports_.empty())
        cursor_style_answer_ = cursor_style_reports_.front();
    keyboard_reports_.clear();
    decoder_.take_keyboard_flags_reports(keyboard_reports_);
    if (cursor_answers_due_ > 0 && !keyboard_reports_.empty()) keyboard_answered_ = true;
    cursor_reports_.clear();
    decoder_.take_cursor_reports(cursor_reports_);
    for (const CursorReport& report : cursor_reports_) {
        if (cursor_answers_due_ == 0) continue;  // nobody asked
        cursor_answers_.push_back(report);
        if (--cursor_answers_due_ > 0) continue;
        // All answers are in.
        answers_due_until_ms_ = std::numeric_limits<std::int64_t>::min();
        decoder_.expect_answers_until(answers_due_until_ms_);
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

void Terminal::set_user_cursor(std::string_view bytes) {
    // Not given back while it changes: the handlers read it only while cursor_style is set.
    signal_state.cursor_style = false;
    if (bytes.empty() || bytes.size() > sizeof signal_state.user_cursor) return;
    std::copy(bytes.begin(), bytes.end(), signal_state.user_cursor);
    signal_state.user_cursor_length = static_cast<sig_atomic_t>(bytes.size());
    signal_state.cursor_style = true;
}

}  // namespace console
