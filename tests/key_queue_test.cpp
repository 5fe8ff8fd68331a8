// The keys read and waiting: taken in the order typed, a Ctrl-Break seen
// behind other keys at once, keys dropped behind the "window too small"
// notice, reading held back at the low mark, and the decoder's pending
// sequence settled only with no byte unread. Plain values: no terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/keys.hpp"
#include "console/terminal/key_queue.hpp"

namespace {

using console::KeyEvent;
using console::KeyQueue;

// Key codes as a test reads them; a Ctrl-Break shows as BREAK.
using Codes = std::vector<int>;
constexpr int BREAK = -1;

std::vector<KeyEvent> events_of(const Codes& codes) {
    std::vector<KeyEvent> events;
    for (int code : codes)
        events.push_back(code == BREAK ? KeyEvent{KeyEvent::Kind::ctrl_break, 0}
                                       : KeyEvent{KeyEvent::Kind::code, static_cast<std::uint8_t>(code)});
    return events;
}

int code_of(const KeyEvent& event) { return event.kind == KeyEvent::Kind::ctrl_break ? BREAK : event.code; }

// One step of a session with the queue: a read that brought `codes`, a take
// (what it gave is recorded, -2 where the key was dropped), the notice shown
// or gone, or every waiting key dropped.
enum class Action { read, take, notice_shown, notice_gone, discard };
constexpr int DROPPED = -2;
struct Step {
    Action action;
    Codes codes = {};
};

struct QueueCase {
    std::string name;
    std::vector<Step> steps;
    Codes taken;               // what the takes gave, in order
    bool break_waiting_after;  // whether a break still waits at the end
};

// Each case is named by its `name`.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& parameter) {
    return parameter.param.name;
}

class KeyQueueSession : public testing::TestWithParam<QueueCase> {};

TEST_P(KeyQueueSession, GivesTheKeysAsTyped) {
    KeyQueue queue;
    Codes taken;
    for (const Step& step : GetParam().steps) {
        switch (step.action) {
        case Action::read: queue.add(events_of(step.codes)); break;
        case Action::take: {
            ASSERT_FALSE(queue.empty());
            std::optional<KeyEvent> event = queue.take();
            taken.push_back(event ? code_of(*event) : DROPPED);
            break;
        }
        case Action::notice_shown: queue.set_behind_notice(true); break;
        case Action::notice_gone: queue.set_behind_notice(false); break;
        case Action::discard: queue.discard(); break;
        }
    }
    EXPECT_EQ(taken, GetParam().taken);
    EXPECT_EQ(queue.break_waiting(), GetParam().break_waiting_after);
}

const Step TAKE{Action::take};

INSTANTIATE_TEST_SUITE_P(
    Sessions, KeyQueueSession,
    testing::Values(
        QueueCase{
            "reads_in_order", {{Action::read, {65, 66}}, TAKE, {Action::read, {67}}, TAKE, TAKE}, {65, 66, 67}, false},
        // The break behind two keys is seen before they are taken, and no
        // longer once it has been.
        QueueCase{"break_behind_keys_waits", {{Action::read, {65, 66, BREAK}}, TAKE}, {65}, true},
        QueueCase{"break_taken_waits_no_longer", {{Action::read, {65, BREAK}}, TAKE, TAKE}, {65, BREAK}, false},
        QueueCase{"two_breaks_one_taken", {{Action::read, {BREAK, BREAK}}, TAKE}, {BREAK}, true},
        QueueCase{"discard_drops_keys_and_breaks",
                  {{Action::read, {65, BREAK}}, {Action::discard}, {Action::read, {66}}, TAKE},
                  {66},
                  false},
        // Behind the notice keys are dropped, the break is not; once a frame
        // shows the screen, keys count again.
        QueueCase{"dropped_behind_the_notice",
                  {{Action::notice_shown}, {Action::read, {65, BREAK, 66}}, TAKE, TAKE, TAKE},
                  {DROPPED, BREAK, DROPPED},
                  false},
        QueueCase{"kept_once_the_notice_is_gone",
                  {{Action::notice_shown}, {Action::read, {65, 66}}, TAKE, {Action::notice_gone}, TAKE},
                  {DROPPED, 66},
                  false},
        // A read after some were taken follows those still waiting.
        QueueCase{"read_after_a_take_follows_the_rest",
                  {{Action::read, {65, 66, 67}}, TAKE, {Action::read, {68}}, TAKE, TAKE, TAKE},
                  {65, 66, 67, 68},
                  false}),
    case_name<QueueCase>);

