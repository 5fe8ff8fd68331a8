// What the program asks of the terminal and what its answers say: the first
// frame's questions as the profile warrants, their window by the link's pace,
// the answers counted only within it and read as the terminal meant them
// (how it repeats, whether its alternate screen switches, the keyboard
// protocol, the cursor's style), and the exit's question. Plain values: no terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/terminal/link_pace.hpp"
#include "console/terminal/terminal_questions.hpp"

namespace {

using console::AnswerReports;
using console::CursorAnswer;
using console::CursorReport;
using console::FirstAnswers;
using console::LinkPace;
using console::ModeReport;
using console::TerminalProfile;
using console::TerminalQuestions;
using Repeat = TerminalProfile::Repeat;

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& parameter) {
    return parameter.param.name;
}

// A UTF-8 terminal whose terminfo entry may repeat, switch screens and set the cursor's style.
TerminalProfile xterm_like() {
    TerminalProfile profile;
    profile.repeat = Repeat::single_byte_glyphs;
    profile.alternate_screen_asked = true;
    profile.cursor_style = true;
    return profile;
}

TerminalProfile bbs_terminal() {
    TerminalProfile profile;
    profile.charset = TerminalProfile::Charset::cp437;
    profile.bbs = true;
    return profile;
}

// How many cursor reports the first frame's questions ask for.
int cursor_reports_asked(std::string_view question) {
    int count = 0;
    for (std::size_t at = question.find("\x1b[6n"); at != std::string_view::npos; at = question.find("\x1b[6n", at + 1))
        ++count;
    return count;
}

struct AskCase {
    std::string name;
    TerminalProfile profile;
    int cursor_reports;  // 3: the whole question; 1: only where the cursor is
};

class FirstQuestion : public testing::TestWithParam<AskCase> {};

TEST_P(FirstQuestion, AsksWhatTheProfileWarrants) {
    TerminalQuestions questions;
    ASSERT_TRUE(questions.first_turn());
    std::string_view question = questions.ask_first(GetParam().profile, LinkPace(), 1000);
    EXPECT_EQ(cursor_reports_asked(question), GetParam().cursor_reports);
    EXPECT_FALSE(questions.first_turn());  // once
    EXPECT_TRUE(questions.first_outstanding());
}

TerminalProfile with_only(void (*set)(TerminalProfile&)) {
    TerminalProfile profile;
    set(profile);
    return profile;
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, FirstQuestion,
    testing::Values(AskCase{"xterm_like", xterm_like(), 3},
                    AskCase{"repeats_only",
                            with_only([](TerminalProfile& p) { p.repeat = Repeat::single_byte_glyphs; }), 3},
                    AskCase{"switches_only", with_only([](TerminalProfile& p) { p.alternate_screen_asked = true; }), 3},
                    AskCase{"cursor_style_only", with_only([](TerminalProfile& p) { p.cursor_style = true; }), 3},
                    AskCase{"nothing_worth_asking", TerminalProfile{}, 1},
                    AskCase{"drawn_in_cp437", with_only([](TerminalProfile& p) {
                                p = xterm_like();
                                p.charset = TerminalProfile::Charset::cp437;
                            }),
                            1},
                    AskCase{"bbs_terminal", bbs_terminal(), 1}),
    case_name<AskCase>);

// The window is a round trip (half a second) after the link has carried the
// question and carried the answers back: at once without a link; at 2400
// bit/s the cursor's question (8 bytes) and its answer (8) take 34 ms each.
TEST(FirstQuestion, IsAnsweredWithinARoundTripOfTheLink) {
    TerminalQuestions fast;
    fast.ask_first(TerminalProfile{}, LinkPace(), 1000);
    EXPECT_EQ(fast.first_window_until_ms(), 1500);
    TerminalQuestions slow;
    LinkPace link = LinkPace::at_line_rate(2400);
    link.sent(240, 1000);  // a second's worth before it
    slow.ask_first(TerminalProfile{}, link, 1000);
    EXPECT_EQ(slow.first_window_until_ms(), 2000 + 34 + 34 + 500);
    EXPECT_TRUE(slow.first_awaited(2567));
    EXPECT_FALSE(slow.first_awaited(2568));
    EXPECT_EQ(slow.first_wait_ms(1000), TerminalQuestions::ANSWER_WAIT_MS);
    EXPECT_EQ(slow.first_wait_ms(2400), 168);
}

struct AnswersCase {
    std::string name;
    TerminalProfile profile;
    AnswerReports reports;
    std::int64_t came_ms;  // asked at 1000, the window ending at 1500
    std::vector<CursorAnswer> whose;
    bool answered;
    std::optional<FirstAnswers> said;
};

class FirstAnswersRead : public testing::TestWithParam<AnswersCase> {};

TEST_P(FirstAnswersRead, SayWhatTheTerminalCanDo) {
    const AnswersCase& answers = GetParam();
    TerminalQuestions questions;
    questions.ask_first(answers.profile, LinkPace(), 1000);
    const bool due = questions.first_due(answers.came_ms);
    questions.take_reports(answers.reports, due);
    std::vector<CursorAnswer> whose;
    for (const CursorReport& report : answers.reports.cursors)
        whose.push_back(questions.take_cursor_report(report, due));
    EXPECT_EQ(whose, answers.whose);
    EXPECT_EQ(questions.first_answered(), answers.answered);
    EXPECT_EQ(questions.first_answers(answers.profile), answers.said);
}

using enum CursorAnswer;
const std::vector<ModeReport> SWITCHES = {{1049, 1}, {1049, 2}};
const std::vector<CursorAnswer> ALL_THREE = {first_frame, first_frame, first_frame_complete};

