// The reader end to end on a pseudo-terminal: what each key shows, read back
// cell by cell through a terminal emulator, and how the program ends.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "harness/terminal_session.hpp"
#include "issue_assets.hpp"
#include "tests/support/article_pages.hpp"
#include "tests/support/menu_screens.hpp"
#include "tests/support/row_controls.hpp"

namespace {

namespace keys = testing_support::keys;
using testing_support::TerminalSession;
using testing_support::with_bar;

class Reader : public ::testing::Test {
protected:
    Reader() : session_(options()) { session_.wait_idle(); }

    static testing_support::SessionOptions options() {
        testing_support::SessionOptions options;
        options.command = {testing_support::built_program("reader")};
        return options;
    }

    // The terminal shows `image` exactly, except that the label at column 61 of
    // `bar_row` is in the bar's colours; the cursor waits just after it.
    void expect_menu(const console::ScreenImage& image, std::string_view label, int bar_row) {
        EXPECT_EQ(compare_with(session_.screen(), with_bar(image, label, bar_row)), "") << "bar on row " << bar_row;
        // A label that ends in column 80 leaves the cursor at the start of the next row.
        int after = 61 + static_cast<int>(label.size());
        EXPECT_EQ(session_.screen().cursor_column(), after > 80 ? 1 : after);
        EXPECT_EQ(session_.screen().cursor_row(), after > 80 ? bar_row + 1 : bar_row);
    }
    template <std::size_t count>
    void expect_menu_on(const console::ScreenImage& image, const std::array<assets::MenuLabel, count>& labels,
                        int bar_row) {
        for (const assets::MenuLabel& label : labels)
            if (label.row == bar_row) return expect_menu(image, label.text, bar_row);
        ADD_FAILURE() << "no label on row " << bar_row;
    }
    void expect_main_menu(int bar_row) {
        expect_menu_on(assets::main_menu_screen, assets::main_menu_screen_labels, bar_row);
    }
    void expect_page(const console::ScreenImage& image, int cursor_column, int cursor_row) {
        EXPECT_EQ(compare_with(session_.screen(), image.cells), "");
        EXPECT_EQ(session_.screen().cursor_column(), cursor_column);
        EXPECT_EQ(session_.screen().cursor_row(), cursor_row);
    }
    void press(std::string_view key) { session_.press(key); }

