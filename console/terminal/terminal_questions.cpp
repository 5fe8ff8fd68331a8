#include "console/terminal/terminal_questions.hpp"

#include <algorithm>
#include <utility>

namespace console {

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
// About what the answers take on their way back (DCS 1 $ r 2 SP q ST, CSI ? 1 u,
// two mode reports and three cursor reports: 55 bytes), rounded up.
constexpr std::size_t ANSWER_BYTES = 64;
constexpr int CURSOR_ANSWERS = 3;
// A cursor report on its way back: ESC [ 25 ; 80 R.
constexpr std::size_t CLOCK_ANSWER_BYTES = 8;
constexpr std::size_t MODE_ANSWERS = 2;
constexpr int ALTERNATE_SCREEN_MODE = 1049;

}  // namespace

void AnswerReports::clear() {
    cursors.clear();
    modes.clear();
    keyboard_flags.clear();
    cursor_styles.clear();
}

bool TerminalQuestions::first_turn() { return !std::exchange(asked_, true); }

std::string_view TerminalQuestions::ask_first(const TerminalProfile& profile, const LinkPace& link,
                                              std::int64_t now_ms) {
    bool worth_asking = profile.repeat == TerminalProfile::Repeat::single_byte_glyphs ||
                        profile.alternate_screen_asked || profile.cursor_style;
    // Nothing waits to be written before the first frame: the question goes
    // out now. Its answers are due a round trip after the link has carried
    // it (by its pace, where known, as for the exit's question) and carried
    // them back.
    std::string_view question = CURSOR_QUESTION;
    std::size_t answer_bytes = CLOCK_ANSWER_BYTES;
    cursor_answers_due_ = 1;
    whole_question_ = profile.charset == TerminalProfile::Charset::utf8 && worth_asking;
    if (whole_question_) {
        question = QUESTION;
        answer_bytes = ANSWER_BYTES;
        cursor_answers_due_ = CURSOR_ANSWERS;
    }
    window_until_ms_ = link.carried_by_ms(now_ms, question.size()) + link.transmit_ms(answer_bytes) + ANSWER_WAIT_MS;
    return question;
}

int TerminalQuestions::first_wait_ms(std::int64_t now_ms) const {
    return static_cast<int>(std::min<std::int64_t>(window_until_ms_ - now_ms, ANSWER_WAIT_MS));
}

void TerminalQuestions::take_reports(const AnswerReports& reports, bool due) {
    for (const ModeReport& report : reports.modes)
        if (due && mode_answers_.size() <= MODE_ANSWERS) mode_answers_.push_back(report);
    if (due && !cursor_style_answer_ && !reports.cursor_styles.empty())
        cursor_style_answer_ = reports.cursor_styles.front();
    if (due && !reports.keyboard_flags.empty()) keyboard_answered_ = true;
}

CursorAnswer TerminalQuestions::take_cursor_report(const CursorReport& report, bool due) {
    if (cursor_answers_due_ == 0 || !due) return CursorAnswer::later;
    cursor_answers_.push_back(report);
    if (--cursor_answers_due_ > 0) return CursorAnswer::first_frame;
    answers_came_ = true;
    window_until_ms_ = std::numeric_limits<std::int64_t>::min();
    return CursorAnswer::first_frame_complete;
}

void TerminalQuestions::later_report_not_clocked() {
    if (cursor_answers_due_ == 0) last_answer_due_ = false;
}

std::optional<FirstAnswers> TerminalQuestions::first_answers(const TerminalProfile& profile) const {
    if (!answers_came_ || !whole_question_) return std::nullopt;
    FirstAnswers said;
    using Repeat = TerminalProfile::Repeat;
    if (profile.repeat != Repeat::none) {
        const CursorReport& after_letter = cursor_answers_[0];
        const CursorReport& after_block = cursor_answers_[1];
        bool letters = after_letter.row == 2 && after_letter.column == 3;
        bool blocks = letters && after_block.row == 2 && after_block.column == 5;
        said.repeat = blocks ? Repeat::any_glyph : letters ? Repeat::single_byte_glyphs : Repeat::none;
    }
    said.keyboard_protocol = keyboard_answered_;
    // The style the terminal said is the one given back; it also shows the
    // terminal sets styles, whatever terminfo says.
    if (cursor_style_answer_ && *cursor_style_answer_ >= 0 && !profile.bbs) said.cursor_style = cursor_style_answer_;
    const std::vector<ModeReport> switched = {{ALTERNATE_SCREEN_MODE, 1}, {ALTERNATE_SCREEN_MODE, 2}};
    said.alternate_screen = profile.alternate_screen_asked && mode_answers_ == switched;
    return said;
}

std::int64_t TerminalQuestions::clock_answer_due_by_ms(const LinkPace& link, std::int64_t now_ms) {
    return link.carried_by_ms(now_ms) + link.transmit_ms(CLOCK_ANSWER_BYTES) + ANSWER_WAIT_MS;
}

std::int64_t TerminalQuestions::ask_last(const LinkPace& link, std::int64_t now_ms) {
    last_answer_due_ = true;
    return std::max(now_ms, link.carried_by_ms(now_ms)) + ANSWER_WAIT_MS;
}

}  // namespace console
