// When the next frame may go and how large it may be: by the link's pace, by
// the terminal's answers, by both where both are known; the smaller of the
// rates told and seen cuts a frame; a lost answer that shows a slow link
// counts; the last frame waits for nothing. Plain values: times are given.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "console/terminal/link_pace.hpp"
#include "console/terminal/pacing.hpp"

namespace {

using console::AnswerClock;
using console::LinkPace;
using console::Pacing;

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& parameter) {
    return parameter.param.name;
}

// A pacing as a frame left it at 0 ms: `sent` bytes handed to a link of
// `bits_per_second` (0: no link known), a clock question behind them where
// `asked`, the clock running where `clock_runs` (the terminal answered the
// first frame), its answer come at `answered_ms`.
struct State {
    long bits_per_second = 0;
    std::size_t sent = 0;
    bool asked = false;
    bool clock_runs = false;
    std::int64_t answered_ms = -1;  // negative: not answered
    bool stopped = false;
};

Pacing paced(const State& state) {
    Pacing pacing;
    if (state.bits_per_second > 0) pacing.set_link(LinkPace::at_line_rate(state.bits_per_second));
    if (state.clock_runs) pacing.start_clock(0);
    if (state.sent > 0) pacing.sent(state.sent, 0);
    if (state.asked) pacing.clock_asked(0, 0);
    if (state.answered_ms >= 0) pacing.clock_answered(state.answered_ms);
    if (state.stopped) pacing.stop();
    return pacing;
}

struct GoCase {
    std::string name;
    State state;
    std::int64_t now_ms;
    bool may_go;
    int wait_ms;  // while it may not
};

class PacingNextFrame : public testing::TestWithParam<GoCase> {};

TEST_P(PacingNextFrame, GoesWhenTheLinkAndTheTerminalHaveTakenTheLast) {
    const GoCase& go = GetParam();
    Pacing pacing = paced(go.state);
    EXPECT_EQ(pacing.frame_may_go(go.now_ms), go.may_go);
    EXPECT_EQ(pacing.owed(), !go.may_go);
    if (!go.may_go) {
        EXPECT_EQ(pacing.owed_wait_ms(go.now_ms), go.wait_ms);
    }
}

constexpr std::int64_t BOUND = AnswerClock::BOUND_MS;

// 2400 bit/s carry 240 bytes a second; the next frame may be made 20 ms
// before the link has carried the last.
INSTANTIATE_TEST_SUITE_P(
    States, PacingNextFrame,
    testing::Values(
        GoCase{"nothing_known", State{}, 0, true, 0},
        GoCase{"link_busy", State{.bits_per_second = 2400, .sent = 240}, 500, false, 480},
        GoCase{"link_carried_it", State{.bits_per_second = 2400, .sent = 240}, 980, true, 0},
        GoCase{"answer_due", State{.sent = 100, .asked = true, .clock_runs = true}, 100, false, BOUND - 100},
        GoCase{"answer_came", State{.sent = 100, .asked = true, .clock_runs = true, .answered_ms = 50}, 60, true, 0},
        // Past its bound an answer is taken as lost: the frame goes anyway.
        GoCase{"answer_lost", State{.sent = 100, .asked = true, .clock_runs = true}, BOUND, true, 0},
        // Before the terminal has answered once, a question holds nothing.
        GoCase{"clock_not_running", State{.sent = 100, .asked = true}, 100, true, 0},
        // Both known, only the newest question unanswered: the next piece goes
        // as the link is about to have carried the last, as the rate told says.
        GoCase{"both_wait", State{.bits_per_second = 2400, .sent = 240, .asked = true, .clock_runs = true}, 500, false,
               480},
        GoCase{"answered_but_link_busy",
               State{.bits_per_second = 2400, .sent = 240, .asked = true, .clock_runs = true, .answered_ms = 50}, 500,
               false, 480},
        // The last frame waits for nothing.
        GoCase{"stopped",
               State{.bits_per_second = 2400, .sent = 240, .asked = true, .clock_runs = true, .stopped = true}, 100,
               true, 0}),
    case_name<GoCase>);

// Which cut a frame takes: none, the link's by the rate told, or the clock's
// by the rate its answers showed.
enum class Cut { none, told, seen };

struct BudgetCase {
    std::string name;
    State state;
    std::int64_t now_ms;
    Cut cut;
};

class PacingBudget : public testing::TestWithParam<BudgetCase> {};

// The link's cut and the clock's, each as it would be alone.
std::size_t told_budget(const State& state) {
    return state.bits_per_second > 0 ? LinkPace::at_line_rate(state.bits_per_second).frame_budget() : 0;
}
std::size_t seen_budget(const State& state, std::int64_t now_ms) {
    AnswerClock clock;
    if (state.clock_runs) clock.start(0);
    if (state.asked) clock.asked(state.sent, 0, 0);
    if (state.answered_ms >= 0) clock.answered(state.answered_ms);
    clock.look_for_lost(now_ms);
    return clock.frame_budget();
}