    TerminalSession session_;
};

TEST_F(Reader, StartsOnIntroductionAndEscEndsWithTheMenuShown) {
    expect_main_menu(4);
    session_.send(keys::ESCAPE);
    EXPECT_EQ(session_.wait_exit(), 0);
    // On a terminal of 25 rows the last line break moves the art up one row.
    console::CellGrid shown = with_bar(assets::main_menu_screen, " Introduction", 4);
    std::copy(shown.begin() + 80, shown.end(), shown.begin());
    EXPECT_EQ(compare_with(session_.screen(), shown, 1, 24), "");
    EXPECT_EQ(session_.screen().cursor_column(), 1);
    EXPECT_EQ(session_.screen().cursor_row(), 25);
    EXPECT_EQ(session_.screen().row_text(25), std::string(80, ' '));
    EXPECT_EQ(session_.mode_difference(), "");
}

TEST_F(Reader, MainMenuBarWrapsAndIgnoresSideways) {
    struct Step {
        const char* key;
        int bar_row;
    };
    const Step steps[] = {{keys::DOWN, 5}, {keys::DOWN, 6},  {keys::UP, 5},   {keys::UP, 4},   {keys::UP, 8},
                          {keys::DOWN, 4}, {keys::RIGHT, 4}, {keys::LEFT, 4}, {keys::HOME, 4}, {"x", 4}};
    for (const Step& step : steps) {
        press(step.key);
        expect_main_menu(step.bar_row);
    }
}

TEST_F(Reader, PagesRedrawOnAnyKeyAndCloseOnEsc) {
    press(keys::UP);  // Credits
    press(keys::ENTER);
    expect_page(assets::credits_screen, 80, 25);
    for (const char* key : {"x", keys::CTRL_C, keys::DOWN, keys::ENTER}) {
        press(key);
        expect_page(assets::credits_screen, 80, 25);
    }
    press(keys::ESCAPE);
    expect_main_menu(8);
    // Up to Board Ads, then Ctrl-C: back on the last section opened.
    press(keys::UP);
    expect_main_menu(7);
    press(keys::CTRL_C);
    expect_main_menu(8);
}

TEST_F(Reader, CtrlCBeforeAnySectionGoesBackToIntroduction) {
    press(keys::DOWN);
    press(keys::DOWN);
    press(keys::CTRL_C);
    expect_main_menu(4);
    press(std::string_view("\0", 1));  // Ctrl-2 / Ctrl-Space: 0 and 3
    expect_main_menu(4);
}

TEST_F(Reader, IntroductionClosesOnAnExtendedKeyWithSecondCode27) {
    press(keys::ENTER);
    expect_page(assets::intro_screen, 80, 25);
    press(keys::ALT_RIGHT_BRACKET);
    expect_main_menu(4);
}

TEST_F(Reader, ReviewsMenuWrapsAndClosesOneLevel) {
    press(keys::DOWN);
    press(keys::ENTER);
    expect_menu_on(assets::reviews_menu_screen, assets::reviews_menu_screen_labels, 3);
    press(keys::UP);
    expect_menu_on(assets::reviews_menu_screen, assets::reviews_menu_screen_labels, 8);
    press(keys::DOWN);
    expect_menu_on(assets::reviews_menu_screen, assets::reviews_menu_screen_labels, 3);
    press(keys::DOWN);
    for (const char* key :
         {keys::LEFT, keys::RIGHT, keys::HOME, keys::END, keys::PAGE_UP, keys::PAGE_DOWN, "q", keys::CTRL_C}) {
        press(key);
        expect_menu_on(assets::reviews_menu_screen, assets::reviews_menu_screen_labels, 4);
    }
    press(keys::ESCAPE);
    expect_main_menu(5);
}

TEST_F(Reader, NewsMenuWrapsOverItsFourLabels) {
    press(keys::DOWN);
    press(keys::DOWN);
    press(keys::ENTER);
    expect_menu_on(assets::news_menu_screen, assets::news_menu_screen_labels, 3);
    press(keys::UP);
    expect_menu_on(assets::news_menu_screen, assets::news_menu_screen_labels, 6);
    press(keys::DOWN);
    expect_menu_on(assets::news_menu_screen, assets::news_menu_screen_labels, 3);
    press(keys::ALT_RIGHT_BRACKET);
    expect_main_menu(6);
}

TEST_F(Reader, BoardAdsShowEachAdvertUntilEsc) {
    for (int step = 0; step < 3; ++step) press(keys::DOWN);
    press(keys::ENTER);
    expect_menu_on(assets::ads_menu_screen, assets::ads_menu_screen_labels, 3);
    press(keys::ENTER);
    // The advertisement leaves the cursor where the bar left it.
    expect_page(assets::ad_screen_1, 69, 3);
    press("x");
    expect_page(assets::ad_screen_1, 69, 3);
    press(keys::ESCAPE);
    expect_menu_on(assets::ads_menu_screen, assets::ads_menu_screen_labels, 3);
    press(keys::UP);
    expect_menu_on(assets::ads_menu_screen, assets::ads_menu_screen_labels, 4);
    press(keys::ENTER);
    expect_page(assets::ad_screen_2, 1, 5);  // after the 20-character label
    press(keys::ALT_RIGHT_BRACKET);
    expect_menu_on(assets::ads_menu_screen, assets::ads_menu_screen_labels, 4);
    press(keys::DOWN);
    expect_menu_on(assets::ads_menu_screen, assets::ads_menu_screen_labels, 3);
    press(keys::ESCAPE);
    expect_main_menu(7);
    // The main menu's labels are whole again although the ads menu overwrote two.
    press(keys::UP);
    press(keys::UP);
    press(keys::UP);
    expect_main_menu(4);
}

}  // namespace