TEST(KeyQueue, IsReadOnlyWhileFewerThanTheLowMarkWait) {
    KeyQueue queue;
    EXPECT_TRUE(queue.wants_more());
    queue.add(events_of(Codes(KeyQueue::LOW_MARK - 1, 65)));
    EXPECT_TRUE(queue.wants_more());
    queue.add(events_of({66}));
    EXPECT_FALSE(queue.wants_more());
    // A key taken makes room, though its storage is reused only at the next read.
    ASSERT_TRUE(queue.take());
    EXPECT_TRUE(queue.wants_more());
    queue.add(events_of({67, 68}));
    EXPECT_FALSE(queue.wants_more());
}

struct LookCase {
    std::string name;
    bool keys_waiting;
    std::int64_t last_look_ms;  // a look that was answered true before; negative: none
    std::int64_t now_ms;
    bool looks;
};

class KeyQueueLook : public testing::TestWithParam<LookCase> {};

// While keys wait the terminal is read at most once a millisecond; with none
// waiting it is read at every ask.
TEST_P(KeyQueueLook, ReadsAtMostOnceAMillisecondWhileKeysWait) {
    const LookCase& look = GetParam();
    KeyQueue queue;
    if (look.last_look_ms >= 0) {
        ASSERT_TRUE(queue.look_for_more(look.last_look_ms));
    }
    if (look.keys_waiting) queue.add(events_of({65}));
    EXPECT_EQ(queue.look_for_more(look.now_ms), look.looks);
}

INSTANTIATE_TEST_SUITE_P(Looks, KeyQueueLook,
                         testing::Values(LookCase{"none_waiting_same_millisecond", false, 100, 100, true},
                                         LookCase{"waiting_same_millisecond", true, 100, 100, false},
                                         LookCase{"waiting_next_millisecond", true, 100, 101, true},
                                         LookCase{"waiting_first_look", true, -1, 0, true}),
                         case_name<LookCase>);

struct SettleCase {
    std::string name;
    std::optional<std::int64_t> deadline;
    std::int64_t now_ms;
    int unread;
    bool settles;
    bool unread_asked;  // the terminal is asked what waits only once the time is up
};

class KeyQueueSettle : public testing::TestWithParam<SettleCase> {};

TEST_P(KeyQueueSettle, SettlesOnlyWithNoByteUnread) {
    const SettleCase& settle = GetParam();
    bool asked = false;
    auto count_unread = [&] {
        asked = true;
        return settle.unread;
    };
    EXPECT_EQ(KeyQueue::settles(settle.deadline, settle.now_ms, count_unread), settle.settles);
    EXPECT_EQ(asked, settle.unread_asked);
}

INSTANTIATE_TEST_SUITE_P(Settles, KeyQueueSettle,
                         testing::Values(SettleCase{"nothing_pending", std::nullopt, 500, 0, false, false},
                                         SettleCase{"before_its_time", 500, 499, 0, false, false},
                                         SettleCase{"at_its_time_quiet", 500, 500, 0, true, true},
                                         SettleCase{"late_and_quiet", 500, 900, 0, true, true},
                                         SettleCase{"its_time_up_but_bytes_wait", 500, 900, 3, false, true}),
                         case_name<SettleCase>);

struct SuspendCase {
    std::string name;
    Codes codes;
    int suspend_code;
    Codes kept;
    bool found;
};

class SuspendKey : public testing::TestWithParam<SuspendCase> {};

TEST_P(SuspendKey, IsTakenOutOfTheCodes) {
    const SuspendCase& suspend = GetParam();
    std::vector<KeyEvent> events = events_of(suspend.codes);
    EXPECT_EQ(console::take_out_suspend_key(events, suspend.suspend_code), suspend.found);
    Codes kept;
    for (const KeyEvent& event : events) kept.push_back(code_of(event));
    EXPECT_EQ(kept, suspend.kept);
}

constexpr int CTRL_Z = 26;

INSTANTIATE_TEST_SUITE_P(
    Codes, SuspendKey,
    testing::Values(
        SuspendCase{"alone", {CTRL_Z}, CTRL_Z, {}, true},
        SuspendCase{"among_keys", {65, CTRL_Z, 66, CTRL_Z}, CTRL_Z, {65, 66}, true},
        SuspendCase{"absent", {65, 66}, CTRL_Z, {65, 66}, false},
        // The scan code after an extended key's 0 is never the suspend key
        // (scan code 26 is Alt-[).
        SuspendCase{
            "scan_code_kept", {console::KEY_EXTENDED, CTRL_Z, CTRL_Z}, CTRL_Z, {console::KEY_EXTENDED, CTRL_Z}, true},
        // A lone 0 at the end of a read has no scan code with it yet.
        SuspendCase{"lone_extended_at_the_end", {65, console::KEY_EXTENDED}, 0, {65}, true},
        SuspendCase{"no_suspend_key", {65, CTRL_Z}, -1, {65, CTRL_Z}, false}),
    case_name<SuspendCase>);

}  // namespace
