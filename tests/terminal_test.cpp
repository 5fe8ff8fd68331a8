// The console on a real pseudo-terminal: what the user sees, the keys, and
// the terminal's mode after every way out.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "console/console.hpp"
#include "console/input/key_decoder.hpp"
#include "console/output/terminal_profile.hpp"
#include "console/screen.hpp"
#include "console/terminal/description.hpp"
#include "harness/started_processes.hpp"
#include "harness/terminal_session.hpp"
#include "tests/support/sgr.hpp"

namespace {

using testing_support::long_sgr_sequences;

using testing_support::SessionOptions;
using testing_support::TerminalSession;

// The probe's screen: code (index mod 256) in attribute ((index*7 + index/80) mod 128).
console::CellGrid probe_pattern() {
    console::CellGrid cells;
    for (int index = 0; index < console::SCREEN_CELLS; ++index)
        cells[static_cast<std::size_t>(index)] = console::Cell{
            static_cast<std::uint8_t>(index % 256), static_cast<console::Attribute>((index * 7 + index / 80) % 128)};
    return cells;
}

SessionOptions probe(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) {
    SessionOptions options;
    options.command = {testing_support::built_program("console_probe")};
    options.command.insert(options.command.end(), arguments.begin(), arguments.end());
    options.environment = std::move(environment);
    return options;
}

std::string bottom_row_text(const TerminalSession& session, int length) {
    return session.screen().row_text(25, 1, length);
}

// Receives the program's output until the terminal holds `count` cursor reports for it.
bool wait_held_cursor_reports(TerminalSession& session, std::size_t count) {
    while (static_cast<std::size_t>(std::count(session.held_answers().begin(), session.held_answers().end(), 'R')) <
           count)
        if (!session.wait_output()) return false;
    return true;
}

std::string signal_name(int signal_number) {
    if (const char* name = sigabbrev_np(signal_number)) return name;
    return "RT" + std::to_string(signal_number - SIGRTMIN);
}

long long milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

std::string repeated(std::string_view piece, std::size_t total_bytes) {
    std::string bytes;
    bytes.reserve(total_bytes + piece.size());
    while (bytes.size() < total_bytes) bytes += piece;
    return bytes;
}

struct ProfileCase {
    const char* name;
    std::map<std::string, std::string> environment;
};

void PrintTo(const ProfileCase& test, std::ostream* out) { *out << test.name; }

class ScreenThroughTerminal : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ScreenThroughTerminal, ShowsEveryCodeAndColour) {
    TerminalSession session(probe({"keys"}, GetParam().environment));
    ASSERT_TRUE(session.wait_idle());
    // Row 25 was left to the probe's writes; rows 1-24 are the pattern as it stands.
    EXPECT_EQ(compare_with(session.screen(), probe_pattern(), 1, 24), "");
    EXPECT_EQ(session.screen().cursor_column(), 1);
    EXPECT_EQ(session.screen().cursor_row(), 25);
    EXPECT_FALSE(session.screen().on_alternate_screen()) << "the first frame is on the normal screen";
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_FALSE(session.screen().on_alternate_screen());
    EXPECT_EQ(session.mode_difference(), "");
}

const ProfileCase PROFILES[] = {
    {"xterm_16_colours", {}},
    {"truecolor", {{"COLORTERM", "truecolor"}}},
    {"linux_console_8_colours", {{"TERM", "linux"}}},
    {"tmux", {{"TERM", "tmux-256color"}}},
};
INSTANTIATE_TEST_SUITE_P(Profiles, ScreenThroughTerminal, ::testing::ValuesIn(PROFILES),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Keys, ArriveAsPcCodes) {
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    struct Case {
        const char* bytes;
        const char* codes;
    };
    const Case cases[] = {
        {"\x1b[A", "0 72 "}, {"\x1b[1;5A", "0 141 "}, {"\x03", "3 "},           {"\x7f", "8 "},
        {"\r", "13 "},       {"\x1b", "27 "},         {"\xe2\x96\x91", "176 "}, {"ab\x1b[6~", "97 98 0 81 "},
    };
    std::string expected;
    for (const Case& test : cases) {
        session.send(test.bytes);
        ASSERT_TRUE(session.wait_idle());
        expected += test.codes;
        // Several keys in one write are handled before the frame is drawn once.
        EXPECT_EQ(bottom_row_text(session, static_cast<int>(expected.size())), expected) << "after " << test.codes;
    }
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
}

TEST(Keys, UnchangedScreenSendsNothingForAnIgnoredKey) {
    TerminalSession session(probe({"bell"}));  // this mode writes nothing per key
    ASSERT_TRUE(session.wait_idle());
    long long before = session.bytes_reported();
    session.press("x");
    EXPECT_EQ(session.bytes_reported(), before);
    EXPECT_EQ(session.screen().bells(), 1);
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
}

TEST(Ending, HaltLeavesTheScreenWithThePromptBelowItAndRestoresTheMode) {
    SessionOptions options = probe({"halt", "42"});
    options.rows = 30;
    TerminalSession session(options);
    EXPECT_EQ(session.wait_exit(), 42);
    EXPECT_EQ(compare_with(session.screen(), probe_pattern(), 1, 25), "");
    EXPECT_EQ(session.screen().cursor_column(), 1);
    EXPECT_EQ(session.screen().cursor_row(), 26);
    EXPECT_EQ(session.mode_difference(), "");
    // The shell goes on in the terminal's own colours.
    session.shell_writes("$ ");
    EXPECT_TRUE(session.screen().cell(1, 26).default_colors);
}

// The tests' seam tells its reports only on a descriptor named in whole: read
// as atoi reads it, each of these would name the standard error.
TEST(Ending, AnIdleDescriptorThatIsNoNumberTellsNothing) {
    for (const char* value : {"2x", " 2", "2 "}) {
        SCOPED_TRACE(std::string("CONSOLE_IDLE_FD='") + value + "'");
        SessionOptions options = probe({"halt", "42"}, {{"CONSOLE_IDLE_FD", value}});
        options.rows = 30;
        options.error_file = testing::TempDir() + "console_probe_idle_" + std::to_string(getpid());
        TerminalSession session(options);
        // The last frame shown, the program has only its exit left.
        ASSERT_TRUE(session.wait_for_screen(
            [](const testing_support::EmulatedTerminal& screen) {
                return screen.cursor_row() == 26 && compare_with(screen, probe_pattern(), 1, 25).empty();
            },
            "the last frame"));
        ASSERT_TRUE(session.ended_within(10000));
        EXPECT_EQ(session.wait_exit(), 42);
        std::ifstream error(options.error_file);
        std::string said((std::istreambuf_iterator<char>(error)), std::istreambuf_iterator<char>());
        EXPECT_EQ(said, "");
        std::remove(options.error_file.c_str());
    }
}

TEST(Ending, AnExceptionRestoresTheTerminalKeepsTheFrameAndSaysWhat) {
    SessionOptions options = probe({"throw"});
    options.rows = 30;  // the prompt goes below the art without moving it
    options.error_file = testing::TempDir() + "console_probe_stderr_" + std::to_string(getpid());
    TerminalSession session(options);
    EXPECT_EQ(session.wait_exit(), console::UNEXPECTED_FAILURE_STATUS);
    EXPECT_EQ(compare_with(session.screen(), probe_pattern(), 1, 24), "");
    EXPECT_EQ(bottom_row_text(session, 6), "thrown");
    EXPECT_EQ(session.mode_difference(), "");
    std::ifstream error(options.error_file);
    std::string said((std::istreambuf_iterator<char>(error)), std::istreambuf_iterator<char>());
    // On a line of its own, below the cursor that the frame left after "thrown".
    EXPECT_EQ(said, "\nconsole_probe: stopped by an unexpected failure: the probe failed on purpose\n");
    std::remove(options.error_file.c_str());
}

TEST(Ending, CtrlBackslashBreaksOffWithCaretC) {
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    session.send("\x1c");
    EXPECT_EQ(session.wait_exit(), 255);
    // Written at the cursor on the last row; its line break scrolled the screen.
    EXPECT_EQ(session.screen().row_text(24, 1, 2), "^C");
    EXPECT_EQ(session.screen().cursor_row(), 25);
    EXPECT_EQ(session.mode_difference(), "");
}

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, EndsAsCtrlBreakAndRestoresTheMode) {
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    ASSERT_NE(session.mode_difference(), "") << "the program should have the terminal in raw mode";
    session.signal(GetParam());
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_EQ(session.mode_difference(), "");
}
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

TEST(Ending, CrashSignalStillRestoresTheMode) {
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    session.signal(SIGSEGV);
    EXPECT_EQ(session.wait_exit(), -1);
    EXPECT_EQ(session.terminating_signal, SIGSEGV);
    EXPECT_EQ(session.mode_difference(), "");
}