namespace {

struct EndingCase {
    const char* name;
    const char* key;  // sent, unless a signal is
    int signal_number;
    bool caret_c;  // ends as Ctrl-Break does
    int rows;
};

void PrintTo(const EndingCase& test, std::ostream* out) { *out << test.name; }

class ReaderEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(ReaderEnding, ThePromptLandsBelowTheArt) {
    const EndingCase& test = GetParam();
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    options.rows = test.rows;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    if (test.signal_number != 0)
        session.signal(test.signal_number);
    else
        session.send(test.key);
    session.wait_exit();
    // The art stays whole; on 25 rows (24, which show its top 24) it moved
    // up by the one line break. Esc leaves the cursor at (1, 25), which 24
    // rows show at the start of the art's row 24, blank: the prompt goes
    // there, and nothing moves.
    const bool on_blank_last_row = test.rows == 24 && test.key == keys::ESCAPE;
    int moved = test.rows <= 25 && !on_blank_last_row ? 1 : 0;
    int prompt_row = test.rows <= 25 ? test.rows : 26;
    EXPECT_EQ(session.screen().cursor_column(), 1);
    EXPECT_EQ(session.screen().cursor_row(), prompt_row);
    EXPECT_EQ(session.screen().row_text(prompt_row), std::string(80, ' '));
    console::CellGrid art = assets::main_menu_screen.cells;
    if (test.caret_c) {
        // "^C" where the program's cursor was, after the bar's label, in the bar's colours.
        art[3 * 80 + 73] = console::Cell{'^', testing_support::BAR};
        art[3 * 80 + 74] = console::Cell{'C', testing_support::BAR};
    }
    for (std::size_t index = 0; index < 13; ++index) art[3 * 80 + 60 + index].attribute = testing_support::BAR;
    std::copy(art.begin() + 80 * moved, art.end(), art.begin());
    EXPECT_EQ(compare_with(session.screen(), art, 1, std::min(std::min(test.rows, 25) - moved, prompt_row - 1)), "");
    session.shell_writes("$ ");
    EXPECT_EQ(session.screen().row_text(prompt_row, 1, 2), "$ ");
}

const EndingCase ENDINGS[] = {
    {"esc_25_rows", keys::ESCAPE, 0, false, 25},     {"esc_30_rows", keys::ESCAPE, 0, false, 30},
    {"ctrl_backslash_25_rows", "\x1c", 0, true, 25}, {"ctrl_backslash_30_rows", "\x1c", 0, true, 30},
    {"sigint_30_rows", nullptr, SIGINT, true, 30},   {"sigterm_25_rows", nullptr, SIGTERM, true, 25},
    {"esc_24_rows", keys::ESCAPE, 0, false, 24},     {"ctrl_backslash_24_rows", "\x1c", 0, true, 24},
    {"crash_24_rows", nullptr, SIGSEGV, false, 24},  // the signal handler's own way out
};
INSTANTIATE_TEST_SUITE_P(WaysOut, ReaderEnding, ::testing::ValuesIn(ENDINGS),
                         [](const auto& test) { return std::string(test.param.name); });

// Ended or stopped while an article scrolls, on the normal screen or the
// alternate one, the reader gives the shell back the whole screen to scroll:
// the shell's line breaks move every row up, none is held by the article's
// window (a scroll region left set would keep the bottom row from scrolling).
class ReaderEndingInAnArticle : public ::testing::TestWithParam<EndingCase> {};

TEST_P(ReaderEndingInAnArticle, TheShellScrollsTheWholeScreen) {
    const EndingCase& test = GetParam();
    for (bool alternate_screen : {true, false}) {
        SCOPED_TRACE(alternate_screen ? "on the alternate screen" : "on the normal screen");
        testing_support::SessionOptions options;
        options.command = {testing_support::built_program("reader")};
        options.terminal_answers = alternate_screen;
        TerminalSession session(options);
        ASSERT_TRUE(session.wait_idle());
        // The first review, scrolled by two lines.
        for (const char* key : {keys::DOWN, keys::ENTER, keys::ENTER, keys::DOWN, keys::DOWN}) session.press(key);
        const std::string& output = session.output();
        ASSERT_NE(output.rfind("r\x1b[S"), std::string::npos) << "the article's rows were scrolled in a region";
        auto expect_whole_screen_scrolls = [&] {
            session.shell_writes("$\r\n" + std::string(30, '\n'));
            for (int row = 1; row <= 24; ++row) EXPECT_EQ(session.screen().row_text(row), std::string(80, ' '));
        };
        if (test.signal_number == SIGTSTP) {
            session.signal(SIGTSTP);
            ASSERT_TRUE(session.wait_stopped());
            // The stop's handler gave the terminal back: its last bytes leave the cursor below the art.
            ASSERT_TRUE(session.wait_for_screen([&](const auto&) { return output.ends_with("\x1b[25H\n"); },
                                                "the terminal given back"));
            expect_whole_screen_scrolls();
            session.signal(SIGCONT);
            ASSERT_TRUE(session.wait_idle());
            session.press(keys::DOWN);
            session.send("\x1c");
        } else if (test.signal_number != 0) {
            session.signal(test.signal_number);
        } else {
            session.send(test.key);
        }
        session.wait_exit();
        expect_whole_screen_scrolls();
    }
}

const EndingCase ENDINGS_IN_AN_ARTICLE[] = {
    {"ctrl_backslash", "\x1c", 0, true, 25},
    {"sigterm", nullptr, SIGTERM, true, 25},
    {"sighup", nullptr, SIGHUP, true, 25},
    {"crash", nullptr, SIGSEGV, false, 25},
    {"stop_and_continue", nullptr, SIGTSTP, true, 25},
};
INSTANTIATE_TEST_SUITE_P(WaysOut, ReaderEndingInAnArticle, ::testing::ValuesIn(ENDINGS_IN_AN_ARTICLE),
                         [](const auto& test) { return std::string(test.param.name); });

// At 80x24, the size most terminals open at, the magazine runs and shows the
// art's top 24 rows: every menu, page, article window and marker as at 80x25,
// the cursor the program parks below the art at row 24, and nothing drawn,
// moved to or scrolled on a 25th row (the terminal has none). The way back
// leaves the prompt on the art's blank row 24, where Esc left the cursor.
TEST(ReaderIn24Rows, EveryScreenShowsItsTop24RowsAndNoControlReachesRow25) {
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    options.rows = 24;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    auto expect_shown = [&](const console::CellGrid& cells, int cursor_column, int cursor_row) {
        EXPECT_EQ(compare_with(session.screen(), cells, 1, 24), "");
        EXPECT_EQ(session.screen().cursor_column(), cursor_column);
        EXPECT_EQ(session.screen().cursor_row(), cursor_row);
        EXPECT_EQ(session.screen().scrolled_off(), 0);
        EXPECT_EQ(testing_support::controls_reaching_row(session.output(), 25), "");
    };
    auto expect_menu = [&](const console::ScreenImage& image, std::string_view label, int bar_row) {
        expect_shown(with_bar(image, label, bar_row), 61 + static_cast<int>(label.size()), bar_row);
    };
    const std::string_view first_review = assets::reviews_menu_screen_labels[0].text;
    ASSERT_EQ(assets::reviews_menu_screen_labels[0].row, 3);
    const assets::ArticleRef& review = assets::review_refs[3];
    auto expect_page = [&](int top) {
        const int marker = reader::marker_row(static_cast<std::int16_t>(top), review.length);
        expect_shown(testing_support::expected_page(review, top), 1,
                     testing_support::ARTICLE_WINDOW_TOP - 1 + std::max(marker, 1));
    };
    {
        SCOPED_TRACE("the main menu");
        expect_menu(assets::main_menu_screen, " Introduction", 4);
    }
    {
        SCOPED_TRACE("the Introduction, the cursor parked at (80, 25) shown at (80, 24)");
        session.press(keys::ENTER);
        expect_shown(assets::intro_screen.cells, 80, 24);
        session.press(keys::ESCAPE);
        expect_menu(assets::main_menu_screen, " Introduction", 4);
    }
    {
        SCOPED_TRACE("the reviews menu");
        session.press(keys::DOWN);
        session.press(keys::ENTER);
        expect_menu(assets::reviews_menu_screen, first_review, 3);
    }
    {
        SCOPED_TRACE("the first review at its top");
        session.press(keys::ENTER);
        expect_page(0);
    }
    {
        SCOPED_TRACE("a line down, then its end");
        session.press(keys::DOWN);
        expect_page(80);
        session.press(keys::END);
        expect_page(review.length - reader::PAGE_CHARACTERS);
    }
    {
        SCOPED_TRACE("back at its top");
        session.press(keys::HOME);
        expect_page(0);
    }
    {
        SCOPED_TRACE("the way back");
        session.press(keys::ESCAPE);
        expect_menu(assets::reviews_menu_screen, first_review, 3);
        session.press(keys::ESCAPE);
        expect_menu(assets::main_menu_screen, " Game Reviews", 5);
    }
    session.send(keys::ESCAPE);
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(testing_support::controls_reaching_row(session.output(), 25), "");
    EXPECT_EQ(session.screen().scrolled_off(), 0);
    EXPECT_EQ(compare_with(session.screen(), with_bar(assets::main_menu_screen, " Game Reviews", 5), 1, 23), "");
    EXPECT_EQ(session.screen().row_text(24), std::string(80, ' '));
    EXPECT_EQ(session.screen().cursor_column(), 1);
    EXPECT_EQ(session.screen().cursor_row(), 24);
    EXPECT_EQ(session.mode_difference(), "");
}

// While the "window too small" notice shows, the screen behind it cannot be
// seen: Enter and Esc there do nothing (neither open the Introduction nor
// end the program), and the window made large enough shows the main menu as
// it was. Ctrl-\ still breaks off there, as the notice says.
TEST(ReaderBehindTheNotice, KeysDoNothingButCtrlBackslashBreaksOff) {
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    options.columns = 60;
    options.rows = 20;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    ASSERT_NE(session.screen().row_text(4, 1, 60).find("Ctrl-\\ breaks off."), std::string::npos)
        << session.screen().row_text(1, 1, 60);
    for (const char* key : {keys::ENTER, keys::ESCAPE, keys::DOWN}) {
        SCOPED_TRACE(testing::PrintToString(std::string(key)));
        session.press(key);
        ASSERT_FALSE(session.ended_within(0)) << "the program ended";
    }
    session.resize(80, 25);
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(compare_with(session.screen(), with_bar(assets::main_menu_screen, " Introduction", 4)), "");
    EXPECT_EQ(session.screen().cursor_column(), 74);
    EXPECT_EQ(session.screen().cursor_row(), 4);
    session.resize(60, 20);
    ASSERT_TRUE(session.wait_idle());
    session.send("\x1c");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_EQ(session.mode_difference(), "");
}

// The art comes out right on terminals that repeat differently, and REP
// follows a glyph of several bytes only where the terminal said it repeats one.
struct RepeatCase {
    const char* name;
    bool answers;
    testing_support::EmulatedTerminal::Repeats repeats;
    bool repeats_blocks;  // REP after a glyph of several bytes is sent
};

void PrintTo(const RepeatCase& test, std::ostream* out) { *out << test.name; }

class ReaderRepeat : public ::testing::TestWithParam<RepeatCase> {};

// Whether `bytes` hold a REP that draws (one followed at once by a cursor
// report request asks the terminal a question); with `after_multibyte_glyph`,
// one right after a glyph of several UTF-8 bytes.
bool repeats(const std::string& bytes, bool after_multibyte_glyph) {
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        std::size_t end = at + 2;
        while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
        if (end == bytes.size() || bytes[end] != 'b' || bytes.compare(end + 1, 4, "\x1b[6n") == 0) continue;
        if (!after_multibyte_glyph || (at > 0 && (static_cast<unsigned char>(bytes[at - 1]) & 0xC0) == 0x80))
            return true;
    }
    return false;
}

