// The bytes for the terminal: written as far as the output takes them, the
// rest kept for when it has room, an output that closes or fails dead from
// then on (why it failed kept where it did not close); and the keyboard
// protocol's level pushed on each screen the frames show and popped before
// they leave the alternate screen. Plain values: the writes go to a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/output/controls.hpp"
#include "console/terminal/control_sequences.hpp"
#include "console/terminal/output_queue.hpp"

namespace {

using console::OutputQueue;
using console::ScreenSwitch;

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& parameter) {
    return parameter.param.name;
}

// An output that answers each try as its script says: a count takes at most
// that many bytes, a negative count refuses with the error given.
struct ScriptedOutput {
    explicit ScriptedOutput(std::vector<OutputQueue::Written> answers) : script(std::move(answers)) {}
    std::vector<OutputQueue::Written> script;
    std::size_t next = 0;
    std::string received;
    int tries = 0;

    OutputQueue::Written operator()(std::string_view bytes) {
        ++tries;
        if (next == script.size()) return {-1, EAGAIN};  // no more room than the script gives
        OutputQueue::Written answer = script[next++];
        if (answer.count > 0) {
            answer.count = std::min<long>(answer.count, static_cast<long>(bytes.size()));
            received.append(bytes.substr(0, static_cast<std::size_t>(answer.count)));
        }
        return answer;
    }
};

struct FlushCase {
    std::string name;
    std::vector<OutputQueue::Written> script;
    std::string received;  // what the output took of "frame bytes"
    std::size_t waiting;
    bool dead;
    int failure;
};

class OutputQueueFlush : public testing::TestWithParam<FlushCase> {};