TEST(Ending, HangUpEndsTheProgram) {
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    session.hang_up();
    EXPECT_EQ(session.wait_exit(), 255);
}

TEST(Ending, InputThatClosesEndsAsCtrlBreak) {
    SessionOptions options = probe({"keys"});
    options.input_closed = true;
    TerminalSession session(options);
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_EQ(session.screen().row_text(24, 1, 2), "^C");
}

TEST(Colours, NoSgrSequenceCarriesMoreThanTenParameters) {
    // Some terminals drop a longer sequence whole, leaving cells in their own colours.
    TerminalSession session(probe({"keys"}, {{"COLORTERM", "truecolor"}}));
    ASSERT_TRUE(session.wait_idle());
    session.press("x");
    session.signal(SIGTSTP);
    ASSERT_TRUE(session.wait_stopped());
    session.signal(SIGCONT);
    ASSERT_TRUE(session.wait_idle());
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(long_sgr_sequences(session.output()), "");
}

// How the program ends, and whether the cursor is the PC's underline meanwhile.
struct WayOut {
    const char* name;
    const char* key;  // sent, unless a signal is
    int signal_number;
};

void PrintTo(const WayOut& way, std::ostream* out) { *out << way.name; }

class CursorStyle : public ::testing::TestWithParam<WayOut> {};

TEST_P(CursorStyle, UnderlineWhileRunningAndTheUsersOwnOnTheWayOut) {
    TerminalSession session(probe({"keys"}));
    // The user's own style before the program: a steady bar.
    session.shell_writes("\x1b[6 q");
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(session.screen().cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
    EXPECT_TRUE(session.screen().cursor_blinks());
    if (GetParam().signal_number == SIGTSTP) {
        session.signal(SIGTSTP);
        ASSERT_TRUE(session.wait_stopped());
        session.signal(SIGCONT);
        ASSERT_TRUE(session.wait_idle());
        EXPECT_EQ(session.screen().cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE) << "set again when continued";
        session.send("q");
    } else if (GetParam().signal_number != 0) {
        session.signal(GetParam().signal_number);
    } else {
        session.send(GetParam().key);
    }
    session.wait_exit();
    // Exactly the style the terminal said it had when asked (DECRQSS), not
    // DECSCUSR 0, which is a blinking block to xterm.
    EXPECT_EQ(session.screen().cursor_shape(), VTERM_PROP_CURSORSHAPE_BAR_LEFT);
    EXPECT_FALSE(session.screen().cursor_blinks());
    EXPECT_EQ(session.output().find("\x1b[0 q"), std::string::npos);
}

// Where the terminal does not say its style, terminfo's Se gives it back
// (xterm-256color's: a steady block); where there is no Se either, the
// style is never touched.
TEST(CursorStyle, WithoutAnAnswerTerminfosResetOrNothing) {
    struct Case {
        const char* term;
        int shape_while_running;
        const char* sent_at_the_end;  // nullptr: no DECSCUSR at all
    };
    const Case cases[] = {
        {"xterm-256color", VTERM_PROP_CURSORSHAPE_UNDERLINE, "\x1b[2 q"},
        {"vt220", VTERM_PROP_CURSORSHAPE_BAR_LEFT, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.term);
        SessionOptions options = probe({"keys"});
        options.terminal_answers = false;
        options.environment["TERM"] = test.term;
        TerminalSession session(options);
        session.shell_writes("\x1b[6 q");
        ASSERT_TRUE(session.wait_idle());
        EXPECT_EQ(session.screen().cursor_shape(), test.shape_while_running);
        session.send("q");
        session.wait_exit();
        if (test.sent_at_the_end) {
            EXPECT_NE(session.output().rfind(test.sent_at_the_end), std::string::npos);
            EXPECT_EQ(session.screen().cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
        } else {
            EXPECT_EQ(session.output().find(" q"), std::string::npos);
            EXPECT_EQ(session.screen().cursor_shape(), VTERM_PROP_CURSORSHAPE_BAR_LEFT);
        }
    }
}

const WayOut WAYS_OUT[] = {
    {"quit", "q", 0},
    {"ctrl_backslash", "\x1c", 0},
    {"sigterm", nullptr, SIGTERM},
    {"sigint", nullptr, SIGINT},
    {"crash", nullptr, SIGSEGV},
    {"stop_and_continue", nullptr, SIGTSTP},
};
INSTANTIATE_TEST_SUITE_P(WaysOut, CursorStyle, ::testing::ValuesIn(WAYS_OUT),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CursorStyle, LeftAloneWhereTerminfoCannotSetIt) {
    TerminalSession session(probe({"keys"}, {{"TERM", "linux"}}));
    ASSERT_TRUE(session.wait_idle());
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.output().find(" q"), std::string::npos);
}

// A terminal that speaks the keyboard protocol of kitty and others: its first
// level is pushed once the first frame's question is answered, and every key
// then arrives in the protocol's form with the PC code it has in the legacy
// one (apply's editing keys among them).
TEST(KeyboardProtocol, EveryKeyArrivesWithItsPcCode) {
    struct Case {
        const char* legacy;
        const char* codes;
    };
    // Two sessions, each a row's worth of codes.
    // clang-format off
    const std::vector<std::vector<Case>> groups = {
        {{"\x1b", "27 "}, {"\x1bx", "0 45 "}, {"\x1bX", "0 45 "}, {"\x1b" "1", "0 120 "}, {"\x01", "1 "},
         {"\x03", "3 "}, {"\x04", "4 "}, {"\x06", "6 "}, {"\x13", "19 "}, {"\x1a", "26 "}, {"\x1d", "29 "},
         {"\x1b", "27 "}},
        {{"\x1bOP", "0 59 "}, {"\x1bOR", "0 61 "}, {"\x1bOS", "0 62 "}, {"\x1b[24~", "0 134 "}, {"\x1b[A", "0 72 "},
         {"\x1b[1;5A", "0 141 "}, {"\x7f", "8 "}, {"\r", "13 "}, {"\t", "9 "}, {"\x1b\r", "0 28 "},
         {"\xe2\x96\x91", "176 "}},
    };
    // clang-format on
    for (const std::vector<Case>& cases : groups) {
        SessionOptions options = probe({"keys"});
        options.terminal_keyboard_protocol = true;
        TerminalSession session(options);
        ASSERT_TRUE(session.wait_idle());
        EXPECT_EQ(session.screen().keyboard_flags(), 1);
        EXPECT_EQ(session.key("\x1b"), "\x1b[27u") << "the terminal disambiguates";
        std::string expected;
        for (const Case& test : cases) {
            session.press(session.key(test.legacy));
            expected += test.codes;
            ASSERT_EQ(bottom_row_text(session, static_cast<int>(expected.size())), expected) << "after " << test.codes;
        }
        session.send("q");
        EXPECT_EQ(session.wait_exit(), 0);
        EXPECT_EQ(session.screen().keyboard_stack_depth(false), 0u);
    }
}

// The level is popped on every way out, pushed again (once) when continued,
// and the suspend key under a job-control shell, which the protocol sends as
// a sequence the driver does not see, still stops the program.
class KeyboardProtocolWaysOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(KeyboardProtocolWaysOut, TheLevelIsPoppedOnTheWayOut) {
    SessionOptions options = probe({"keys"});
    options.terminal_keyboard_protocol = true;
    options.job_control = GetParam().key != nullptr && std::string(GetParam().key) == "\x1a";
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    ASSERT_EQ(session.screen().keyboard_stack_depth(false), 1u);
    if (GetParam().signal_number == SIGTSTP || options.job_control) {
        if (options.job_control)
            session.send(session.key(GetParam().key));
        else
            session.signal(SIGTSTP);
        ASSERT_TRUE(session.wait_stopped());
        ASSERT_TRUE(session.wait_for_screen([](const auto& screen) { return screen.keyboard_stack_depth(false) == 0; },
                                            "the level popped while stopped"));
        EXPECT_EQ(session.mode_difference(), "");
        session.signal(SIGCONT);
        ASSERT_TRUE(session.wait_idle());
        EXPECT_EQ(session.screen().keyboard_stack_depth(false), 1u) << "pushed again, once";
        EXPECT_EQ(compare_with(session.screen(), probe_pattern()), "") << "no code for the suspend key";
        session.send("q");
    } else if (GetParam().signal_number != 0) {
        session.signal(GetParam().signal_number);
    } else {
        session.send(session.key(GetParam().key));
    }
    session.wait_exit();
    EXPECT_EQ(session.screen().keyboard_stack_depth(false), 0u);
    EXPECT_EQ(session.screen().keyboard_stack_depth(true), 0u);
    EXPECT_EQ(session.mode_difference(), "");
}

const WayOut PROTOCOL_WAYS_OUT[] = {
    {"quit", "q", 0},
    {"ctrl_backslash", "\x1c", 0},
    {"sigterm", nullptr, SIGTERM},
    {"crash", nullptr, SIGSEGV},
    {"stop_and_continue", nullptr, SIGTSTP},
    {"ctrl_z_under_job_control", "\x1a", 0},
};
INSTANTIATE_TEST_SUITE_P(WaysOut, KeyboardProtocolWaysOut, ::testing::ValuesIn(PROTOCOL_WAYS_OUT),
                         [](const auto& test) { return std::string(test.param.name); });

// The notice takes no key but Ctrl-\ (a signal that ends the program ends it
// there as Ctrl-\ does): "^C" follows on a line of its own, and the prompt on the next.
TEST(Size, TheNoticeIsNotGluedToThePromptOnTheWayOut) {
    for (bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "Ctrl-\\");
        SessionOptions options = probe({"keys"});
        options.rows = 23;
        TerminalSession session(options);
        ASSERT_TRUE(session.wait_idle());
        if (by_signal)
            ASSERT_TRUE(session.signal(SIGTERM));
        else
            session.send("\x1c");
        session.wait_exit();
        session.shell_writes("$ ");
        EXPECT_NE(session.screen().row_text(2).find("larger."), std::string::npos);
        EXPECT_EQ(session.screen().row_text(3, 1, 18), "Ctrl-\\ breaks off.");
        EXPECT_EQ(session.screen().row_text(4, 1, 2), "^C");
        EXPECT_EQ(session.screen().row_text(5, 1, 2), "$ ");
    }
}

