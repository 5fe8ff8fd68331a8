// What the program asked of the terminal, which of its answers are due, until
// when, and what they said (the answers are told apart from keys by the
// decoder's answer stage, console/input/answers.hpp).
//
// Three questions are asked. The first frame's, once: where the profile makes
// it worth asking (a UTF-8 terminal that may repeat, switch screens or set
// the cursor's style), how the terminal repeats, whether its alternate screen
// switches, whether it speaks the keyboard protocol and its cursor's style,
// ending with a cursor report; elsewhere only where the cursor is. Its
// answers are due within a window, a round trip after the link has carried
// the question and carried them back: only what comes within it counts, so
// that what looks like an answer later (typed by the user, or a peer at a
// terminal that never answered) switches nothing on. The clock's, which each
// frame may end with (see AnswerClock): a cursor report matched with the
// clock's questions in order, behind the first frame's. And the exit's, a
// cursor report behind the frame that turns the mouse off, asked only of a
// terminal whose first answers all came within their window. A value: the
// times are given, the link's pace is read, nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "console/input/answers.hpp"
#include "console/output/terminal_profile.hpp"
#include "console/terminal/link_pace.hpp"

namespace console {

// The answers of one read, as the decoder gave them (reused from read to read).
struct AnswerReports {
    std::vector<CursorReport> cursors;
    std::vector<ModeReport> modes;
    std::vector<int> keyboard_flags;
    std::vector<int> cursor_styles;
    void clear();
};

// What the first frame's answers said, all of them within their window.
struct FirstAnswers {
    // How the terminal repeats, where the profile would repeat.
    std::optional<TerminalProfile::Repeat> repeat;
    // The terminal speaks the keyboard protocol.
    bool keyboard_protocol = false;
    // The cursor's style the terminal said it has (DECSCUSR's number), which
    // is the one to give back; none where it did not know, or on a BBS terminal.
    std::optional<int> cursor_style;
    // The alternate screen switches, where the profile asked.
    bool alternate_screen = false;
    bool operator==(const FirstAnswers&) const = default;
};

// Whose answer a cursor report is, in the order the questions were asked.
enum class CursorAnswer { first_frame, first_frame_complete, later };

class TerminalQuestions {
public:
    // How long an answer still due is waited for beyond what the link takes:
    // a round trip over a slow link. A terminal that answered the first
    // frame's questions answers the last one as soon as it has drawn the last
    // frame: in milliseconds on the machine, in tens of them over a network,
    // in a few hundred over the slowest links people use (a satellite hop, a
    // congested mobile one). Half a second costs the user nothing where the
    // answer comes (the wait ends with it) and bounds what a lost one costs;
    // one later than that reaches the shell, as the reports it was to clear
    // would have.
    static constexpr int ANSWER_WAIT_MS = 500;
    // The clock's question, behind a frame (or a piece of one) that leaves
    // the cursor below row 1: terminals answer it once they have drawn all
    // before it.
    static constexpr std::string_view CLOCK_QUESTION = "\x1b[6n";
    // The exit's question: where the cursor is (below the 80x25 area, so from
    // row 2 down; a report from row 1, in a window of one row, is not told
    // from a key and the wait runs its course).
    static constexpr std::string_view LAST_QUESTION = "\x1b[6n";

    // Whether the first frame's questions are still to be asked; from this
    // call on they are not (asked now, or never).
    bool first_turn();
    // The first frame's questions are never to be asked (the last frame asks
    // nothing: no frame after it would use the answers).
    void skip_first() { asked_ = true; }
    // Asks the first frame's questions of a terminal drawn with `profile`, at
    // `now_ms`, over a link of pace `link`: returns their bytes (the first
    // frame follows them at once), whose answers are due from now until the
    // window's end.
    std::string_view ask_first(const TerminalProfile& profile, const LinkPace& link, std::int64_t now_ms);
    // Until when the first frame's answers count: the lowest time before they
    // are asked and once they are all in.
    std::int64_t first_window_until_ms() const { return window_until_ms_; }
    // Some of the first frame's answers have not come.
    bool first_outstanding() const { return cursor_answers_due_ > 0; }
    // Whether some of them are still waited for at `now_ms`: their window has not ended.
    bool first_awaited(std::int64_t now_ms) const { return cursor_answers_due_ > 0 && now_ms < window_until_ms_; }
    // How long from `now_ms` a wait for them lasts at most.
    int first_wait_ms(std::int64_t now_ms) const;
    // All of the first frame's answers came within their window: the terminal answers.
    bool first_answered() const { return answers_came_; }

    // Whether answers of the first frame that come at `now_ms` count (their window includes it).
    bool first_due(std::int64_t now_ms) const { return cursor_answers_due_ > 0 && now_ms <= window_until_ms_; }
    // Takes the mode reports, keyboard flags and cursor styles of one read;
    // they count where `due` (first_due when the read came). A flood costs no
    // memory: a report more than the question asks for is enough to show the
    // answers are not as asked.
    void take_reports(const AnswerReports& reports, bool due);
    // Takes one cursor report of that read: the first frame's where `due`
    // and some of its answers have not come (the last of them completes
    // them), else later, the clock's or the exit's (see later_report_not_clocked).
    CursorAnswer take_cursor_report(const CursorReport& report, bool due);
    // A later cursor report that was not the clock's: the exit's question is
    // answered, where the first frame's answers are all in (else it was one
    // of them, after its window: dropped).
    void later_report_not_clocked();
    // What the first frame's answers said, once all came within their window,
    // for a terminal drawn with `profile`; nothing where only the cursor was asked.
    std::optional<FirstAnswers> first_answers(const TerminalProfile& profile) const;

    // When the answer to the clock's question, handed to a link of pace
    // `link` at `now_ms`, is due at the latest by the link's pace: once it has
    // carried the frame and the answer back, and a round trip.
    static std::int64_t clock_answer_due_by_ms(const LinkPace& link, std::int64_t now_ms);
    // The exit's question went out whole at `now_ms`: returns until when its
    // answer is waited for, a round trip after the link has carried it.
    std::int64_t ask_last(const LinkPace& link, std::int64_t now_ms);
    // The exit's answer has not come (and is still waited for).
    bool last_due() const { return last_answer_due_; }
    // The wait for the exit's answer is over.
    void stop_waiting_for_last() { last_answer_due_ = false; }

private:
    bool asked_ = false;
    bool whole_question_ = false;  // the first frame asked how the terminal repeats and switches screens
    int cursor_answers_due_ = 0;   // the question is answered when the last cursor report came
    bool answers_came_ = false;
    bool last_answer_due_ = false;
    // Until when the answers are waited for, their window (none before the
    // question is asked or once answered).
    std::int64_t window_until_ms_ = std::numeric_limits<std::int64_t>::min();
    std::vector<CursorReport> cursor_answers_;
    std::vector<ModeReport> mode_answers_;
    bool keyboard_answered_ = false;
    std::optional<int> cursor_style_answer_;  // -1: the terminal did not know
};

}  // namespace console