TEST_P(OutputQueueFlush, WritesWhatTheOutputTakes) {
    const FlushCase& flush = GetParam();
    OutputQueue queue;
    ScriptedOutput output(flush.script);
    queue.queue("frame ");
    queue.queue("bytes");
    queue.flush([&](std::string_view bytes) { return output(bytes); });
    EXPECT_EQ(output.received, flush.received);
    EXPECT_EQ(queue.waiting(), flush.waiting);
    EXPECT_EQ(queue.written(), flush.waiting == 0);
    EXPECT_EQ(queue.dead(), flush.dead);
    EXPECT_EQ(queue.failure(), flush.failure);
    EXPECT_EQ(queue.bytes_written(), static_cast<long long>(flush.received.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputQueueFlush,
    testing::Values(FlushCase{"takes_all", {{100, 0}}, "frame bytes", 0, false, 0},
                    FlushCase{"takes_it_in_parts", {{3, 0}, {4, 0}, {100, 0}}, "frame bytes", 0, false, 0},
                    // Full: the rest waits for room; a signal breaks off the try the same way.
                    FlushCase{"full_after_a_part", {{6, 0}, {-1, EAGAIN}}, "frame ", 5, false, 0},
                    FlushCase{"would_block", {{-1, EWOULDBLOCK}}, "", 11, false, 0},
                    FlushCase{"signal_breaks_off", {{2, 0}, {-1, EINTR}}, "fr", 9, false, 0},
                    // Closed or hung up: dead, the rest dropped, nothing said of why.
                    FlushCase{"closed", {{6, 0}, {0, 0}}, "frame ", 0, true, 0},
                    FlushCase{"reader_left", {{-1, EPIPE}}, "", 0, true, 0},
                    FlushCase{"hung_up", {{-1, EIO}}, "", 0, true, 0},
                    // Failed: why is kept for the standard error.
                    FlushCase{"disk_full", {{4, 0}, {-1, ENOSPC}}, "fram", 0, true, ENOSPC},
                    FlushCase{"file_too_large", {{-1, EFBIG}}, "", 0, true, EFBIG}),
    case_name<FlushCase>);

TEST(OutputQueue, WritesTheRestOnceThereIsRoom) {
    OutputQueue queue;
    ScriptedOutput output({{6, 0}, {-1, EAGAIN}, {100, 0}});
    auto write = [&](std::string_view bytes) { return output(bytes); };
    queue.queue("frame bytes");
    queue.flush(write);
    queue.queue(" more");  // behind what still waits
    queue.flush(write);
    EXPECT_EQ(output.received, "frame bytes more");
    EXPECT_TRUE(queue.written());
    EXPECT_EQ(queue.bytes_written(), 16);
}

TEST(OutputQueue, DeadTakesNothingMore) {
    OutputQueue queue;
    ScriptedOutput output({{-1, EAGAIN}, {100, 0}});
    auto write = [&](std::string_view bytes) { return output(bytes); };
    queue.queue("frame");
    queue.flush(write);
    // Seen gone by a wait: what waits is not written (the exit does not wait
    // for it), and the next flush drops it without a try.
    queue.die();
    EXPECT_FALSE(queue.written());
    queue.flush(write);
    EXPECT_TRUE(queue.written());
    queue.queue("more");
    queue.flush(write);
    EXPECT_TRUE(queue.written());
    EXPECT_EQ(output.tries, 1);
    EXPECT_EQ(output.received, "");
}

// Frames written as tokens: text, <enter> and <leave> (the presenter's switches
// of screen), <push> and <pop> (the keyboard protocol's level).
std::string spelled(std::string_view bytes) {
    using console::control::ENTER_ALTERNATE;
    using console::control::LEAVE_ALTERNATE;
    using console::terminal_edge::KEYBOARD_POP;
    using console::terminal_edge::KEYBOARD_PUSH;
    const std::pair<std::string_view, std::string_view> names[] = {
        {ENTER_ALTERNATE, "<enter>"}, {LEAVE_ALTERNATE, "<leave>"}, {KEYBOARD_PUSH, "<push>"}, {KEYBOARD_POP, "<pop>"}};
    std::string text;
    while (!bytes.empty()) {
        bool named = false;
        for (const auto& [control, name] : names) {
            if (bytes.starts_with(control)) {
                text += name;
                bytes.remove_prefix(control.size());
                named = true;
                break;
            }
        }
        if (!named) {
            text += bytes.front();
            bytes.remove_prefix(1);
        }
    }
    return text;
}

// A frame from its tokens, with the switches the presenter would report.
struct Frame {
    std::string bytes;
    std::vector<ScreenSwitch> switches;
};
Frame frame_of(std::string_view tokens) {
    Frame frame;
    while (!tokens.empty()) {
        if (tokens.starts_with("<enter>") || tokens.starts_with("<leave>")) {
            bool to_alternate = tokens.starts_with("<enter>");
            frame.switches.push_back({frame.bytes.size(), to_alternate});
            frame.bytes += to_alternate ? console::control::ENTER_ALTERNATE : console::control::LEAVE_ALTERNATE;
            tokens.remove_prefix(7);
        } else {
            frame.bytes += tokens.front();
            tokens.remove_prefix(1);
        }
    }
    return frame;
}

struct ScreensCase {
    std::string name;
    bool keyboard_protocol;
    std::vector<std::string> frames;  // tokens; "given back" stands for a stop that gave the terminal back
    std::vector<std::string> followed;
    bool on_normal;           // the level is pushed on the normal screen at the end
    bool on_alternate_shown;  // and on the alternate, which shows
};

class OutputQueueScreens : public testing::TestWithParam<ScreensCase> {};

TEST_P(OutputQueueScreens, PushesTheLevelOnEachScreenShown) {
    const ScreensCase& screens = GetParam();
    OutputQueue queue;
    queue.set_keyboard_protocol(screens.keyboard_protocol);
    std::vector<std::string> followed;
    for (const std::string& tokens : screens.frames) {
        if (tokens == "given back") {
            queue.screens_given_back();
            continue;
        }
        Frame frame = frame_of(tokens);
        queue.follow_screens(frame.bytes, frame.switches);
        followed.push_back(spelled(frame.bytes));
    }
    EXPECT_EQ(followed, screens.followed);
    EXPECT_EQ(queue.keyboard_on_normal(), screens.on_normal);
    EXPECT_EQ(queue.keyboard_on_alternate_shown(), screens.on_alternate_shown);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, OutputQueueScreens,
    testing::Values(
        ScreensCase{"no_protocol", false, {"a<enter>b", "<leave>c"}, {"a<enter>b", "<leave>c"}, false, false},
        ScreensCase{"normal_screen_once", true, {"a", "b"}, {"<push>a", "b"}, true, false},
        // Pushed on each screen the frame shows, once.
        ScreensCase{"into_the_alternate", true, {"<enter>a", "b"}, {"<push><enter><push>a", "b"}, true, true},
        // Popped before the frame leaves the alternate screen; the normal
        // screen keeps its own level.
        ScreensCase{"out_of_the_alternate",
                    true,
                    {"<enter>a", "<leave>b"},
                    {"<push><enter><push>a", "<pop><leave>b"},
                    true,
                    false},
        ScreensCase{"in_again",
                    true,
                    {"<enter>a", "<leave>b", "<enter>c"},
                    {"<push><enter><push>a", "<pop><leave>b", "<enter><push>c"},
                    true,
                    true},
        // A stop gave the terminal back, its levels popped: pushed again.
        ScreensCase{"after_a_stop",
                    true,
                    {"<enter>a", "given back", "<enter>b"},
                    {"<push><enter><push>a", "<push><enter><push>b"},
                    true,
                    true}),
    case_name<ScreensCase>);

TEST(OutputQueue, TheNormalLevelIsTakenOnce) {
    OutputQueue queue;
    queue.set_keyboard_protocol(true);
    std::string frame = "a";
    queue.follow_screens(frame, {});
    EXPECT_TRUE(queue.take_normal_level());
    EXPECT_FALSE(queue.take_normal_level());
    EXPECT_FALSE(queue.keyboard_on_normal());
    // The last frames push nothing more once the protocol is no longer wanted.
    queue.set_keyboard_protocol(false);
    frame = "b";
    queue.follow_screens(frame, {});
    EXPECT_EQ(frame, "b");
}

}  // namespace