TEST_P(ReaderRepeat, TheArtIsRightAndBlocksAreRepeatedOnlyWhereTheTerminalSaidSo) {
    using Repeats = testing_support::EmulatedTerminal::Repeats;
    const RepeatCase& test = GetParam();
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    options.terminal_answers = test.answers;
    options.terminal_repeats = test.repeats;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(compare_with(session.screen(), with_bar(assets::main_menu_screen, " Introduction", 4)), "");
    std::size_t after_start = session.output().size();
    session.press(keys::DOWN);
    session.press(keys::ENTER);
    EXPECT_EQ(
        compare_with(session.screen(), with_bar(assets::reviews_menu_screen, assets::reviews_menu_screen_labels[0].text,
                                                assets::reviews_menu_screen_labels[0].row)),
        "");
    session.press(keys::ESCAPE);
    EXPECT_EQ(compare_with(session.screen(), with_bar(assets::main_menu_screen, " Game Reviews", 5)), "");
    const std::string& output = session.output();
    EXPECT_EQ(repeats(output, true), test.repeats_blocks);
    // Told that REP repeats nothing, the program drew everything again without it.
    if (test.repeats == Repeats::nothing) {
        EXPECT_FALSE(repeats(output.substr(after_start), false));
    }
    session.send("\x1c");
    EXPECT_EQ(session.wait_exit(), 255);
}