FirstAnswers said(std::optional<Repeat> repeat, bool keyboard, std::optional<int> style, bool alternate) {
    return FirstAnswers{repeat, keyboard, style, alternate};
}

INSTANTIATE_TEST_SUITE_P(Terminals, FirstAnswersRead,
                         testing::Values(
                             // xterm: REP after any glyph, both switches, no keyboard protocol, its steady block.
                             AnswersCase{"xterm",
                                         xterm_like(),
                                         {{{2, 3}, {2, 5}, {2, 1}}, SWITCHES, {}, {2}},
                                         1100,
                                         ALL_THREE,
                                         true,
                                         said(Repeat::any_glyph, false, 2, true)},
                             // tmux 3.3a repeats only single-byte glyphs.
                             AnswersCase{"tmux",
                                         xterm_like(),
                                         {{{2, 3}, {2, 4}, {2, 1}}, SWITCHES, {}, {}},
                                         1100,
                                         ALL_THREE,
                                         true,
                                         said(Repeat::single_byte_glyphs, false, std::nullopt, true)},
                             AnswersCase{"no_repeat",
                                         xterm_like(),
                                         {{{2, 2}, {2, 3}, {2, 1}}, SWITCHES, {}, {}},
                                         1100,
                                         ALL_THREE,
                                         true,
                                         said(Repeat::none, false, std::nullopt, true)},
                             // A terminal of the keyboard protocol says its flags.
                             AnswersCase{"keyboard_protocol",
                                         xterm_like(),
                                         {{{2, 3}, {2, 5}, {2, 1}}, SWITCHES, {0}, {1}},
                                         1100,
                                         ALL_THREE,
                                         true,
                                         said(Repeat::any_glyph, true, 1, true)},
                             // The alternate screen that does not switch (mode unknown), or
                             // reports flooded past what was asked: not taken as switching.
                             AnswersCase{"does_not_switch",
                                         xterm_like(),
                                         {{{2, 3}, {2, 5}, {2, 1}}, {{1049, 0}, {1049, 0}}, {}, {}},
                                         1100,
                                         ALL_THREE,
                                         true,
                                         said(Repeat::any_glyph, false, std::nullopt, false)},
                             AnswersCase{"flooded_modes",
                                         xterm_like(),
                                         {{{2, 3}, {2, 5}, {2, 1}}, {{1049, 1}, {1049, 2}, {1049, 2}}, {}, {}},
                                         1100,
                                         ALL_THREE,
                                         true,
                                         said(Repeat::any_glyph, false, std::nullopt, false)},
                             // A style the terminal does not know is no style to give back.
                             AnswersCase{"style_unknown",
                                         xterm_like(),
                                         {{{2, 3}, {2, 5}, {2, 1}}, SWITCHES, {}, {-1}},
                                         1100,
                                         ALL_THREE,
                                         true,
                                         said(Repeat::any_glyph, false, std::nullopt, true)},
                             // Only at the window's very end do they still count; after it they are no answers.
                             AnswersCase{"at_the_windows_end",
                                         xterm_like(),
                                         {{{2, 3}, {2, 5}, {2, 1}}, SWITCHES, {}, {}},
                                         1500,
                                         ALL_THREE,
                                         true,
                                         said(Repeat::any_glyph, false, std::nullopt, true)},
                             AnswersCase{"too_late",
                                         xterm_like(),
                                         {{{2, 3}, {2, 5}, {2, 1}}, SWITCHES, {1}, {2}},
                                         1501,
                                         {later, later, later},
                                         false,
                                         std::nullopt},
                             // Two of three: the answers are not all in yet.
                             AnswersCase{"not_all_in",
                                         xterm_like(),
                                         {{{2, 3}, {2, 5}}, SWITCHES, {}, {}},
                                         1100,
                                         {first_frame, first_frame},
                                         false,
                                         std::nullopt},
                             // Where only the cursor was asked, its report says the terminal
                             // answers, and nothing more; a second report is a later one's.
                             AnswersCase{"cursor_only",
                                         TerminalProfile{},
                                         {{{2, 1}, {2, 1}}, {}, {}, {}},
                                         1100,
                                         {first_frame_complete, later},
                                         true,
                                         std::nullopt}),
                         case_name<AnswersCase>);

// The exit's question is answered by a later cursor report that is not the
// clock's, once the first frame's answers are all in.
TEST(LastQuestion, IsAnsweredByALaterReport) {
    TerminalQuestions questions;
    questions.ask_first(TerminalProfile{}, LinkPace(), 1000);
    ASSERT_EQ(questions.take_cursor_report({2, 1}, questions.first_due(1010)), first_frame_complete);
    EXPECT_EQ(questions.ask_last(LinkPace(), 2000), 2000 + TerminalQuestions::ANSWER_WAIT_MS);
    EXPECT_TRUE(questions.last_due());
    ASSERT_EQ(questions.take_cursor_report({25, 1}, questions.first_due(2010)), later);
    questions.later_report_not_clocked();
    EXPECT_FALSE(questions.last_due());
}

TEST(LastQuestion, IsNotAnsweredByAFirstAnswerAfterItsWindow) {
    TerminalQuestions questions;
    questions.ask_first(TerminalProfile{}, LinkPace(), 1000);
    questions.ask_last(LinkPace(), 1200);
    ASSERT_EQ(questions.take_cursor_report({2, 1}, questions.first_due(1600)), later);
    questions.later_report_not_clocked();
    EXPECT_TRUE(questions.last_due());
    questions.stop_waiting_for_last();
    EXPECT_FALSE(questions.last_due());
}

}  // namespace