// A window made too small while the program runs: the notice shows, and
// whichever way the program ends from there (a key, Ctrl-\), the cursor is
// the user's own style again.
TEST(Size, EndingOnTheNoticeGivesTheCursorStyleBack) {
    for (bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "Ctrl-\\");
        TerminalSession session(probe({"keys"}));
        ASSERT_TRUE(session.wait_idle());
        ASSERT_EQ(session.screen().cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
        session.resize(60, 15);
        ASSERT_TRUE(session.wait_idle());
        ASSERT_NE(session.screen().row_text(1).find("80 columns by 24 rows"), std::string::npos);
        if (by_signal)
            ASSERT_TRUE(session.signal(SIGTERM));
        else
            session.send("\x1c");
        session.wait_exit();
        EXPECT_EQ(session.screen().cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
        EXPECT_EQ(session.mode_difference(), "");
    }
}

// The notice shows in a window of fewer than 80 columns or fewer than 24
// rows, and breaks where it fits the window: after the semicolon where the
// sentence is too long (60 columns: "...60 by 15." would be 64 characters),
// between words where a part is, never a word alone on the next row; the
// request and the way to break off each on a line of its own.
TEST(Size, TheNoticeBreaksWhereItFits) {
    struct Case {
        int columns;
        int rows;
        std::vector<std::string> lines;
    };
    // clang-format off
    const Case cases[] = {
        {79, 24, {"This screen needs 80 columns by 24 rows; the window is 79 by 24.", "Please make the window larger.",
                  "Ctrl-\\ breaks off."}},
        {80, 23, {"This screen needs 80 columns by 24 rows; the window is 80 by 23.", "Please make the window larger.",
                  "Ctrl-\\ breaks off."}},
        {60, 15, {"This screen needs 80 columns by 24 rows;", "the window is 60 by 15.", "Please make the window larger.",
                  "Ctrl-\\ breaks off."}},
        {30, 10, {"This screen needs 80 columns", "by 24 rows;", "the window is 30 by 10.",
                  "Please make the window larger.", "Ctrl-\\ breaks off."}},
        {24, 10, {"This screen needs 80", "columns by 24 rows;", "the window is 24 by 10.", "Please make the window",
                  "larger.", "Ctrl-\\ breaks off."}},
    };
    // clang-format on
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.columns) + " columns");
        SessionOptions options = probe({"keys"});
        options.columns = test.columns;
        options.rows = test.rows;
        TerminalSession session(options);
        ASSERT_TRUE(session.wait_idle());
        for (std::size_t line = 0; line < test.lines.size(); ++line) {
            std::string row = session.screen().row_text(static_cast<int>(line) + 1);
            EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), test.lines[line]);
        }
        EXPECT_EQ(session.screen().row_text(static_cast<int>(test.lines.size()) + 1), std::string(80, ' '));
        session.send("\x1c");
        EXPECT_EQ(session.wait_exit(), 255);
    }
}

// The first frame's question leaves what the user's screen held before the
// program as it was: its probe glyphs go to the alternate screen, so that a
// terminal that keeps the screen in its scrollback at the first frame's
// clear keeps it whole. Fed up to that clear, a terminal showing the user's
// lines still shows them.
TEST(Question, LeavesTheUsersScreenAsItWasUntilTheClear) {
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    session.send("q");
    session.wait_exit();
    const std::string& output = session.output();
    const std::size_t clear = output.find("\x1b[2J");
    ASSERT_NE(clear, std::string::npos);
    ASSERT_NE(output.substr(0, clear).find("\x1b[6n"), std::string::npos) << "the question was asked before the clear";
    testing_support::EmulatedTerminal users_screen;
    users_screen.set_alternate_screen(true);
    std::string lines;
    for (int line = 101; line <= 125; ++line) lines += std::to_string(line) + (line < 125 ? "\r\n" : "");
    users_screen.feed(lines);
    users_screen.feed(output.substr(0, clear));
    for (int row = 1; row <= 25; ++row) {
        std::string text = users_screen.row_text(row);
        EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), std::to_string(100 + row)) << "row " << row;
    }
}

// A terminal that copies its screen into the scrollback at every full erase
// (VTE) must see one in the first frame, not two: on a terminal of the art's
// size the erase is in the art's colours at once; on a larger one in the
// terminal's own, the art's area then erased up to its corner only.
TEST(FirstFrame, ErasesTheWholeScreenOnce) {
    for (auto [columns, rows] : {std::pair{80, 25}, std::pair{100, 30}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        SessionOptions options = probe({"keys"});
        options.columns = columns;
        options.rows = rows;
        TerminalSession session(options);
        ASSERT_TRUE(session.wait_idle());
        const std::string& output = session.output();
        std::size_t erases = 0;
        for (std::size_t at = output.find("\x1b[2J"); at != std::string::npos; at = output.find("\x1b[2J", at + 1))
            ++erases;
        EXPECT_EQ(erases, 1u);
        EXPECT_EQ(compare_with(session.screen(), probe_pattern(), 1, 24), "");
        session.send("q");
        session.wait_exit();
    }
}

TEST(StopAndContinue, RestoresWhileStoppedAndRedrawsAfter) {
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    session.signal(SIGTSTP);
    ASSERT_TRUE(session.wait_stopped());
    EXPECT_EQ(session.mode_difference(), "");
    long long before = session.bytes_reported();
    session.signal(SIGCONT);
    ASSERT_TRUE(session.wait_idle());
    EXPECT_NE(session.mode_difference(), "");
    EXPECT_GT(session.bytes_reported() - before, 2000) << "the whole screen is drawn again";
    EXPECT_EQ(compare_with(session.screen(), probe_pattern(), 1, 24), "");
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
}

// A stop (Ctrl-Z) while the answer to a frame's cursor report is still on
// its way, as over a slow link: the answer is the program's, read before the
// terminal is given back, never echoed onto the shell's screen nor left for
// the shell to read; the program takes it once continued.
TEST(StopAndContinue, AnAnswerDueAtTheStopIsNeverTheShells) {
    TerminalSession session(probe({"count"}));
    ASSERT_TRUE(session.wait_idle());
    session.hold_answers();
    session.send("a");  // drawn, and asked where the cursor is; the answer waits
    ASSERT_TRUE(wait_held_cursor_reports(session, 1));
    ASSERT_TRUE(session.signal(SIGTSTP));
    // The answer comes once the stop is under way (its handler holds SIGTSTP blocked).
    const std::uint64_t stop_bit = std::uint64_t{1} << (SIGTSTP - 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        testing_support::ProcessStatus status = testing_support::process_status(session.pid());
        if ((status.blocked & stop_bit) != 0 || status.state == 'T') break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stop never began";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    session.release_answers();
    ASSERT_TRUE(session.wait_stopped());
    EXPECT_EQ(session.output().find("^["), std::string::npos) << "an answer was echoed onto the shell's screen";
    EXPECT_EQ(session.mode_difference(), "");
    ASSERT_TRUE(session.signal(SIGCONT));
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(bottom_row_text(session, 1), "1") << "the answer was taken as keys";
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.input_left(), "");
}

// Stops and continues in a storm: whatever moment of the stop handler a
// continue meets, the program runs once the last signal is a continue,
// drawing its screen and taking keys. Each stop comes with its continue as
// fast as they can be sent, while the program draws again after a continue
// sent just before; fifty in a round, each round ending with a key.
TEST(StopAndContinue, AStormOfStopsAndContinuesLeavesItRunning) {
    constexpr int ROUNDS = 20;
    constexpr int PAIRS = 50;
    TerminalSession session(probe({"count"}));
    ASSERT_TRUE(session.wait_idle());
    for (int round = 1; round <= ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int pair = 0; pair < PAIRS; ++pair) {
            ASSERT_TRUE(session.signal(SIGCONT));
            ASSERT_TRUE(testing_support::signal_started_in_turn(session.pid(), {SIGTSTP, SIGCONT}));
        }
        ASSERT_TRUE(session.wait_signals_handled());
        session.send("a");
        ASSERT_TRUE(session.wait_idle());
        EXPECT_EQ(compare_with(session.screen(), probe_pattern(), 1, 24), "");
        std::string count = std::to_string(round);
        EXPECT_EQ(bottom_row_text(session, static_cast<int>(count.size())), count) << "the keys taken";
        EXPECT_NE(session.mode_difference(), "") << "the terminal is not in the program's mode";
    }
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.mode_difference(), "");
}