const RepeatCase REPEAT_CASES[] = {
    {"xterm", true, testing_support::EmulatedTerminal::Repeats::any_glyph, true},
    {"tmux", true, testing_support::EmulatedTerminal::Repeats::single_byte_only, false},
    {"without_rep", true, testing_support::EmulatedTerminal::Repeats::nothing, false},
    {"silent", false, testing_support::EmulatedTerminal::Repeats::any_glyph, false},
};
INSTANTIATE_TEST_SUITE_P(Terminals, ReaderRepeat, ::testing::ValuesIn(REPEAT_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

// An end before the terminal's answers came (a slow link): the program waits
// for them and reads them, and nothing is left for the shell to read as typed.
TEST(ReaderRepeatAnswers, AnEndBeforeTheAnswersLeavesNoneForTheShell) {
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    options.hold_answers = true;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    session.send("\x1c");
    ASSERT_TRUE(session.wait_input_read());
    session.release_answers();
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_EQ(session.unread_input(), 0);
}

// A terminal that never answers (a relay or BBS client that sets an xterm
// TERM): once a round trip has passed since the question, Ctrl-\ ends the
// reader at once instead of waiting for answers that will not come.
TEST(ReaderRepeatAnswers, WhereTheTerminalNeverAnswersCtrlBreakEndsAtOnce) {
    using Clock = std::chrono::steady_clock;
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    options.terminal_answers = false;
    Clock::time_point started = Clock::now();
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    // The condition tested: the question was asked longer ago than the wait for its answers.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(600));
    session.send("\x1c");
    Clock::time_point sent = Clock::now();
    EXPECT_EQ(session.wait_exit(), 255);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    EXPECT_LT(took, 250) << "ms from Ctrl-\\ to the end";
}

TEST(ReaderWideWindow, NothingAppearsOutsideTheArea) {
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    options.columns = 100;
    options.rows = 30;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    for (int step = 0; step < 3; ++step) session.press(keys::DOWN);
    session.press(keys::ENTER);
    session.press(keys::DOWN);
    // The Midnight Cartography advert ends in the bottom-right cell; each visit once wrote past it.
    for (int visit = 0; visit < 3; ++visit) {
        session.press(keys::ENTER);
        EXPECT_EQ(compare_with(session.screen(), assets::ad_screen_2.cells), "");
        session.press(keys::ESCAPE);
    }
    EXPECT_EQ(outside_area_differences(session.screen()), "");
    EXPECT_EQ(session.output().find("\x1b[@"), std::string::npos) << "no insert trick is needed";
}

}  // namespace

namespace {

// The reader on a terminal that speaks the keyboard protocol of kitty and
// others. Esc comes as a sequence of its own; the protocol's level is pushed
// on each screen the reader shows (the terminal keeps each screen's flags
// apart) and popped before it leaves that screen and on the way out.
testing_support::SessionOptions protocol_reader(bool keyboard_protocol, bool answers = true) {
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    options.rows = 30;
    options.terminal_keyboard_protocol = keyboard_protocol;
    options.terminal_answers = answers;
    return options;
}

TEST(ReaderKeyboardProtocol, TheLevelFollowsTheScreensAndLeavesWithTheReader) {
    for (int signal_number : {0, SIGTERM}) {
        SCOPED_TRACE(signal_number == 0 ? "Esc" : "SIGTERM");
        TerminalSession session(protocol_reader(true));
        ASSERT_TRUE(session.wait_idle());
        const testing_support::EmulatedTerminal& screen = session.screen();
        EXPECT_EQ(screen.keyboard_flags(), 1);
        session.press(keys::DOWN);
        session.press(keys::ENTER);
        session.press(keys::ENTER);  // the first review, on the alternate screen
        ASSERT_TRUE(screen.on_alternate_screen());
        EXPECT_EQ(screen.keyboard_flags(), 1);
        EXPECT_EQ(screen.keyboard_stack_depth(false), 1u);
        EXPECT_EQ(screen.keyboard_stack_depth(true), 1u);
        if (signal_number != 0) {
            session.signal(signal_number);
            EXPECT_EQ(session.wait_exit(), 255);
        } else {
            // The sub-menu, drawn almost whole over the main menu, went on the
            // alternate screen; the review opened over it left it there, kept the
            // sub-menu on the normal screen and entered the alternate one again:
            // the level was popped before the one switch and pushed after the other.
            session.press(session.key(keys::ESCAPE));
            EXPECT_FALSE(screen.on_alternate_screen());
            EXPECT_EQ(screen.keyboard_stack_depth(true), 0u) << "popped before leaving the alternate screen";
            EXPECT_EQ(screen.keyboard_stack_depth(false), 1u);
            EXPECT_EQ(screen.keyboard_flags(), 1);
            const assets::MenuLabel& label = assets::reviews_menu_screen_labels[0];
            EXPECT_EQ(compare_with(screen, with_bar(assets::reviews_menu_screen, label.text, label.row)), "");
            session.press(session.key(keys::ESCAPE));
            EXPECT_FALSE(screen.on_alternate_screen());
            EXPECT_EQ(screen.keyboard_stack_depth(false), 1u);
            EXPECT_EQ(compare_with(screen, with_bar(assets::main_menu_screen, " Game Reviews", 5)), "");
            session.send(session.key(keys::ESCAPE));
            EXPECT_EQ(session.wait_exit(), 0);
        }
        EXPECT_FALSE(screen.on_alternate_screen());
        EXPECT_EQ(screen.keyboard_stack_depth(false), 0u);
        EXPECT_EQ(screen.keyboard_stack_depth(true), 0u);
        EXPECT_EQ(session.mode_difference(), "");
    }
}

// The same keys on three terminals: one as xterm (which does not answer the
// keyboard protocol's question), one that speaks the protocol, one that
// answers nothing. The protocol adds its own bytes and not one other: the
// second's output without them is the first's; the others get none of them.
TEST(ReaderKeyboardProtocol, AddsItsOwnBytesAndNoOther) {
    const char* tour[] = {keys::DOWN,   keys::ENTER, keys::ENTER, keys::DOWN, keys::ESCAPE, keys::DOWN,
                          keys::ESCAPE, keys::UP,    keys::ENTER, "x",        keys::ESCAPE};
    auto run = [&](bool keyboard_protocol, bool answers) {
        TerminalSession session(protocol_reader(keyboard_protocol, answers));
        session.wait_idle();
        for (const char* key : tour) session.press(session.key(key));
        EXPECT_EQ(compare_with(session.screen(), with_bar(assets::main_menu_screen, " Introduction", 4)), "");
        session.send(session.key("\x1c"));
        EXPECT_EQ(session.wait_exit(), 255);
        return session.output();
    };
    auto without = [](std::string bytes, std::string_view sequence) {
        for (std::size_t at; (at = bytes.find(sequence)) != std::string::npos;) bytes.erase(at, sequence.size());
        return bytes;
    };
    const std::string as_xterm = run(false, true);
    const std::string with_protocol = run(true, true);
    const std::string silent = run(false, false);
    EXPECT_NE(with_protocol.find("\x1b[>1u"), std::string::npos);
    EXPECT_EQ(without(without(with_protocol, "\x1b[>1u"), "\x1b[<u"), as_xterm);
    for (const std::string* output : {&as_xterm, &silent}) {
        EXPECT_EQ(output->find("\x1b[>"), std::string::npos);
        EXPECT_EQ(output->find("\x1b[<u"), std::string::npos);
    }
}

}  // namespace