TEST_P(PacingBudget, CutsByTheSmallerOfTheRatesToldAndSeen) {
    const BudgetCase& budget = GetParam();
    const std::size_t told = told_budget(budget.state);
    const std::size_t seen = seen_budget(budget.state, budget.now_ms);
    Pacing pacing = paced(budget.state);
    const std::size_t cut = pacing.frame_budget(budget.now_ms);
    switch (budget.cut) {
    case Cut::none: EXPECT_EQ(cut, 0u); break;
    case Cut::told:
        EXPECT_GT(told, 0u);
        EXPECT_EQ(cut, told) << "seen: " << seen;
        break;
    case Cut::seen:
        EXPECT_GT(seen, 0u);
        EXPECT_EQ(cut, seen) << "told: " << told;
        break;
    }
}

// A tenth of a second is 24 bytes at 2400 bit/s and 192 at 19200; 1,000
// bytes answered after a second were seen to go at 1,000 bytes a second,
// whose pieces lie between the two.
INSTANTIATE_TEST_SUITE_P(
    Rates, PacingBudget,
    testing::Values(
        BudgetCase{"nothing_known", State{}, 0, Cut::none},
        BudgetCase{"told_2400", State{.bits_per_second = 2400}, 0, Cut::told},
        BudgetCase{"seen_only", State{.sent = 1000, .asked = true, .clock_runs = true, .answered_ms = 1000}, 1000,
                   Cut::seen},
        BudgetCase{"told_slower_than_seen",
                   State{.bits_per_second = 2400, .sent = 1000, .asked = true, .clock_runs = true, .answered_ms = 1000},
                   1000, Cut::told},
        BudgetCase{
            "seen_slower_than_told",
            State{.bits_per_second = 19200, .sent = 1000, .asked = true, .clock_runs = true, .answered_ms = 1000}, 1000,
            Cut::seen},
        // 1,000 bytes unanswered 1.6 s later: the link carried at most 625 a second.
        BudgetCase{"lost_answer_shows_a_slow_link", State{.sent = 1000, .asked = true, .clock_runs = true}, 1600,
                   Cut::seen},
        BudgetCase{"answered_at_once_no_cut", State{.sent = 1000, .asked = true, .clock_runs = true, .answered_ms = 5},
                   10, Cut::none},
        BudgetCase{"stopped", State{.bits_per_second = 2400, .stopped = true}, 0, Cut::none}),
    case_name<BudgetCase>);

// The bytes handed over since the clock's last question are what its answer
// times: two writes of 300 and 700 bytes cut as one of 1,000 does.
TEST(Pacing, TimesEveryByteSinceTheLastQuestion) {
    Pacing pacing;
    pacing.start_clock(0);
    pacing.sent(300, 0);
    pacing.sent(700, 0);
    pacing.clock_asked(0, 0);
    ASSERT_TRUE(pacing.clock_answered(1000));
    const State whole{.sent = 1000, .asked = true, .clock_runs = true, .answered_ms = 1000};
    const State last_write_only{.sent = 700, .asked = true, .clock_runs = true, .answered_ms = 1000};
    ASSERT_NE(seen_budget(whole, 1000), seen_budget(last_write_only, 1000));
    EXPECT_EQ(pacing.frame_budget(1000), seen_budget(whole, 1000));
}

TEST(Pacing, TriesAFrameUnderAFloodEveryQuarterSecond) {
    Pacing pacing;
    pacing.tried(1000);
    EXPECT_FALSE(pacing.flood_frame_due(1000 + Pacing::FLOOD_FRAME_MS - 1));
    EXPECT_TRUE(pacing.flood_frame_due(1000 + Pacing::FLOOD_FRAME_MS));
}

// What can be an answer waits for its next byte until the first frame's
// window ends or, while a clock question is unanswered, its bound passes,
// whichever is later; once the clock runs, the clock's answers have a window
// of their own, as those of a terminal known to answer each whole.
TEST(Pacing, AnswersCountUntilTheLaterOfTheWindowAndTheBound) {
    Pacing pacing;
    EXPECT_EQ(pacing.answer_windows(1200).answers_until_ms, 1200);
    EXPECT_FALSE(pacing.answer_windows(1200).whole_answers_until_ms);
    pacing.clock_asked(0, 1400);  // before the clock runs: the link's due time is its bound
    EXPECT_EQ(pacing.answer_windows(1200).answers_until_ms, 1400);
    EXPECT_EQ(pacing.answer_windows(2000).answers_until_ms, 2000);
    EXPECT_FALSE(pacing.answer_windows(1200).whole_answers_until_ms);
    pacing.start_clock(0);
    const console::AnswerWindows running = pacing.answer_windows(1200);
    EXPECT_EQ(running.answers_until_ms, 1200);
    EXPECT_EQ(running.whole_answers_until_ms, BOUND);
    ASSERT_TRUE(pacing.clock_answered(10));
    EXPECT_EQ(pacing.answer_windows(1200).whole_answers_until_ms, std::numeric_limits<std::int64_t>::min());
}

}  // namespace
