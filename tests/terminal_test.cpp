// The console on a real pseudo-terminal: what the user sees, the keys, and
// the terminal's mode after every way out.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "console/terminal.hpp"
#include "tests/support/terminal_session.hpp"

namespace {

using testing_support::SessionOptions;
using testing_support::TerminalSession;

// The probe's screen: code (index mod 256) in attribute ((index*7 + index/80) mod 128).
console::CellGrid probe_pattern() {
    console::CellGrid cells;
    for (int index = 0; index < console::SCREEN_CELLS; ++index)
        cells[static_cast<std::size_t>(index)] = console::Cell{static_cast<std::uint8_t>(index % 256),
                                                              static_cast<console::Attribute>((index * 7 + index / 80) % 128)};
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
    EXPECT_EQ(session.output().find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.mode_difference(), "");
}

const ProfileCase PROFILES[] = {
    {"xterm_16_colours", {}},
    {"truecolor", {{"COLORTERM", "truecolor"}}},
    {"linux_console_8_colours", {{"TERM", "linux"}}},
    {"tmux", {{"TERM", "tmux-256color"}}},
};
INSTANTIATE_TEST_SUITE_P(Profiles, ScreenThroughTerminal, ::testing::ValuesIn(PROFILES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Keys, ArriveAsPcCodes) {
    TerminalSession session(probe({"keys"}));
    ASSERT_TRUE(session.wait_idle());
    struct Case {
        const char* bytes;
        const char* codes;
    };
    const Case cases[] = {
        {"\x1b[A", "0 72 "},
        {"\x1b[1;5A", "0 141 "},
        {"\x03", "3 "},
        {"\x7f", "8 "},
        {"\r", "13 "},
        {"\x1b", "27 "},
        {"\xe2\x96\x91", "176 "},
        {"ab\x1b[6~", "97 98 0 81 "},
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
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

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

// Every SGR sequence the program wrote with more than ten parameters.
std::string long_sgr_sequences(const std::string& bytes) {
    std::string found;
    for (std::size_t start = bytes.find("\x1b["); start != std::string::npos; start = bytes.find("\x1b[", start + 1)) {
        std::size_t end = bytes.find_first_not_of("0123456789;:", start + 2);
        if (end == std::string::npos || bytes[end] != 'm') continue;
        std::string parameters = bytes.substr(start + 2, end - start - 2);
        if (std::count(parameters.begin(), parameters.end(), ';') + 1 > 10) found += parameters + "m ";
    }
    return found;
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
    // DECSCUSR 0 gives the terminal's configured style back; libvterm's is a blinking block.
    EXPECT_NE(session.output().rfind("\x1b[0 q"), std::string::npos);
    EXPECT_EQ(session.screen().cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
}

const WayOut WAYS_OUT[] = {
    {"quit", "q", 0}, {"ctrl_backslash", "\x1c", 0}, {"sigterm", nullptr, SIGTERM},
    {"sigint", nullptr, SIGINT}, {"crash", nullptr, SIGSEGV}, {"stop_and_continue", nullptr, SIGTSTP},
};
INSTANTIATE_TEST_SUITE_P(WaysOut, CursorStyle, ::testing::ValuesIn(WAYS_OUT),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CursorStyle, LeftAloneWhereTerminfoCannotSetIt) {
    TerminalSession session(probe({"keys"}, {{"TERM", "linux"}}));
    ASSERT_TRUE(session.wait_idle());
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.output().find(" q"), std::string::npos);
}

TEST(Size, TheNoticeIsNotGluedToThePromptOnTheWayOut) {
    for (const char* key : {"q", "\x1c"}) {
        SessionOptions options = probe({"keys"});
        options.rows = 24;
        TerminalSession session(options);
        ASSERT_TRUE(session.wait_idle());
        session.send(key);
        session.wait_exit();
        session.shell_writes("$ ");
        EXPECT_EQ(session.screen().row_text(3, 1, 2), "$ ") << "after " << (key[0] == 'q' ? "q" : "Ctrl-\\");
        EXPECT_NE(session.screen().row_text(2).find("larger."), std::string::npos);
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

TEST(Size, SmallWindowShowsANoticeUntilLargeEnough) {
    SessionOptions options = probe({"keys"});
    options.rows = 24;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    EXPECT_NE(session.screen().row_text(1).find("80 columns by 25 rows"), std::string::npos)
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
        {{"xterm-256color", "truecolor", "UTF-8", 256, true}, TerminalProfile::Charset::utf8,
         TerminalProfile::Colors::truecolor},
        {{"xterm", "24bit", "UTF-8", 8, true}, TerminalProfile::Charset::utf8, TerminalProfile::Colors::truecolor},
        {{"linux", "", "UTF-8", 8, true}, TerminalProfile::Charset::utf8, TerminalProfile::Colors::eight},
        {{"ansi", "", "UTF-8", 8, false}, TerminalProfile::Charset::cp437, TerminalProfile::Colors::eight},
        {{"syncterm", "truecolor", "UTF-8", -1, true}, TerminalProfile::Charset::cp437, TerminalProfile::Colors::eight},
        {{"pcansi-25", "", "ANSI_X3.4-1968", 8, false}, TerminalProfile::Charset::cp437, TerminalProfile::Colors::eight},
        {{"screen", "", "IBM437", 8, true}, TerminalProfile::Charset::cp437, TerminalProfile::Colors::eight},
        {{"vt220", "", "ANSI_X3.4-1968", -1, true}, TerminalProfile::Charset::utf8, TerminalProfile::Colors::sixteen},
    };
    for (const Case& test : cases) {
        TerminalProfile profile = console::choose_profile(test.description);
        EXPECT_EQ(profile.charset, test.charset) << test.description.term << " " << test.description.codeset;
        EXPECT_EQ(profile.colors, test.colors) << test.description.term << " " << test.description.colorterm;
    }
}

}  // namespace
