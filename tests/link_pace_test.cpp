// Pacing on a slow link: when the next frame may be made, by the caller's
// line rate or by a terminal's output queue, and a frame larger than a slow
// link carries at once sent in pieces that each show the model as it is when
// they are made and end in the whole model. Pieces are fed to the emulated
// terminal, which must show the model cell for cell at the end.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "console/terminal/description.hpp"
#include "console/terminal/link_pace.hpp"
#include "harness/emulated_terminal.hpp"

namespace {

using console::AnswerClock;
using console::Cell;
using console::LinkPace;
using console::Presenter;
using console::Screen;
using console::TerminalProfile;
using testing_support::EmulatedTerminal;

TEST(LinkPace, WithoutALinkNeverWaitsNorCuts) {
    LinkPace pace;
    pace.sent(1'000'000, 0);
    EXPECT_TRUE(pace.ready(0));
    EXPECT_EQ(pace.frame_budget(), 0u);
    EXPECT_EQ(pace.carried_by_ms(7), 7);
}

// 2400 bit/s carry 240 bytes a second: 240 bytes sent at 0 are carried at
// 1000 ms; the next frame may be made from 20 ms before.
TEST(LinkPace, ByLineRateWaitsUntilTheLinkHasCarriedWhatWasSent) {
    LinkPace pace = LinkPace::at_line_rate(2400);
    EXPECT_TRUE(pace.ready(0));
    EXPECT_EQ(pace.frame_budget(), 24u);  // a tenth of a second
    pace.sent(240, 0);
    EXPECT_FALSE(pace.ready(500));
    EXPECT_EQ(pace.wait_ms(500), 480);
    EXPECT_EQ(pace.carried_by_ms(500), 1000);
    EXPECT_FALSE(pace.ready(979));
    EXPECT_TRUE(pace.ready(980));
    // What is sent while the link is busy queues behind it; after an idle
    // link it starts when it is sent.
    pace.sent(24, 990);
    EXPECT_FALSE(pace.ready(1079));
    EXPECT_TRUE(pace.ready(1080));
    EXPECT_EQ(pace.carried_by_ms(2000), 2000);  // carried long ago
    pace.sent(240, 5000);
    EXPECT_FALSE(pace.ready(5979));
    EXPECT_TRUE(pace.ready(5980));
}

TEST(LinkPace, ByOutputQueueWaitsUntilTheQueueIsAllButEmptyAndCutsOnceItHeldBytes) {
    std::deque<std::optional<long>> queue_readings = {0, 0, 480, 48, 0, 96, std::nullopt};
    LinkPace pace = LinkPace::by_output_queue(
        [&]() {
            std::optional<long> reading = queue_readings.front();
            queue_readings.pop_front();
            return reading;
        },
        9600);
    // A queue that empties at once (a pseudo-terminal's): a fast link.
    EXPECT_TRUE(pace.ready(0));
    EXPECT_TRUE(pace.ready(1));
    EXPECT_EQ(pace.frame_budget(), 0u);
    // 480 bytes at 960 a second: half a second; looked at again within 100 ms.
    EXPECT_FALSE(pace.ready(2));
    EXPECT_EQ(pace.wait_ms(2), 100);
    EXPECT_EQ(pace.frame_budget(), 96u);
    // 48 bytes go out in 50 ms, more than the lead.
    EXPECT_FALSE(pace.ready(3));
    EXPECT_EQ(pace.wait_ms(3), 30);
    EXPECT_TRUE(pace.ready(4));
    EXPECT_EQ(pace.frame_budget(), 96u);
    // 96 bytes still queued are carried in 100 ms; a queue that cannot be read tells nothing.
    EXPECT_EQ(pace.carried_by_ms(10), 110);
    EXPECT_EQ(pace.carried_by_ms(10), 10);
}

// Bytes about to be handed to the link (a question whose answers are awaited)
// are carried behind what it still holds; without a link, at once.
TEST(LinkPace, TellsWhenBytesStillToComeAreCarried) {
    LinkPace none;
    EXPECT_EQ(none.carried_by_ms(7, 1000), 7);
    EXPECT_EQ(none.transmit_ms(1000), 0);

    LinkPace line = LinkPace::at_line_rate(1200);  // 120 bytes a second
    EXPECT_EQ(line.carried_by_ms(100, 12), 200);
    EXPECT_EQ(line.transmit_ms(60), 500);
    EXPECT_EQ(line.transmit_ms(1), 9);  // rounded up
    line.sent(120, 100);
    EXPECT_EQ(line.carried_by_ms(600, 12), 1200);  // behind the 120 bytes, carried at 1100

    std::optional<long> queued = 24;
    LinkPace queue = LinkPace::by_output_queue([&] { return queued; }, 2400);
    EXPECT_EQ(queue.carried_by_ms(0, 24), 200);
    EXPECT_EQ(queue.transmit_ms(24), 100);
    queued = std::nullopt;
    EXPECT_EQ(queue.carried_by_ms(0, 24), 100);
}

// The clock of the terminal's answers: the next frame waits while the newest
// question is unanswered and its bound has not passed; the answers, matched
// with the questions in the order asked, tell the rate the link was seen to
// carry, which sizes the pieces.
TEST(AnswerClock, WaitsForTheNewestAnswerWithinItsBound) {
    AnswerClock clock;
    EXPECT_TRUE(clock.may_ask());
    // The first frame's question: until the clock runs, it holds nothing,
    // and nothing more is asked.
    clock.asked(4000, 0, 500);
    EXPECT_FALSE(clock.waiting(0));
    EXPECT_FALSE(clock.may_ask());
    EXPECT_EQ(clock.due_by_ms(), 500);  // what can be its answer is awaited until then
    // The first frame's cursor report answered: the clock runs, and the
    // question already asked has the clock's bound.
    clock.start(300);
    EXPECT_TRUE(clock.may_ask());
    EXPECT_TRUE(clock.waiting(300 + AnswerClock::BOUND_MS - 1));
    EXPECT_EQ(clock.wait_ms(300 + AnswerClock::BOUND_MS - 100), 100);
    EXPECT_FALSE(clock.waiting(300 + AnswerClock::BOUND_MS));
    // Answered late, it is matched with its own question: 4000 bytes in 16 s,
    // a link of 250 bytes a second, cut into pieces of a twentieth of it.
    EXPECT_TRUE(clock.answered(16'000));
    EXPECT_FALSE(clock.answered(16'001));  // nothing asked: the report is not the clock's
    EXPECT_EQ(clock.bytes_per_second(), 250);
    EXPECT_EQ(clock.frame_budget(), 12u);
    // Once it answers, the bound is at least the clock's own, or three times
    // what the link was seen to take for the bytes.
    clock.asked(100, 20'000, 20'100);
    EXPECT_EQ(clock.due_by_ms(), 20'000 + AnswerClock::BOUND_MS);
    EXPECT_TRUE(clock.answered(20'400));  // 100 bytes in 400 ms
    EXPECT_EQ(clock.bytes_per_second(), 250);
    clock.asked(1000, 21'000, 21'000);
    EXPECT_EQ(clock.due_by_ms(), 21'000 + 3 * 4000);
    // A question behind one still on its way: its bytes are carried from that answer on.
    clock.asked(200, 21'100, 21'100);
    EXPECT_TRUE(clock.answered(25'000));
    EXPECT_TRUE(clock.waiting(25'000));
    EXPECT_TRUE(clock.answered(25'500));
    EXPECT_FALSE(clock.waiting(25'500));
    EXPECT_EQ(clock.bytes_per_second(), 400);
    // A fast round trip for a large frame shows the link is no longer slow.
    clock.asked(4000, 30'000, 30'000);
    EXPECT_TRUE(clock.answered(30'002));
    EXPECT_EQ(clock.frame_budget(), 0u);
}

// A large frame whose answer is lost before any rate was seen: the link
// carried less than it in the bound, so the frame that goes anyway goes in
// pieces of at most what that rate carries; a few bytes lost tell nothing.
TEST(AnswerClock, ALostAnswerBehindALargeFrameBoundsTheRate) {
    // The shortest round trip seen, behind a cursor move alone: 10 ms.
    AnswerClock clock;
    clock.asked(10, 0, 500);
    clock.start(5);
    ASSERT_TRUE(clock.answered(10));
    clock.asked(10, 100, 100);
    clock.look_for_lost(100 + AnswerClock::BOUND_MS);
    EXPECT_EQ(clock.frame_budget(), 0u);
    ASSERT_TRUE(clock.answered(1700));
    EXPECT_EQ(clock.frame_budget(), 0u);
    clock.asked(3000, 2000, 2000);
    clock.look_for_lost(2000 + AnswerClock::BOUND_MS - 1);
    EXPECT_EQ(clock.frame_budget(), 0u);  // not yet lost
    clock.look_for_lost(2000 + AnswerClock::BOUND_MS);
    EXPECT_EQ(clock.bytes_per_second(), 2000);  // 3000 bytes not carried in 1.5 s
    EXPECT_EQ(clock.frame_budget(), 100u);      // a twentieth of a second of it

    // Where the shortest round trip is longer (150 ms), pieces of two of them.
    AnswerClock far;
    far.asked(10, 0, 500);
    far.start(0);
    ASSERT_TRUE(far.answered(150));
    far.asked(3000, 200, 200);
    far.look_for_lost(200 + AnswerClock::BOUND_MS);
    EXPECT_EQ(far.frame_budget(), 600u);
}

// A terminal that never answered the first frame's question: the frame lost
// bounds the size of a piece, but no frame waits for anything, whatever was
// sent since.
TEST(AnswerClock, ATerminalThatNeverAnsweredHoldsNoFrame) {
    AnswerClock clock;
    clock.asked(4000, 0, 500);
    clock.look_for_lost(500);
    EXPECT_GT(clock.frame_budget(), 0u);
    EXPECT_FALSE(clock.may_ask());
    for (std::size_t unasked : {std::size_t{0}, std::size_t{100}, std::size_t{100'000}}) {
        EXPECT_FALSE(clock.holds_next(600, unasked, 550)) << unasked;
        EXPECT_EQ(clock.hold_ms(600, unasked, 550), 0) << unasked;
    }
}

TEST(AnswerClock, LostAnswersHoldNothingAndStopTheQuestionsUntilOneComes) {
    AnswerClock clock;
    clock.asked(100, 0, 500);
    clock.start(1);
    ASSERT_TRUE(clock.answered(1));
    EXPECT_EQ(clock.frame_budget(), 0u);  // too quick to tell a rate
    std::int64_t now = 10;
    for (std::size_t lost = 0; lost <= AnswerClock::LOST_AT_MOST; ++lost) {
        ASSERT_TRUE(clock.may_ask()) << lost << " lost";
        clock.asked(100, now, now);
        EXPECT_TRUE(clock.waiting(now + AnswerClock::BOUND_MS - 1));
        now += AnswerClock::BOUND_MS;
        EXPECT_FALSE(clock.waiting(now));  // lost: the next frame goes
    }
    EXPECT_FALSE(clock.may_ask());
    EXPECT_EQ(clock.unanswered(), AnswerClock::LOST_AT_MOST + 1);
    EXPECT_EQ(clock.hold_ms(now, 1000, now), 0);  // nor do the bytes sent since
    // The answers come after all, in order: the questions are asked again.
    while (clock.unanswered() > 0) ASSERT_TRUE(clock.answered(now));
    EXPECT_TRUE(clock.may_ask());
}

// When the next frame may go while an answer is awaited: where the link's
// pace is known and only the newest question is unanswered, LEAD_MS before
// the link will have carried it (the rate seen, a rate told, the later of the
// two); never while two are unanswered; and an exit's wait for the answers
// (waiting) lasts until they come, whatever the next frame does.
struct HoldCase {
    const char* name;
    long seen_bytes_per_second;  // what the round trip before showed; 0: none seen
    std::size_t bytes;           // behind the newest question, asked at 1000 ms
    std::optional<std::int64_t> told_carried_by_ms;
    std::size_t unasked_bytes;  // handed to the link behind the newest question, asking nothing
    bool asked_twice;           // a second question went 10 ms after the first
    std::int64_t hold_ms;       // at the newest question
};

const HoldCase HOLD_CASES[] = {
    // 1000 bytes a second seen: 100 bytes are carried at 1100; the next piece may go at 1080.
    {"RateSeenLetsTheNextPieceGoBeforeTheAnswer", 1000, 100, std::nullopt, 0, false, 80},
    // A piece that asked nothing went after it: carried behind it, at 1200.
    {"BytesBehindTheQuestionAreCarriedAfterIt", 1000, 100, std::nullopt, 100, false, 180},
    // No pace known: the answer itself is awaited, within its bound.
    {"NoPaceKnownWaitsTheAnswer", 0, 100, std::nullopt, 0, false, AnswerClock::BOUND_MS},
    {"RateToldAloneLetsItGo", 0, 100, 1500, 0, false, 480},
    // Both hold: the later of the two.
    {"RateToldLaterThanSeenHolds", 1000, 100, 1500, 0, false, 480},
    {"RateSeenLaterThanToldHolds", 1000, 1000, 1200, 0, false, 980},
    // The link carried it already: at once.
    {"CarriedAlreadyGoesAtOnce", 0, 100, 1010, 0, false, 0},
    // Two on their way: the first answer is awaited, however the pace says.
    {"TwoUnansweredWaitTheAnswer", 1000, 10, 1000, 0, true, AnswerClock::BOUND_MS},
};

void PrintTo(const HoldCase& test, std::ostream* out) { *out << test.name; }

class HoldNext : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HoldNext, GoesWhenThePaceSaysTheLinkHasCarriedTheNewestQuestion) {
    const HoldCase& test = GetParam();
    AnswerClock clock;
    clock.asked(10, 0, 500);
    clock.start(0);
    ASSERT_TRUE(clock.answered(1));  // the first frame's own
    if (test.seen_bytes_per_second > 0) {
        // A round trip of 500 ms for the bytes that rate carries in it.
        clock.asked(static_cast<std::size_t>(test.seen_bytes_per_second / 2), 1, 1);
        ASSERT_TRUE(clock.answered(501));
        ASSERT_EQ(clock.bytes_per_second(), test.seen_bytes_per_second);
    }
    std::int64_t now = 1000;
    clock.asked(test.bytes, now, now, test.told_carried_by_ms);
    if (test.asked_twice) {
        now += 10;
        clock.asked(test.bytes, now, now, test.told_carried_by_ms);
    }
    EXPECT_EQ(clock.hold_ms(now, test.unasked_bytes, now), test.hold_ms);
    EXPECT_EQ(clock.holds_next(now, test.unasked_bytes, now), test.hold_ms > 0);
    EXPECT_FALSE(clock.holds_next(now + test.hold_ms, test.unasked_bytes, now));
    // The answers are awaited for all that, at least as long.
    EXPECT_TRUE(clock.waiting(now));
    EXPECT_GE(clock.wait_ms(now), test.hold_ms);
}

INSTANTIATE_TEST_SUITE_P(Cases, HoldNext, ::testing::ValuesIn(HOLD_CASES),
                         [](const ::testing::TestParamInfo<HoldCase>& test) { return std::string(test.param.name); });

// Behind a piece sent before the answer to the one before came, the link
// was busy all along: its bytes are carried from that answer on (so an
// estimate ahead of the link is drawn back by each answer), and no more than
// two questions are ever on their way.
TEST(AnswerClock, PiecesSentAheadOfTheAnswerKeepTheLinkBusyAndAtMostTwoOnTheirWay) {
    AnswerClock clock;
    clock.asked(10, 0, 500);
    clock.start(0);
    ASSERT_TRUE(clock.answered(1));
    clock.asked(500, 1, 1);
    ASSERT_TRUE(clock.answered(501));  // 1000 bytes a second
    clock.asked(100, 1000, 1000);      // carried by 1100
    EXPECT_EQ(clock.hold_ms(1000), 80);
    clock.asked(100, 1080, 1080);
    EXPECT_TRUE(clock.holds_next(1190));  // two on their way: the answer is awaited
    // The first answer comes late, at 1130: the second piece is carried from then on.
    ASSERT_TRUE(clock.answered(1130));
    EXPECT_EQ(clock.hold_ms(1130), clock.carry_ms(100) - AnswerClock::LEAD_MS);
    ASSERT_TRUE(clock.answered(1230));
    EXPECT_FALSE(clock.waiting(1230));
    EXPECT_EQ(clock.bytes_per_second(), 1000);  // 100 bytes from the answer before, in 100 ms
}

// Where the rate was seen, a piece behind one whose question is on its way
// asks nothing, and the next asks for both: half the questions' bytes. The
// bytes behind the last answer still hold the next piece until the link is
// about to have carried them; without a rate seen, every piece asks.
TEST(AnswerClock, EveryOtherPieceAsksWhereTheRateWasSeen) {
    AnswerClock unseen;
    unseen.asked(10, 0, 500);
    unseen.start(0);
    EXPECT_TRUE(unseen.wants_question(0));  // the first frame's own on its way, no rate seen

    AnswerClock clock;
    clock.asked(10, 0, 500);
    clock.start(0);
    ASSERT_TRUE(clock.answered(1));
    EXPECT_TRUE(clock.wants_question(0));  // nothing on its way
    clock.asked(500, 1, 1);
    EXPECT_TRUE(clock.wants_question(0));  // a rate not yet seen: every piece asks
    ASSERT_TRUE(clock.answered(501));      // 1000 bytes a second
    clock.asked(100, 1000, 1000);
    EXPECT_FALSE(clock.wants_question(0));   // the piece before asked: this one does not
    EXPECT_TRUE(clock.wants_question(100));  // the piece before asked nothing: this one asks
    // Answered at 1100 with 100 bytes sent since at 1080, asking nothing:
    // the next piece goes as they are about to be carried.
    ASSERT_TRUE(clock.answered(1100));
    EXPECT_EQ(clock.hold_ms(1100, 100, 1080), 100 - AnswerClock::LEAD_MS);
    EXPECT_EQ(clock.hold_ms(1100, 0, 0), 0);
}

// The speed of the line a terminal receives from, as its termios says: a
// serial line's rate (here a pseudo-terminal set as a getty sets one); none
// for what is no terminal.
TEST(InputLineSpeed, AsTheTerminalsSpeedSays) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios mode {};
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    for (auto [speed, bits_per_second] : {std::pair<speed_t, long>{B300, 300}, {B2400, 2400}, {B38400, 38400}}) {
        ASSERT_EQ(cfsetispeed(&mode, speed), 0);
        ASSERT_EQ(cfsetospeed(&mode, speed), 0);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
        EXPECT_EQ(console::input_line_speed(slave), bits_per_second);
    }
    close(master);
    close(slave);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    EXPECT_EQ(console::input_line_speed(pipe_ends[0]), std::nullopt);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

// A BBS terminal without scroll controls (TERM=ansi-bbs): a scrolled article
// is every row of its window drawn again.
TerminalProfile bbs_profile() { return console::choose_profile({"ansi-bbs", "", "UTF-8", 8, false}); }

// Rows 6-24 from line `top` of a made-up article of long lines, no two alike.
void show_article(Screen& screen, int top) {
    for (int row = 6; row <= 24; ++row) {
        int line = top + row - 6;
        int length = 50 + line * 7 % 25;
        for (int column = 1; column <= 80; ++column) {
            auto letter = static_cast<std::uint8_t>('a' + (line * 31 + column * 7) % 26);
            screen.at(column, row) = Cell{column >= 2 && column < length ? letter : std::uint8_t{' '}, 0x07};
        }
    }
    screen.cursor_column = 1;
    screen.cursor_row = 6;
}

class PresentWithin : public ::testing::Test {
protected:
    void SetUp() override {
        terminal.set_cp437_relay(true);
        show_article(model, 0);
        std::string bytes;
        presenter.present(model, bytes);
        terminal.feed(bytes);
    }
    // One piece of at most `budget` bytes where it can be cut; fed to the terminal.
    bool piece(std::size_t budget, std::size_t& size) {
        std::string bytes;
        console::Presented presented;
        bool whole = console::present_within(presenter, model, budget, bytes, presented);
        size = bytes.size();
        terminal.feed(bytes);
        return whole;
    }

    Presenter presenter{bbs_profile()};
    Screen model;
    EmulatedTerminal terminal;
};

TEST_F(PresentWithin, AFrameOverTheBudgetGoesOutInRowsThatEndInTheModelAsItIsThen) {
    show_article(model, 1);
    // Above the article, a row whose blanks change only their (unseen) colour of text.
    for (int column = 1; column <= 80; ++column) model.at(column, 2) = Cell{' ', 0x0C};
    std::size_t size = 0;
    // A row of the article costs more than 60 bytes: one row a piece.
    EXPECT_FALSE(piece(24, size));
    EXPECT_LE(size, 120u);
    EXPECT_GT(size, 0u);
    EXPECT_FALSE(piece(24, size));
    // The model moves on while the frame goes out: the pieces follow it.
    show_article(model, 13);
    int pieces = 2;
    while (!piece(24, size)) {
        ASSERT_LE(++pieces, 40) << "the pieces do not end";
        EXPECT_LE(size, 120u);
        // Each piece leaves the cursor where the next begins: the first row
        // still to be drawn, not the model's cursor to move back from.
        int row_left = 1;
        while (row_left < console::SCREEN_ROWS && compare_with(terminal, model.cells, row_left, row_left).empty())
            ++row_left;
        EXPECT_EQ(terminal.cursor_row(), row_left) << "piece " << pieces;
        EXPECT_EQ(terminal.cursor_column(), 1) << "piece " << pieces;
    }
    // At most one piece a changed row and the last whole.
    EXPECT_LE(pieces, 2 + 19);
    EXPECT_EQ(compare_with(terminal, model.cells), "");
    EXPECT_EQ(terminal.cursor_row(), 6);
    EXPECT_EQ(terminal.cursor_column(), 1);
    // Nothing left to send.
    EXPECT_TRUE(piece(24, size));
    EXPECT_EQ(size, 0u);
}

// On a terminal of 24 rows the model's row 25 is never drawn: however it
// differs from what the first frame's clear left there, a frame cut into
// pieces ends with the last of the rows shown, no round spent on row 25.
TEST(PresentWithinOn24Rows, EveryPieceSendsSomethingAndTheRowsShownEndAsTheModel) {
    Presenter presenter{bbs_profile()};
    presenter.set_terminal_size(80, 24);
    EmulatedTerminal terminal(80, 24);
    terminal.set_cp437_relay(true);
    Screen model;
    show_article(model, 0);
    for (int column = 1; column <= 80; ++column) model.at(column, 25) = Cell{'=', 0x0E};
    std::string bytes;
    presenter.present(model, bytes);
    terminal.feed(bytes);
    show_article(model, 13);
    std::size_t size = 0;
    int pieces = 0;
    for (bool whole = false; !whole;) {
        ASSERT_LE(++pieces, 40) << "the pieces do not end";
        bytes.clear();
        console::Presented presented;
        whole = console::present_within(presenter, model, 24, bytes, presented);
        size = bytes.size();
        terminal.feed(bytes);
        EXPECT_GT(size, 0u) << "piece " << pieces;
    }
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(compare_with(terminal, model.cells, 1, 24), "");
}

TEST_F(PresentWithin, AFrameWithinTheBudgetOrWithoutOneGoesOutWhole) {
    std::size_t size = 0;
    // Two cells: well within.
    model.at(1, 10) = Cell{0xDB, 0x09};
    EXPECT_TRUE(piece(24, size));
    EXPECT_GT(size, 0u);
    // No budget: the whole scroll at once.
    show_article(model, 5);
    EXPECT_TRUE(piece(0, size));
    EXPECT_GT(size, 19u * 45);
    EXPECT_EQ(compare_with(terminal, model.cells), "");
}

}  // namespace