TEST(Size, SmallWindowShowsANoticeUntilLargeEnough) {
    SessionOptions options = probe({"keys"});
    options.rows = 23;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    EXPECT_NE(session.screen().row_text(1).find("80 columns by 24 rows"), std::string::npos)
        << session.screen().row_text(1);
    session.resize(80, 25);
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(compare_with(session.screen(), probe_pattern(), 1, 24), "");
    session.resize(100, 30);
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(compare_with(session.screen(), probe_pattern(), 1, 24), "");
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
}

TEST(ReadLine, EchoesAndReturnsTheLine) {
    TerminalSession session(probe({"line"}));
    ASSERT_TRUE(session.wait_idle());
    session.send("hellp\x7fo\r");
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(session.screen().row_text(20, 1, 5), "hello");
    EXPECT_EQ(session.screen().row_text(21, 1, 7), "[hello]");
    session.send("\r");
    EXPECT_EQ(session.wait_exit(), 0);
}

TEST(Profile, ChosenFromTheEnvironment) {
    using console::TerminalProfile;
    struct Case {
        console::TerminalDescription description;
        TerminalProfile::Charset charset;
        TerminalProfile::Colors colors;
    };
    const Case cases[] = {
        {{"xterm-256color", "", "UTF-8", 256, true}, TerminalProfile::Charset::utf8, TerminalProfile::Colors::sixteen},
        {{"xterm-256color", "truecolor", "UTF-8", 256, true},
         TerminalProfile::Charset::utf8,
         TerminalProfile::Colors::truecolor},
        {{"xterm", "24bit", "UTF-8", 8, true}, TerminalProfile::Charset::utf8, TerminalProfile::Colors::truecolor},
        {{"linux", "", "UTF-8", 8, true}, TerminalProfile::Charset::utf8, TerminalProfile::Colors::eight},
        {{"ansi", "", "UTF-8", 8, false}, TerminalProfile::Charset::cp437, TerminalProfile::Colors::eight},
        {{"syncterm", "truecolor", "UTF-8", -1, true}, TerminalProfile::Charset::cp437, TerminalProfile::Colors::eight},
        {{"pcansi-25", "", "ANSI_X3.4-1968", 8, false},
         TerminalProfile::Charset::cp437,
         TerminalProfile::Colors::eight},
        {{"screen", "", "IBM437", 8, true}, TerminalProfile::Charset::cp437, TerminalProfile::Colors::eight},
        {{"vt220", "", "ANSI_X3.4-1968", -1, true}, TerminalProfile::Charset::utf8, TerminalProfile::Colors::sixteen},
    };
    for (const Case& test : cases) {
        TerminalProfile profile = console::choose_profile(test.description);
        EXPECT_EQ(profile.charset, test.charset) << test.description.term << " " << test.description.codeset;
        EXPECT_EQ(profile.colors, test.colors) << test.description.term << " " << test.description.colorterm;
    }
}

// 24-bit colour only where the terminal shows it: GNU screen drops it, even
// when COLORTERM (usually the outer terminal's) announces it, unless terminfo
// says the entry takes it; 16 colours on mlterm, whose entry says 8 and which
// does not brighten bold, and under TERM=xterm, xterm's own default.
TEST(Profile, ColoursTheTerminalReallyShows) {
    using Colors = console::TerminalProfile::Colors;
    struct Case {
        const char* term;
        const char* colorterm;
        int terminfo_colors;
        bool direct_colour;   // terminfo says RGB or Tc
        bool screen_session;  // $STY is set
        Colors expected;
    };
    const Case cases[] = {
        {"screen", "truecolor", 8, false, true, Colors::eight},
        {"screen-256color", "truecolor", 256, false, true, Colors::sixteen},
        {"screen.xterm-256color", "24bit", 256, false, false, Colors::sixteen},
        {"screen-256color", "truecolor", 256, true, true, Colors::truecolor},
        {"xterm-256color", "truecolor", 256, false, true, Colors::sixteen},  // screen with TERM left as it was
        {"xterm-256color", "truecolor", 256, false, false, Colors::truecolor},
        {"screensaver", "truecolor", 256, false, false, Colors::truecolor},  // not screen's name
        {"mlterm", "", 8, false, false, Colors::sixteen},
        {"mlterm3", "", 8, false, false, Colors::sixteen},
        {"mlterm-256color", "", 256, false, false, Colors::sixteen},
        {"mltermish", "", 8, false, false, Colors::eight},
        {"linux", "", 8, false, false, Colors::eight},
        {"xterm", "", 8, false, false, Colors::sixteen},
        {"xterm-color", "", 8, false, false, Colors::eight},
        {"xterm-r6", "", 8, false, false, Colors::eight},
    };
    for (const Case& test : cases) {
        console::TerminalDescription description{test.term, test.colorterm, "UTF-8", test.terminfo_colors, true};
        description.terminfo_direct_colour = test.direct_colour;
        description.in_screen_session = test.screen_session;
        EXPECT_EQ(console::choose_profile(description).colors, test.expected)
            << test.term << " " << test.colorterm << (test.screen_session ? " STY" : "");
    }
}

// Blanks are erased in the current background only where the terminal does
// that: not inside GNU screen, which erases in the default colours whatever
// the entry of its window's TERM says (a blue blank erased there shows black).
TEST(Profile, ErasesInTheBackgroundOnlyWhereTheTerminalDoes) {
    struct Case {
        const char* term;
        bool terminfo_bce;
        bool screen_session;  // $STY is set
        bool tmux_session;    // $TMUX is set
        bool expected;
    };
    const Case cases[] = {
        {"xterm-256color", true, false, false, true},
        {"xterm-256color", true, true, false, false},  // screen with TERM left as the outer terminal's
        {"xterm-256color", true, false, true, true},   // tmux erases in the background itself
        {"xterm-256color", true, true, true, false},   // screen started inside tmux, or tmux in screen
        {"tmux-256color", true, true, true, true},     // tmux started inside screen
        {"screen-256color-bce", true, false, false, false},
        {"screen-256color-bce", true, false, true, true},  // tmux's window
        {"screen.xterm-256color", true, false, false, false},
        {"screensaver", true, false, false, true},  // not screen's name
        {"tmux-256color", false, false, true, false},
        {"ansi-bbs", false, false, false, true},  // ANSI-BBS terminals erase in the current colours
        {"ansi-bbs", false, true, false, false},  // a door run inside screen
    };
    for (const Case& test : cases) {
        console::TerminalDescription description{test.term, "", "UTF-8", 256, true};
        description.terminfo_background_erase = test.terminfo_bce;
        description.in_screen_session = test.screen_session;
        description.in_tmux_session = test.tmux_session;
        EXPECT_EQ(console::choose_profile(description).background_erase, test.expected)
            << test.term << (test.screen_session ? " STY" : "") << (test.tmux_session ? " TMUX" : "");
    }
}

// The mouse is asked for where terminfo says the terminal reports it and on
// SyncTERM; never on other BBS terminals, the Linux console or in a code page
// 437 locale.
TEST(Profile, MouseReportsWhereTheTerminalHasThem) {
    struct Case {
        const char* term;
        const char* codeset;
        bool terminfo_mouse;  // terminfo has `kmous`
        bool expected;
    };
    // clang-format off
    const Case cases[] = {
        {"xterm-256color", "UTF-8", true, true},   {"tmux-256color", "UTF-8", true, true},
        {"xterm-256color", "IBM437", true, false}, {"xterm-256color", "cp437", true, false},
        {"vt220", "UTF-8", false, false},          {"ansi-bbs", "UTF-8", false, false},
        {"ansi", "UTF-8", true, false},            {"pcansi-25", "UTF-8", true, false},
        {"linux", "UTF-8", true, false},           {"syncterm", "UTF-8", false, true},
        {"SyncTERM-256color", "UTF-8", false, true}, {"syncterm", "IBM437", false, false},
    };
    // clang-format on
    for (const Case& test : cases) {
        console::TerminalDescription description;
        description.term = test.term;
        description.codeset = test.codeset;
        description.terminfo_mouse = test.terminfo_mouse;
        EXPECT_EQ(console::reports_sgr_mouse(description), test.expected) << test.term << " " << test.codeset;
    }
}

TEST(Profile, InsertDeleteLineWhereDeclaredOrDocumented) {
    using Lines = console::TerminalProfile::InsertDeleteLines;
    struct Case {
        const char* term;
        bool counted;  // terminfo has `il` and `dl`
        bool single;   // terminfo has `il1` and `dl1`
        Lines expected;
    };
    const Case cases[] = {
        {"ansi", true, true, Lines::counted},
        {"pcansi", false, true, Lines::single},
        {"ansi-bbs", false, false, Lines::none},
        {"syncterm", false, false, Lines::counted},
        {"SyncTERM-256color", false, false, Lines::counted},
        {"ansi.sys", false, false, Lines::none},
        {"ansi-m", true, false, Lines::counted},
        {"pcansi-25", false, true, Lines::single},
    };
    for (const Case& test : cases) {
        console::TerminalDescription description{test.term, "", "UTF-8", 8, false};
        description.terminfo_insert_delete_lines = test.counted;
        description.terminfo_insert_delete_line = test.single;
        console::TerminalProfile profile = console::choose_profile(description);
        EXPECT_EQ(profile.insert_delete_lines, test.expected) << test.term;
        EXPECT_FALSE(profile.scroll_regions) << test.term;
    }
}

}  // namespace

namespace {

// Keys sent faster than they are handled (a paste, a key held down, a caller
// flooding the line): the program keeps up in time linear in the input, every
// code arrives, and it then waits for keys as before.
struct FloodCase {
    const char* name;
    std::string bytes;
    long long codes;
};

void PrintTo(const FloodCase& test, std::ostream* out) { *out << test.name; }

class Flood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(Flood, EveryCodeArrivesAndTheProgramCatchesUp) {
    SessionOptions options = probe({"count"});
    options.rows = 30;  // the prompt goes below the count without moving it
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    auto start = std::chrono::steady_clock::now();
    session.send(GetParam().bytes);
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
    RecordProperty("milliseconds_until_done", std::to_string(milliseconds_since(start)));
    std::string count = std::to_string(GetParam().codes + 1);
    EXPECT_EQ(bottom_row_text(session, static_cast<int>(count.size())), count);
}

const std::string PASTED_LINE = "Midnight Cartography, node 3, 555-0142, all night\r";

const FloodCase FLOODS[] = {
    {"TenThousandDowns", repeated(testing_support::keys::DOWN, 30'000), 20'000},
    {"HundredThousandDowns", repeated(testing_support::keys::DOWN, 300'000), 200'000},
    {"MegabyteOfPastedText", repeated(PASTED_LINE, 1'000'000),
     static_cast<long long>(repeated(PASTED_LINE, 1'000'000).size())},
};
INSTANTIATE_TEST_SUITE_P(Keys, Flood, ::testing::ValuesIn(FLOODS),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FloodMemory, StaysBoundedUnderASustainedFlood) {
    TerminalSession quiet(probe({"count"}));
    ASSERT_TRUE(quiet.wait_idle());
    quiet.send("q");
    ASSERT_EQ(quiet.wait_exit(), 0);

    TerminalSession flooded(probe({"count"}));
    ASSERT_TRUE(flooded.wait_idle());
    flooded.send(repeated(PASTED_LINE, 1'000'000));
    flooded.send("q");
    ASSERT_EQ(flooded.wait_exit(), 0);
    // The keys wait in the terminal's own buffer, not in the program.
    EXPECT_LT(flooded.peak_memory_kb() - quiet.peak_memory_kb(), 4096)
        << "peak " << quiet.peak_memory_kb() << " kB quiet, " << flooded.peak_memory_kb() << " kB flooded";

    // A peer that floods replies while the program waits for the answers to its question.
    SessionOptions options = probe({"count"});
    options.hold_answers = true;
    TerminalSession replies(options);
    ASSERT_TRUE(replies.wait_idle());
    replies.send(repeated("\x1b[?1049;1$y", 40'000'000));
    replies.send("q");
    ASSERT_EQ(replies.wait_exit(), 0);
    EXPECT_LT(replies.peak_memory_kb() - quiet.peak_memory_kb(), 4096)
        << "peak " << quiet.peak_memory_kb() << " kB quiet, " << replies.peak_memory_kb() << " kB with replies";
}

// A program busy writing (a long page drawn) while a flood arrives: each
// write looks for a break among the keys, but the keys are read from the
// terminal only while few wait, so the rest of the flood stays in the
// terminal's buffer; and an escape sequence cut between two reads waits for
// its other bytes there, however long the program takes, instead of being
// settled as a lone Esc by its timeout.
TEST(FloodWhileBusy, KeysStayInTheTerminalAndNoSequenceIsCutInTwo) {
    // Busy well past the time a lone Esc waits for the rest of its sequence.
    constexpr int BUSY_MS = 400;
    TerminalSession quiet(probe({"busy", "0"}));
    ASSERT_TRUE(quiet.wait_idle());
    quiet.send("q");
    ASSERT_EQ(quiet.wait_exit(), 0);

    SessionOptions options = probe({"busy", std::to_string(BUSY_MS)});
    options.rows = 30;  // the prompt goes below the count without moving it
    TerminalSession busy(options);
    ASSERT_TRUE(busy.wait_idle());
    // Downs of three bytes: a read of 4096 bytes or any count not a multiple of
    // three ends inside one.
    constexpr std::size_t DOWNS = 600'000;
    busy.send("x" + repeated(testing_support::keys::DOWN, DOWNS * 3) + "q");
    ASSERT_EQ(busy.wait_exit(), 0);
    std::string count = std::to_string(1 + 2 * DOWNS + 1);
    EXPECT_EQ(bottom_row_text(busy, static_cast<int>(count.size())), count)
        << "a Down split between reads came as other keys";
    EXPECT_LT(busy.peak_memory_kb() - quiet.peak_memory_kb(), 4096)
        << "peak " << quiet.peak_memory_kb() << " kB quiet, " << busy.peak_memory_kb() << " kB busy";
}

TEST(FloodBreak, CtrlBackslashBehindAFloodStillBreaksOff) {
    TerminalSession session(probe({"count"}));
    ASSERT_TRUE(session.wait_idle());
    session.send(repeated(testing_support::keys::DOWN, 300'000) + "\x1c");
    EXPECT_EQ(session.wait_exit(), 255);
    // "^C" stands where the cursor was: before the count's digits when the
    // break is seen as the count is written, after them when it is seen at
    // the next key read. Either way on the count's row, scrolled up by one.
    std::string count_row = session.screen().row_text(24);
    std::size_t break_at = count_row.find("^C");
    ASSERT_NE(break_at, std::string::npos) << count_row;
    EXPECT_EQ(count_row.find_first_not_of("0123456789"), break_at) << count_row;
    EXPECT_EQ(session.mode_difference(), "");
}

// The terminal stops taking output (a stalled link, a paused pager, XOFF):
// keys are still read as they arrive and signals still act at once.
TEST(StalledOutput, KeysAreReadWithTheirArrivalTimes) {
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    session.stall_output();
    namespace keys = testing_support::keys;
    // Each key is handled before the next is sent: the Esc stands alone, and
    // the Down after it is a Down, not Alt-Down.
    for (const char* key : {keys::DOWN, keys::ENTER, keys::ESCAPE, keys::DOWN}) {
        session.send(key);
        ASSERT_TRUE(session.wait_stalled()) << "after " << (key[0] == '\x1b' ? key + 1 : "Enter");
    }
    session.resume_output();
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(bottom_row_text(session, 16), "0 80 13 27 0 80 ");
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
}

struct StalledSignalCase {
    int signal_number;
    int status;  // -1: ends by the signal itself
    bool stops = false;
};

void PrintTo(const StalledSignalCase& test, std::ostream* out) { *out << signal_name(test.signal_number); }

class SignalWithStalledOutput : public ::testing::TestWithParam<StalledSignalCase> {};

TEST_P(SignalWithStalledOutput, ActsAtOnce) {
    const StalledSignalCase& test = GetParam();
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    session.stall_output();
    session.send("x");
    ASSERT_TRUE(session.wait_stalled());
    auto start = std::chrono::steady_clock::now();
    session.signal(test.signal_number);
    if (test.stops) {
        ASSERT_TRUE(session.wait_stopped());
        EXPECT_EQ(session.mode_difference(), "");
        session.signal(SIGCONT);
        session.resume_output();
        ASSERT_TRUE(session.wait_idle());
        EXPECT_EQ(compare_with(session.screen(), probe_pattern(), 1, 24), "");
        EXPECT_EQ(bottom_row_text(session, 4), "120 ");
        session.send("q");
        EXPECT_EQ(session.wait_exit(), 0);
        return;
    }
    ASSERT_TRUE(session.ended_within(10'000)) << "still running with its output stalled";
    RecordProperty("milliseconds_until_exit", std::to_string(milliseconds_since(start)));
    EXPECT_EQ(session.wait_exit(), test.status);
    if (test.status < 0) {
        EXPECT_EQ(session.terminating_signal, test.signal_number);
    }
    EXPECT_EQ(session.mode_difference(), "");
    session.resume_output();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWithStalledOutput,
                         ::testing::Values(StalledSignalCase{SIGTERM, 255}, StalledSignalCase{SIGHUP, 255},
                                           StalledSignalCase{SIGUSR1, -1}, StalledSignalCase{SIGTSTP, 0, true}),
                         [](const auto& test) { return signal_name(test.param.signal_number); });

// Every signal whose default action ends the process still ends it, as that
// signal, with the terminal's mode restored first.
class EveryEndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EveryEndingSignal, RestoresTheModeAndEndsAsTheSignal) {
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    session.signal(GetParam());
    EXPECT_EQ(session.wait_exit(), -1);
    EXPECT_EQ(session.terminating_signal, GetParam());
    EXPECT_EQ(session.mode_difference(), "");
}
INSTANTIATE_TEST_SUITE_P(Signals, EveryEndingSignal,
                         ::testing::Values(SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR,
                                           SIGSYS, SIGTRAP, SIGSTKFLT, SIGIO, SIGRTMIN, SIGRTMAX),
                         [](const auto& test) { return signal_name(test.param); });

// Descriptors 0-2 closed when the program starts: it never takes a pipe of its
// own for the keyboard or the screen. Without a keyboard it ends as at the end
// of input; without a screen it says so on the standard error.
struct ClosedCase {
    const char* name;
    std::vector<int> closed;
    bool ends_by_itself;
    const char* shown;  // on the terminal in the end
};

void PrintTo(const ClosedCase& test, std::ostream* out) { *out << test.name; }

class ClosedAtStart : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedAtStart, EndsWithStatus255AndNeverHangs) {
    const ClosedCase& test = GetParam();
    SessionOptions options = probe({"keys"});
    options.closed_descriptors = test.closed;
    TerminalSession session(options);
    if (!test.ends_by_itself) {
        ASSERT_TRUE(session.wait_idle());
        EXPECT_EQ(compare_with(session.screen(), probe_pattern(), 1, 24), "");
        session.send("\x1c");
    }
    EXPECT_EQ(session.wait_exit(), 255);
    if (*test.shown != '\0') {
        EXPECT_TRUE(session.wait_shown(test.shown)) << "no \"" << test.shown << "\"";
    }
    EXPECT_EQ(session.mode_difference(), "");
}

const ClosedCase CLOSED_CASES[] = {
    {"Input", {0}, true, "^C"},
    {"Output", {1}, true, "console_probe: the standard output is closed"},
    {"InputAndOutput", {0, 1}, true, "console_probe: the standard output is closed"},
    {"All", {0, 1, 2}, true, ""},
    {"ErrorOnly", {2}, false, "^C"},
};
INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedAtStart, ::testing::ValuesIn(CLOSED_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

// An output that closes or fails after the start (`console_probe keys | head
// -c 10`, a full disk): the program ends at once, no key needed to notice,
// and says so on the standard error as it does for an output closed at start.
struct LaterOutputCase {
    const char* name;
    long long pipe_closes_after;  // -1: no pipe
    const char* output_file;
    const char* said;  // on the standard error
};
void PrintTo(const LaterOutputCase& test, std::ostream* out) { *out << test.name; }

class OutputLost : public ::testing::TestWithParam<LaterOutputCase> {};

TEST_P(OutputLost, EndsAtOnceAndSaysSo) {
    SessionOptions options = probe({"keys"});
    options.output_pipe_closes_after = GetParam().pipe_closes_after;
    options.output_file = GetParam().output_file;
    TerminalSession session(options);
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_TRUE(session.wait_shown(GetParam().said));
    EXPECT_EQ(session.mode_difference(), "");
}
INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputLost,
    ::testing::Values(LaterOutputCase{"PipeWhoseReaderLeaves", 10, "", "console_probe: the standard output is closed"},
                      LaterOutputCase{"FullDevice", -1, "/dev/full",
                                      "console_probe: the standard output failed: No space left on device"}),
    [](const auto& test) { return std::string(test.param.name); });

// The exit's wait for the output to take the last frame: asleep until the
// output moves or a signal comes (a resize during it costs no CPU), never
// longer than its bound with the output stalled for good, and a signal that
// ends the program ends it at once with 255.
struct StalledExitCase {
    const char* name;
    int signal_number;  // sent during the wait; 0: none
    int status;
    int ends_within_ms;
};
void PrintTo(const StalledExitCase& test, std::ostream* out) { *out << test.name; }

class StalledExit : public ::testing::TestWithParam<StalledExitCase> {};

TEST_P(StalledExit, SleepsAndEndsInTime) {
    const StalledExitCase& test = GetParam();
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    session.stall_output();
    session.send("x");
    ASSERT_TRUE(session.wait_stalled());
    session.send("q");
    ASSERT_TRUE(session.wait_input_read());
    session.signal(SIGWINCH);
    testing_support::ProcessStatus before = testing_support::process_status(session.pid());
    // The condition tested: time passes while the output takes nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testing_support::ProcessStatus after = testing_support::process_status(session.pid());
    EXPECT_LT((after.cpu - before.cpu).count(), 50) << "ms of CPU in 300 ms of waiting";
    RecordProperty("cpu_ms_in_300_ms", std::to_string((after.cpu - before.cpu).count()));
    auto start = std::chrono::steady_clock::now();
    if (test.signal_number != 0) session.signal(test.signal_number);
    ASSERT_TRUE(session.ended_within(test.ends_within_ms)) << "still running with its output stalled";
    RecordProperty("milliseconds_until_exit", std::to_string(milliseconds_since(start)));
    EXPECT_EQ(session.wait_exit(), test.status);
    EXPECT_EQ(session.mode_difference(), "");
    session.resume_output();
}
INSTANTIATE_TEST_SUITE_P(Exits, StalledExit,
                         ::testing::Values(StalledExitCase{"Bounded", 0, 0, 5000},
                                           StalledExitCase{"SIGTERM", SIGTERM, 255, 1000}),
                         [](const auto& test) { return std::string(test.param.name); });

// Programs built without the tests' seam, as the installed ones are, read no
// test variable: nothing reaches the descriptor CONSOLE_IDLE_FD names.
TEST(TestSeam, AProgramBuiltWithoutItReadsNoTestVariable) {
    SessionOptions options = probe({"keys"});
    options.command[0] = testing_support::built_program("console_probe_without_seam");
    TerminalSession session(options);
    ASSERT_TRUE(
        session.wait_for_screen([](const auto& screen) { return compare_with(screen, probe_pattern(), 1, 24).empty(); },
                                "the probe's pattern"));
    session.send("q");
    ASSERT_TRUE(session.ended_within(10'000));
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.reports_after_exit(), "");
}

TEST(Size, CtrlBackslashOnTheNoticeShowsCaretC) {
    SessionOptions options = probe({"keys"});
    options.rows = 23;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    session.send("\x1c");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_NE(session.screen().row_text(4, 1, 80).find("^C"), std::string::npos) << session.screen().row_text(1) << "\n"
                                                                                 << session.screen().row_text(2) << "\n"
                                                                                 << session.screen().row_text(3) << "\n"
                                                                                 << session.screen().row_text(4);
    EXPECT_EQ(session.mode_difference(), "");
}

// Ctrl-Z suspends where a job-control shell can resume the program; elsewhere
// (a BBS door, a forced command over SSH) it is an ordinary key.
TEST(CtrlZ, SuspendsUnderAJobControlShell) {
    SessionOptions options = probe({"keys"});
    options.job_control = true;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    session.send("\x1a");
    ASSERT_TRUE(session.wait_stopped());
    EXPECT_EQ(session.mode_difference(), "");
    session.signal(SIGCONT);
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(compare_with(session.screen(), probe_pattern(), 1, 24), "");
    EXPECT_EQ(compare_with(session.screen(), probe_pattern()), "") << "no code for the Ctrl-Z";
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
}

// Stopped with Ctrl-Z under a job-control shell, which takes the terminal
// back: a job sent SIGTERM or SIGHUP and continued (as the shell's kill of a
// stopped job does) ends with 255, leaving the shell's terminal as it is; one
// continued in the background (`bg`) waits without taking the terminal and
// takes it again once continued in the foreground.
class StoppedJob : public ::testing::TestWithParam<int> {
protected:
    StoppedJob() : session_(options()) {}
    static SessionOptions options() {
        SessionOptions result = probe({"keys"});
        result.job_control = true;
        return result;
    }
    // Ctrl-Z, and the shell stopped in turn with the terminal its own again.
    // Every later step signals or watches the job: one not found ends the test.
    void stop_job() {
        ASSERT_TRUE(session_.wait_idle());
        job_ = session_.job_pid();
        ASSERT_GT(job_, 0) << "the shell's job was not found";
        session_.send("\x1a");
        ASSERT_TRUE(session_.wait_stopped());
    }
    // The job's state once it is no longer running: asleep, stopped or ended.
    static testing_support::ProcessStatus settled(pid_t job) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        testing_support::ProcessStatus status = testing_support::process_status(job);
        while (status.state == 'R' && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            status = testing_support::process_status(job);
        }
        return status;
    }
    static bool ends(pid_t job) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (testing_support::process_status(job).state != 'Z') {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    TerminalSession session_;
    pid_t job_ = -1;
};

TEST_P(StoppedJob, SentASignalThatEndsItAndContinuedEndsWith255) {
    ASSERT_NO_FATAL_FAILURE(stop_job());
    ASSERT_TRUE(testing_support::signal_started(job_, GetParam()));
    ASSERT_TRUE(testing_support::signal_started(job_, SIGCONT));
    ASSERT_TRUE(ends(job_)) << "the job is in state " << testing_support::process_status(job_).state;
    int status = testing_support::process_status(job_).wait_status;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    EXPECT_EQ(session_.mode_difference(), "");
    ASSERT_TRUE(session_.signal(SIGCONT));  // the shell reaps it and ends as it did
    EXPECT_EQ(session_.wait_exit(), 255);
}
INSTANTIATE_TEST_SUITE_P(Signals, StoppedJob, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& test) { return signal_name(test.param); });

TEST_F(StoppedJob, ContinuedInTheBackgroundWaitsForTheForeground) {
    ASSERT_NO_FATAL_FAILURE(stop_job());
    ASSERT_TRUE(testing_support::signal_started(job_, SIGCONT));
    EXPECT_EQ(settled(job_).state, 'S') << "the job stopped again, or ended";
    EXPECT_EQ(session_.mode_difference(), "");
    ASSERT_TRUE(session_.signal(SIGCONT));  // the shell continues it in the foreground (`fg`)
    ASSERT_TRUE(session_.wait_idle());
    EXPECT_EQ(compare_with(session_.screen(), probe_pattern(), 1, 24), "");
    session_.send("q");
    EXPECT_EQ(session_.wait_exit(), 0);
}

// Whether a signal reached it: a process of the test's own, in the test's
// process group, that holds SIGURG blocked (pending once sent) until asked.
// SIGURG is what a faulty refusal would send: ignored unless a process asks
// for it, so even one sent to every process would end nothing.
class SignalWitness {
public:
    SignalWitness() {
        sigset_t urgent;
        sigemptyset(&urgent);
        sigaddset(&urgent, SIGURG);
        sigset_t before;
        // The witness is born with SIGURG blocked: pending from its first moment once sent.
        if (sigprocmask(SIG_BLOCK, &urgent, &before) != 0 || pipe(asked_) != 0) {
            ADD_FAILURE() << "cannot set up the witness: " << std::strerror(errno);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // Told to report (its pipe closed), it exits with 1 where SIGURG is pending.
            close(asked_[1]);
            char byte = 0;
            while (read(asked_[0], &byte, 1) > 0) {}
            sigset_t pending;
            _exit(sigpending(&pending) == 0 && sigismember(&pending, SIGURG) == 1 ? 1 : 0);
        }
        if (sigprocmask(SIG_SETMASK, &before, nullptr) != 0) ADD_FAILURE() << "cannot unblock SIGURG";
        close(asked_[0]);
    }
    ~SignalWitness() {
        if (asked_[1] >= 0) close(asked_[1]);
        // Our child, told to end: reaped, whatever it answers.
        if (pid_ > 0) (void)waitpid(pid_, nullptr, 0);
    }
    SignalWitness(const SignalWitness&) = delete;
    SignalWitness& operator=(const SignalWitness&) = delete;
    pid_t pid() const { return pid_; }
    // Ends the witness: whether a SIGURG reached it.
    bool reached() {
        close(asked_[1]);
        asked_[1] = -1;
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status)) {
            ADD_FAILURE() << "the witness did not report";
            return true;
        }
        pid_ = -1;
        return WEXITSTATUS(status) == 1;
    }

private:
    pid_t pid_ = -1;
    int asked_[2] = {-1, -1};
};

// A job id lost (the job ended, the shell not yet reaped, as a test that looked
// too late would find it) fails the test and signals nothing; so do the ids
// that name more than one process or one the test did not start. The witness
// shows what a signal sent anyway would reach.
TEST(LostJob, FailsTheTestAndSignalsNothing) {
    SessionOptions options = probe({"keys"});
    options.job_control = true;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    session.send("q");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (testing_support::process_status(session.pid()).state != 'Z') {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the shell did not end with its job";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pid_t lost = session.job_pid();
    EXPECT_EQ(lost, -1);

    SignalWitness witness;
    ASSERT_GT(witness.pid(), 0);
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(session.signal_job(SIGURG)), "has no job");
    EXPECT_EQ(session.wait_exit(), 0);
    struct Case {
        const char* what;
        pid_t pid;
        testing_support::SignalTarget target;
    };
    const Case cases[] = {
        {"the lost job", lost, testing_support::SignalTarget::process},
        {"0", 0, testing_support::SignalTarget::process},
        {"the test's group", -getpgrp(), testing_support::SignalTarget::process},
        {"init", 1, testing_support::SignalTarget::process},
        {"the test", getpid(), testing_support::SignalTarget::process},
        {"the test's parent", getppid(), testing_support::SignalTarget::process},
        {"the test's group by its leader", getpgrp(), testing_support::SignalTarget::group},
        {"the shell, reaped", session.pid(), testing_support::SignalTarget::process},
        {"a process of the test's that leads no group", witness.pid(), testing_support::SignalTarget::group},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(testing_support::signal_started(test.pid, SIGURG, test.target)),
                                "sent no signal");
    }
    EXPECT_FALSE(witness.reached()) << "a signal reached a process through an id the test did not hold";

    // The witness sees a signal that does reach it.
    SignalWitness signalled;
    ASSERT_GT(signalled.pid(), 0);
    ASSERT_TRUE(testing_support::signal_started(signalled.pid(), SIGURG));
    EXPECT_TRUE(signalled.reached());
}

// Started in the background of an interactive bash, the program stops as it
// sets the terminal's mode (SIGTTOU); brought to the foreground with `fg`, it
// takes the terminal in its own mode, drawing and taking keys as they come.
TEST(JobControl, StartedInTheBackgroundAndBroughtBackWithFgTakesTheTerminal) {
    SessionOptions options;
    options.command = {"/bin/bash", "--norc", "--noprofile", "+o", "history", "-i"};
    options.environment = {{"PS1", "ready$ "}, {"HISTFILE", "/dev/null"}};
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_shown("ready$ ")) << "bash gave no prompt";
    session.send(testing_support::built_program("console_probe") + " keys &\r");
    pid_t job = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The job, once bash has started it, stopped as it set the terminal's mode from the background.
    while ((job = session.job_pid()) <= 0 || testing_support::process_status(job).state != 'T') {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the job did not stop in the background (job " << job << ")";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    session.send("fg\r");
    ASSERT_TRUE(
        session.wait_for_screen([](const auto& screen) { return compare_with(screen, probe_pattern(), 1, 24).empty(); },
                                "the probe's pattern"));
    struct termios mode {};
    ASSERT_TRUE(session.terminal_mode(mode));
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "the terminal is still in the shell's mode";
    session.send("a\x1b[B");
    EXPECT_TRUE(session.wait_for_screen([](const auto& screen) { return screen.row_text(25, 1, 8) == "97 0 80 "; },
                                        "the codes of a and Down"))
        << session.screen().row_text(25);
    session.send("q");
    ASSERT_TRUE(session.wait_shown("ready$ "));
    session.send("exit\r");
    EXPECT_EQ(session.wait_exit(), 0);
}

TEST(CtrlZ, IsAnOrdinaryKeyWithoutAJobControlShell) {
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    session.press("\x1a");
    EXPECT_EQ(bottom_row_text(session, 3), "26 ");
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
}

// Ctrl-\ written together with what opens a control string (ESC P, ESC ],
// ESC _, ESC X, ESC ^: Alt-P and the others) or an X10 mouse report (ESC [ M):
// no string or report takes it, and the program breaks off at once.
TEST(CtrlBackslash, BreaksOffRightBehindAStringOrMouseReportsStart) {
    for (const char* start : {"\x1bP", "\x1b]", "\x1b_", "\x1bX", "\x1b^", "\x1b[M", "\x1b[M!"}) {
        SCOPED_TRACE(start + 1);
        TerminalSession session(probe({"keys"}));
        ASSERT_TRUE(session.wait_idle());
        session.send(std::string(start) + "\x1c");
        ASSERT_TRUE(session.ended_within(5000)) << "still running after Ctrl-\\";
        EXPECT_EQ(session.wait_exit(), 255);
        EXPECT_EQ(session.mode_difference(), "");
    }
}

// Keys over a line of 300 bit/s come a byte every 33 ms, longer than the
// 25 ms a lone Esc waits on a fast line: the terminal's speed shows the
// line's (as a getty sets it), and the wait is a few byte-times of it, so
// that Down is Down and Esc alone is still Esc.
TEST(SlowLine, KeysKeepTheirSequencesAtThreeHundredBitsASecond) {
    SessionOptions options = probe({"keys"});
    options.command.insert(options.command.begin(),
                           {testing_support::built_program("throttled_relay"), "--keys", "30", "1000000"});
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    session.press(testing_support::keys::DOWN);
    EXPECT_EQ(bottom_row_text(session, 5), "0 80 ");
    session.press(testing_support::keys::ESCAPE);
    EXPECT_EQ(bottom_row_text(session, 8), "0 80 27 ");
    session.press(testing_support::keys::UP);
    EXPECT_EQ(bottom_row_text(session, 13), "0 80 27 0 72 ");
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
}

SessionOptions reader_session() {
    SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    options.rows = 30;
    return options;
}

// On a link of 1200 bit/s (as the sysop tells) the first frame's question
// takes 0.6 s to go out and its answers 0.5 s to come back: they come later
// than half a second after the question was written, and the last of them is
// cut in two after its ESC. Their window runs from when the link has carried
// the question: the answer is read whole, and no Esc ends the reader.
TEST(LateAnswers, OnASlowLinkAnAnswerCutInTwoIsNoKey) {
    SessionOptions options = reader_session();
    options.environment = {{"EMBERS_BAUD", "1200"}};
    options.hold_answers = true;
    TerminalSession session(options);
    ASSERT_TRUE(wait_held_cursor_reports(session, 3));
    // The condition tested: the answers come 0.7 s after the question, the last one's end 30 ms after its ESC.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    session.release_answers_but(std::string_view("[2;1R").size());
    ASSERT_TRUE(session.wait_input_read());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    session.release_answers();
    ASSERT_TRUE(session.wait_input_read());
    session.send("\x1c");
    EXPECT_EQ(session.wait_exit(), 255) << "an Esc ended the reader (status 0)";
    EXPECT_EQ(session.unread_input(), 0);
    EXPECT_EQ(session.mode_difference(), "");
}

// The rows the terminal shows.
std::vector<std::string> shown_rows(const TerminalSession& session) {
    std::vector<std::string> rows;
    for (int row = 1; row <= session.screen().rows(); ++row) rows.push_back(session.screen().row_text(row));
    return rows;
}

// While the frames are clocked, an answer is due most of the time on a slow
// link. An Esc typed then is the Esc key after the usual wait, not after the
// half second what can be an answer waits for its next byte: here the answer
// to the last frame's question is held (a link that brings it late), and the
// Esc's frame starts well within that half second. The answer, when it comes,
// is read as an answer: the Esc acted once, and nothing more.
TEST(AnswerClock, ALoneEscWhileAnAnswerIsDueIsTheEscKeyAfterTheUsualWait) {
    SessionOptions options = reader_session();
    options.environment = {{"EMBERS_BAUD", "115200"}};
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    const std::vector<std::string> main_menu = shown_rows(session);
    session.press(testing_support::keys::DOWN);
    session.press(testing_support::keys::ENTER);  // a sub-menu
    ASSERT_NE(shown_rows(session), main_menu);
    session.hold_answers();
    session.press(testing_support::keys::DOWN);  // the bar moves; the answer to its question is held
    ASSERT_TRUE(wait_held_cursor_reports(session, 1));
    const std::vector<std::string> sub_menu = shown_rows(session);
    const auto sent = std::chrono::steady_clock::now();
    session.send(testing_support::keys::ESCAPE);
    ASSERT_TRUE(session.wait_output());
    const auto waited_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(waited_ms, console::KeyDecoder::ANSWER_TIMEOUT_MS) << "the Esc waited for an answer's bytes";
    session.release_answers();
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(shown_rows(session), main_menu);
    // Still running: a second Esc, or keys made of the answer, would have gone further.
    session.send("\x1c");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_EQ(session.input_left(), "");
}

// A terminal that never answers: what looks like its answers typed long after
// the question (seconds after the start) is no answer, and switches neither
// the keyboard protocol nor the alternate screen on.
TEST(LateAnswers, LookAlikesAfterTheirWindowSwitchNothingOn) {
    SessionOptions options = reader_session();
    options.terminal_answers = false;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    // The condition tested: the question was written longer ago than its answers' window (half a second).
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::size_t before = session.output().size();
    session.send("\x1bP1$r2 q\x1b\\\x1b[?1u\x1b[?1049;1$y\x1b[?1049;2$y\x1b[2;3R\x1b[2;5R\x1b[2;1R");
    ASSERT_TRUE(session.wait_idle());
    session.press(testing_support::keys::DOWN);
    session.press(testing_support::keys::ENTER);
    session.press(testing_support::keys::ENTER);  // the first review, drawn whole
    EXPECT_FALSE(session.screen().on_alternate_screen());
    const std::string after = session.output().substr(before);
    EXPECT_EQ(after.find("\x1b[>1u"), std::string::npos) << "the keyboard protocol pushed";
    EXPECT_EQ(after.find("\x1b[?1049h"), std::string::npos) << "the alternate screen used";
    session.send("\x1c");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_EQ(session.mode_difference(), "");
}

// The frames are clocked by the terminal's answers to the cursor report each
// ends with. A terminal that stops answering holds no frame longer than the
// clock's bound (a second and a half): every key still shows, and after a few
// questions lost none is asked; once the answers come again, so do the questions.
TEST(AnswerClock, ATerminalThatStopsAnsweringHoldsNoFrameLongerThanTheBound) {
    TerminalSession session(probe({"count"}));
    ASSERT_TRUE(session.wait_idle());
    session.hold_answers();
    constexpr int KEYS = 6;
    for (int key = 1; key <= KEYS; ++key) {
        session.press("a");
        EXPECT_EQ(bottom_row_text(session, 1), std::to_string(key));
    }
    // Four questions asked (their answers held), none after them.
    const std::string held = session.held_answers();
    EXPECT_EQ(held, "\x1b[25;2R\x1b[25;2R\x1b[25;2R\x1b[25;2R");
    session.release_answers();
    session.press("a");
    session.press("a");
    EXPECT_EQ(bottom_row_text(session, 1), "8");
    EXPECT_TRUE(session.held_answers().empty());
    EXPECT_NE(session.output().rfind("\x1b[6n"), std::string::npos);
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
}

// An answer still on its way when the program ends is waited for, so that it
// never lands in the shell's input as typed text.
TEST(AnswerClock, AnAnswerOnItsWayAtTheExitIsNotLeftForTheShell) {
    TerminalSession session(probe({"count"}));
    ASSERT_TRUE(session.wait_idle());
    session.hold_answers();
    session.send("a");
    ASSERT_TRUE(session.wait_for_screen(
        [](const testing_support::EmulatedTerminal& screen) { return screen.row_text(25, 1, 1) == "1"; }, "the count"));
    session.send("q");
    // The condition tested: the answer comes after the program has had time to end.
    EXPECT_FALSE(session.ended_within(300)) << "the exit did not wait for the answer due";
    session.release_answers();
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.input_left(), "");
}

// An output that fails (here /dev/full) under an input that never lets up
// (/dev/zero): keys always wait, yet a frame still goes out now and then, and
// its write tells the failure; the program ends within a second and says so.
TEST(DeadOutput, NoticedUnderAnEndlessFlood) {
    SessionOptions options = probe({"keys"});
    options.command.insert(options.command.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" </dev/zero"});
    options.output_file = "/dev/full";
    auto start = std::chrono::steady_clock::now();
    TerminalSession session(options);
    ASSERT_TRUE(session.ended_within(5000)) << "still running with its output dead";
    RecordProperty("milliseconds_until_exit", std::to_string(milliseconds_since(start)));
    EXPECT_LT(milliseconds_since(start), 1500);
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_TRUE(session.wait_shown("console_probe: the standard output failed: No space left on device"));
    EXPECT_EQ(session.mode_difference(), "");
}

}  // namespace
