// The article viewer: which keys move the page and which are refused (on the
// console model, watching whether anything was drawn), and every article of
// the issue end to end: its frame, its pages and its position marker as a
// terminal shows them.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/input/key_decoder.hpp"
#include "harness/terminal_session.hpp"
#include "issue_assets.hpp"
#include "reader/magazine.hpp"
#include "tests/support/article_pages.hpp"
#include "tests/support/menu_screens.hpp"

namespace {

namespace keys = testing_support::keys;
using reader::Magazine;
using testing_support::compare_with;
using testing_support::TerminalSession;

using testing_support::expected_page;
constexpr console::Attribute MARKER = testing_support::ARTICLE_MARKER;
constexpr int WINDOW_TOP = testing_support::ARTICLE_WINDOW_TOP;

// The marker's window row at each page position, first to last, by article
// length in lines.
// clang-format off
const std::map<int, std::vector<int>> MARKER_ROWS = {
    {20, {9, 19}},
    {25, {2, 5, 8, 10, 13, 16, 19}},
    {27, {2, 4, 6, 8, 10, 12, 14, 16, 19}},
    {28, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}},
    {30, {1, 3, 4, 6, 7, 9, 11, 12, 14, 15, 17, 19}},
    {32, {1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 19}},
    {34, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 19}},
    {36, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19}},
    {38, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    {40, {0, 1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10, 11, 12, 12, 13, 14, 15, 16, 17, 18, 19}},
};
// clang-format on

// Where an article of the issue is and how to reach it from the main menu.
struct IssueArticle {
    bool news;
    int row;  // of its label in its sub-menu
    const assets::ArticleRef* ref;
};

void PrintTo(const IssueArticle& article, std::ostream* out) {
    *out << (article.news ? "news" : "review") << " on row " << article.row;
}

std::vector<IssueArticle> issue_articles() {
    std::vector<IssueArticle> articles;
    for (bool news : {true, false}) {
        reader::ArticleRefs refs =
            news ? reader::ArticleRefs(assets::news_refs) : reader::ArticleRefs(assets::review_refs);
        for (std::size_t row = 0; row < refs.size(); ++row)
            if (refs[row].frame != nullptr) articles.push_back({news, static_cast<int>(row), &refs[row]});
    }
    return articles;
}

TEST(IssueArticles, HaveTheLengthsAndPlacesOfTheIssue) {
    struct Expected {
        bool news;
        int row;
        int start;
        int length;
        const console::ScreenImage* frame;
    };
    // clang-format off
    const Expected expected[] = {
        {true, 3, 0, 2560, &assets::news_frame_screen},          {true, 4, 2560, 3200, &assets::news_frame_screen},
        {true, 5, 5760, 2880, &assets::news_frame_screen},       {true, 6, 8640, 2160, &assets::news_frame_screen},
        {false, 3, 10800, 2560, &assets::review_frame_screen_1}, {false, 4, 13360, 2240, &assets::review_frame_screen_2},
        {false, 5, 15600, 1600, &assets::review_frame_screen_3}, {false, 6, 17200, 2400, &assets::review_frame_screen_4},
        {false, 7, 19600, 2000, &assets::review_frame_screen_5}, {false, 8, 21600, 2000, &assets::review_frame_screen_6},
    };
    // clang-format on
    std::vector<IssueArticle> articles = issue_articles();
    ASSERT_EQ(articles.size(), std::size(expected));
    for (std::size_t index = 0; index < articles.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(articles[index].news, expected[index].news);
        EXPECT_EQ(articles[index].row, expected[index].row);
        EXPECT_EQ(articles[index].ref->start, expected[index].start);
        EXPECT_EQ(articles[index].ref->length, expected[index].length);
        EXPECT_EQ(articles[index].ref->frame, expected[index].frame);
    }
    EXPECT_EQ(assets::article_store.size(), 23600u);
}

TEST(MarkerRow, FollowsThePositionsOfEveryLength) {
    for (const auto& [lines, rows] : MARKER_ROWS) {
        std::vector<int> seen;
        for (int top = 0; top <= (lines - reader::PAGE_LINES) * 80; top += 80)
            seen.push_back(reader::marker_row(static_cast<std::int16_t>(top), static_cast<std::int16_t>(lines * 80)));
        EXPECT_EQ(seen, rows) << lines << " lines";
    }
}

// A keyboard that tells, at each read, whether anything in the article
// window was drawn since the read before: it leaves a scribble in the window
// at every read and looks whether it is still there at the next.
class WatchingKeyboard final : public console::ConsoleDevice {
public:
    struct Read {
        bool drawn;    // since the read before
        int view_top;  // when this read happened
    };

    WatchingKeyboard(const std::vector<int>& codes, const Magazine& magazine)
        : codes_(codes.begin(), codes.end()), magazine_(magazine) {}

    console::KeyEvent read_code(console::Screen& screen) override {
        console::Cell& watched = screen.at(40, 15);
        if (scribbled_) reads.push_back({watched.character != SCRIBBLE, magazine_.view_top});
        watched.character = SCRIBBLE;
        scribbled_ = true;
        if (codes_.empty()) return {console::KeyEvent::Kind::ctrl_break, 0};
        int code = codes_.front();
        codes_.pop_front();
        return {console::KeyEvent::Kind::code, static_cast<std::uint8_t>(code)};
    }
    bool break_pending() override { return false; }
    void discard_keys() override { codes_.clear(); }

    std::vector<Read> reads;  // one per read after the first

private:
    static constexpr std::uint8_t SCRIBBLE = 0x01;
    std::deque<int> codes_;
    const Magazine& magazine_;
    bool scribbled_ = false;
};

// Runs the viewer on the review of `row` with `codes`, then Esc; returns what
// each read saw.
std::vector<WatchingKeyboard::Read> view_review(int row, std::vector<int> codes) {
    codes.push_back(27);
    // The keyboard watches the magazine that reads from it.
    struct Parts {
        explicit Parts(const std::vector<int>& codes)
            : keyboard(codes, magazine), console(keyboard), magazine(console) {}
        WatchingKeyboard keyboard;
        console::Console console;
        Magazine magazine;
    };
    auto parts = std::make_unique<Parts>(codes);
    parts->magazine.menu.row = static_cast<std::int16_t>(row);
    parts->magazine.news_mode = false;
    reader::choose_review(parts->magazine);
    EXPECT_EQ(parts->magazine.section_key, 27);
    EXPECT_EQ(parts->console.screen.window, console::Window{}) << "the window is the whole screen again";
    return parts->keyboard.reads;
}

// One extended key, whether the viewer must draw for it, and the top after it.
struct Move {
    int scan_code;
    bool draws;
    int top_after;
};

struct MoveCase {
    const char* name;
    int review_row;  // 3: 32 lines, 4: 28 lines, 5: 20 lines
    std::vector<Move> moves;
};

void PrintTo(const MoveCase& test, std::ostream* out) { *out << test.name; }

class Moves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Moves, AreAcceptedOrRefusedWithoutClamping) {
    const MoveCase& test = GetParam();
    std::vector<int> codes;
    for (const Move& move : test.moves) {
        codes.push_back(0);
        codes.push_back(move.scan_code);
    }
    std::vector<WatchingKeyboard::Read> reads = view_review(test.review_row, codes);
    ASSERT_EQ(reads.size(), 2 * test.moves.size());
    for (std::size_t index = 0; index < test.moves.size(); ++index) {
        SCOPED_TRACE("move " + std::to_string(index + 1));
        EXPECT_FALSE(reads[2 * index].drawn) << "drawn between the two codes of a key";
        EXPECT_EQ(reads[2 * index + 1].drawn, test.moves[index].draws);
        EXPECT_EQ(reads[2 * index + 1].view_top, test.moves[index].top_after);
    }
}

constexpr int DOWN = console::SCAN_DOWN, UP = console::SCAN_UP, PAGE_DOWN = console::SCAN_PAGE_DOWN,
              PAGE_UP = console::SCAN_PAGE_UP, HOME = console::SCAN_HOME, END = console::SCAN_END;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Viewer, Moves,
    ::testing::Values(
        MoveCase{"FirstLineRefusesUpAndPageUpAndHomeEndAlwaysRedraw",
                 3,
                 {{UP, false, 0}, {PAGE_UP, false, 0}, {HOME, true, 0}, {END, true, 1040}, {END, true, 1040},
                  {DOWN, false, 1040}, {PAGE_DOWN, false, 1040}, {HOME, true, 0}}},
        MoveCase{"ThirtyTwoLinesPageDownOnceThenRefused",
                 3,
                 {{PAGE_DOWN, true, 800}, {PAGE_DOWN, false, 800}, {DOWN, true, 880}, {DOWN, true, 960},
                  {DOWN, true, 1040}, {DOWN, false, 1040}, {PAGE_UP, true, 240}, {PAGE_UP, false, 240},
                  {UP, true, 160}}},
        MoveCase{"TwentyEightLinesPageDownRefusedWhileDownMoves",
                 4,
                 {{PAGE_DOWN, false, 0}, {DOWN, true, 80}, {END, true, 720}, {DOWN, false, 720}, {PAGE_UP, false, 720},
                  {UP, true, 640}}},
        MoveCase{"TwentyLinesHaveTwoPositions", 5, {{DOWN, true, 80}, {DOWN, false, 80}, {UP, true, 0}, {UP, false, 0}}}),
    [](const ::testing::TestParamInfo<MoveCase>& test) { return std::string(test.param.name); });
// clang-format on

TEST(Viewer, OrdinaryKeysAndSidewaysDrawNothing) {
    // a, Enter, space, Ctrl-C, Left, Right, F1: one read for each ordinary code, two for each extended key.
    std::vector<WatchingKeyboard::Read> reads =
        view_review(3, {'a', 13, ' ', 3, 0, console::SCAN_LEFT, 0, console::SCAN_RIGHT, 0, 59});
    ASSERT_EQ(reads.size(), 10u);
    for (const WatchingKeyboard::Read& read : reads) {
        EXPECT_FALSE(read.drawn);
        EXPECT_EQ(read.view_top, 0);
    }
}

TEST(Viewer, AnExtendedKeyWithSecondCode27Closes) {
    std::vector<WatchingKeyboard::Read> reads = view_review(3, {0, DOWN, 0});  // then 27 as the second code
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_TRUE(reads[1].drawn);
}

// End to end: each article of the issue opened from its sub-menu in the
// real reader, every page position read back through a terminal emulator.
class IssueArticleOnTerminal : public ::testing::TestWithParam<IssueArticle> {
protected:
    IssueArticleOnTerminal() : session_(options()) { session_.wait_idle(); }

    static testing_support::SessionOptions options() {
        testing_support::SessionOptions options;
        options.command = {testing_support::built_program("reader")};
        return options;
    }
    // From the main menu to the article's label, and Enter.
    void open() {
        const IssueArticle& article = GetParam();
        session_.press(keys::DOWN);
        if (article.news) session_.press(keys::DOWN);
        session_.press(keys::ENTER);
        for (int row = 3; row < article.row; ++row) session_.press(keys::DOWN);
        session_.press(keys::ENTER);
    }
    void expect_page(int top) {
        const assets::ArticleRef& ref = *GetParam().ref;
        EXPECT_EQ(compare_with(session_.screen(), expected_page(ref, top)), "") << "page at " << top;
        int marker = reader::marker_row(static_cast<std::int16_t>(top), ref.length);
        EXPECT_EQ(session_.screen().cursor_column(), 1);
        EXPECT_EQ(session_.screen().cursor_row(), WINDOW_TOP - 1 + std::max(marker, 1));
    }
    // `key` sends nothing to the terminal.
    void expect_nothing_drawn(const char* key) {
        long long before = session_.bytes_reported();
        session_.press(key);
        EXPECT_EQ(session_.bytes_reported(), before) << "for " << testing::PrintToString(std::string(key));
    }
    void expect_sub_menu() {
        const IssueArticle& article = GetParam();
        const assets::SubMenu& menu = article.news ? assets::news_menu_screen_menu : assets::reviews_menu_screen_menu;
        for (const assets::MenuLabel& label : menu.labels) {
            if (label.row != article.row) continue;
            EXPECT_EQ(compare_with(session_.screen(), testing_support::with_bar(*menu.screen, label.text, label.row)),
                      "");
        }
    }

    TerminalSession session_;
};

TEST_P(IssueArticleOnTerminal, WalksEveryPositionWithItsMarkerAndReopensAtTheTop) {
    const assets::ArticleRef& ref = *GetParam().ref;
    const std::vector<int>& rows = MARKER_ROWS.at(ref.length / 80);
    open();
    expect_page(0);
    expect_nothing_drawn(keys::UP);
    expect_nothing_drawn(keys::PAGE_UP);
    for (std::size_t position = 1; position < rows.size(); ++position) {
        session_.press(keys::DOWN);
        expect_page(static_cast<int>(position) * 80);
        int marker = session_.screen().cursor_row() - (WINDOW_TOP - 1);
        EXPECT_EQ(marker, std::max(rows[position], 1)) << "position " << position + 1;
    }
    expect_nothing_drawn(keys::DOWN);
    expect_nothing_drawn(keys::PAGE_DOWN);
    session_.press(keys::HOME);
    expect_page(0);
    session_.press(keys::END);
    expect_page(ref.length - reader::PAGE_CHARACTERS);
    session_.press(keys::ESCAPE);
    expect_sub_menu();
    session_.press(keys::ENTER);
    expect_page(0);
    for (const char* key : {"a", keys::ENTER, " ", keys::LEFT, keys::RIGHT}) expect_nothing_drawn(key);
    session_.press(keys::ALT_RIGHT_BRACKET);
    expect_sub_menu();
    session_.press(keys::ESCAPE);
    session_.send(keys::ESCAPE);
    EXPECT_EQ(session_.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Issue, IssueArticleOnTerminal, ::testing::ValuesIn(issue_articles()),
                         [](const ::testing::TestParamInfo<IssueArticle>& test) {
                             return std::string(test.param.news ? "News" : "Review") + std::to_string(test.param.row);
                         });

// On BBS terminal programs with insert and delete line but no scroll regions
// (TERM=ansi and pcansi by their terminfo entries, SyncTERM): each line the
// article scrolls costs about the one row that comes in, not the window redrawn.
class ArticleScrollOnBbsTerminal : public ::testing::TestWithParam<const char*> {};

// From the main menu to the article's label in its sub-menu, and Enter.
void open_from_the_main_menu(TerminalSession& session, const IssueArticle& article) {
    session.press(keys::DOWN);
    if (article.news) session.press(keys::DOWN);
    session.press(keys::ENTER);
    for (int row = 3; row < article.row; ++row) session.press(keys::DOWN);
    session.press(keys::ENTER);
}

TEST_P(ArticleScrollOnBbsTerminal, CostsAboutOneRowPerLine) {
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    options.environment = {{"TERM", GetParam()}};
    options.cp437_relay = true;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    const IssueArticle article = issue_articles().front();
    const assets::ArticleRef& ref = *article.ref;
    open_from_the_main_menu(session, article);
    ASSERT_EQ(compare_with(session.screen(), expected_page(ref, 0)), "");
    const int positions = (ref.length - reader::PAGE_CHARACTERS) / 80;
    for (int position = 1; position <= positions; ++position) {
        long long before = session.bytes_reported();
        session.press(keys::DOWN);
        EXPECT_EQ(compare_with(session.screen(), expected_page(ref, position * 80)), "") << "position " << position;
        // The row that comes in (at most 80 glyphs), the moves, the marker and
        // a colour or two; and the cursor report the frame ends with (ESC[6n).
        EXPECT_LE(session.bytes_reported() - before, 80 + 48 + 4) << "position " << position;
    }
    session.send(keys::ESCAPE);
    session.send(keys::ESCAPE);
    session.send(keys::ESCAPE);
    EXPECT_EQ(session.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ArticleScrollOnBbsTerminal, ::testing::Values("ansi", "pcansi", "syncterm"),
                         [](const ::testing::TestParamInfo<const char*>& test) {
                             std::string name = test.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// SyncTERM's End, PgDn, PgUp and Home (CSI K, U, V and H) in an article,
// under the TERMs a BBS gives it: they move the page as those keys do. Under
// TERM=xterm-256color CSI K, U and V are no keys and draw nothing.
class ArticleOnBbsTerminalKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(ArticleOnBbsTerminalKeys, EndPageUpPageDownAndHomeMoveThePage) {
    const std::string term = GetParam();
    const bool bbs = term != "xterm-256color";
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    options.environment = {{"TERM", term}};
    options.cp437_relay = bbs;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    const IssueArticle article = issue_articles().front();
    const assets::ArticleRef& ref = *article.ref;
    const int last = ref.length - reader::PAGE_CHARACTERS;
    ASSERT_GT(last, reader::SCROLL_PAGE);
    open_from_the_main_menu(session, article);
    ASSERT_EQ(compare_with(session.screen(), expected_page(ref, 0)), "");
    struct Step {
        const char* key;
        int top;  // where the page stands after it on a BBS terminal
    };
    const Step steps[] = {
        {"\x1b[U", reader::SCROLL_PAGE},         // PgDn
        {"\x1b[K", last},                        // End
        {"\x1b[V", last - reader::SCROLL_PAGE},  // PgUp
        {"\x1b[H", 0},                           // Home
    };
    for (const Step& step : steps) {
        long long before = session.bytes_reported();
        session.press(step.key);
        if (bbs) {
            EXPECT_EQ(compare_with(session.screen(), expected_page(ref, step.top)), "")
                << testing::PrintToString(std::string(step.key));
        } else if (step.top != 0) {
            EXPECT_EQ(session.bytes_reported(), before) << testing::PrintToString(std::string(step.key));
        }
    }
    EXPECT_EQ(compare_with(session.screen(), expected_page(ref, 0)), "");
    session.send(keys::ESCAPE);
    session.send(keys::ESCAPE);
    session.send(keys::ESCAPE);
    EXPECT_EQ(session.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ArticleOnBbsTerminalKeys,
                         ::testing::Values("syncterm", "ansi-bbs", "xterm-256color"),
                         [](const ::testing::TestParamInfo<const char*>& test) {
                             std::string name = test.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The issue's longest article, which a held key scrolls furthest.
IssueArticle longest_article() {
    std::vector<IssueArticle> articles = issue_articles();
    return *std::max_element(articles.begin(), articles.end(),
                             [](const auto& one, const auto& other) { return one.ref->length < other.ref->length; });
}

// A caller at 19200 bit/s behind a relay that buffers what the reader writes
// (as BBS software and sshd do), on an ANSI-BBS terminal, where a line down is
// the article's window drawn again, holds Down: each key comes while the
// link still carries earlier frames. Paced by the line rate the sysop gives,
// the keys merge into the frames still to go, so the screen settles soon
// after the last key instead of a whole window per key later; every key acts.
TEST(ArticleOnSlowLink, KeysHeldWhileTheLinkIsBusyMergeIntoTheFramesStillToGo) {
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("throttled_relay"), "1920",
                       testing_support::built_program("reader")};
    options.environment = {{"TERM", "ansi-bbs"}, {"EMBERS_BAUD", "19200"}};
    options.cp437_relay = true;
    TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    constexpr int HELD = 13;
    // The longest article: one line and the held keys all move it.
    const IssueArticle article = longest_article();
    const assets::ArticleRef& ref = *article.ref;
    ASSERT_GE((ref.length - reader::PAGE_CHARACTERS) / 80, 1 + HELD);
    open_from_the_main_menu(session, article);
    ASSERT_EQ(compare_with(session.screen(), expected_page(ref, 0)), "");
    // One line down alone: the window drawn again.
    long long before = session.bytes_reported();
    session.press(keys::DOWN);
    ASSERT_EQ(compare_with(session.screen(), expected_page(ref, 80)), "");
    const long long one_line = session.bytes_reported() - before;
    ASSERT_GT(one_line, 19 * 40);
    // Thirteen Downs, each once another 100 bytes reached the caller.
    before = session.bytes_reported();
    for (int key = 1; key <= HELD; ++key) {
        session.send(keys::DOWN);
        std::size_t arrived = session.output().size() + 100;
        while (key < HELD && session.output().size() < arrived) ASSERT_TRUE(session.wait_output());
    }
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(compare_with(session.screen(), expected_page(ref, (1 + HELD) * 80)), "");
    // Unpaced, every key was a window of its own behind the others.
    EXPECT_LE(session.bytes_reported() - before, 4 * one_line);
    session.send(keys::ESCAPE);
    session.send(keys::ESCAPE);
    session.send(keys::ESCAPE);
    EXPECT_EQ(session.wait_exit(), 0);
}

// The same caller not told the rate (no drop file, no EMBERS_BAUD), at 9600
// bit/s, holding Down at 10 keys a second: the frames are clocked by the
// terminal's answers to the cursor report each frame ends with, so the keys
// merge as they do where the rate is told, and the screen settles near the
// floor (the window's glyphs that differ, 1.25 s at that rate) instead of a
// whole window per key later (18 s). So through a relay that buffers and
// through one that reads the reader's output at the line rate (whose
// pseudo-terminal buffer fills). The keys' spacing is what a held key sends,
// not a wait for the program.
TEST(ArticleOnSlowLink, NotToldTheRateTheFramesAreClockedByTheTerminalsAnswers) {
    for (bool read_at_rate : {false, true}) {
        SCOPED_TRACE(read_at_rate ? "a relay that reads at the rate" : "a relay that buffers");
        testing_support::SessionOptions options;
        options.command = {testing_support::built_program("throttled_relay")};
        if (read_at_rate) options.command.push_back("--read-at-rate");
        options.command.push_back("960");
        options.command.push_back(testing_support::built_program("reader"));
        options.environment = {{"TERM", "ansi-bbs"}};
        options.cp437_relay = true;
        TerminalSession session(options);
        ASSERT_TRUE(session.wait_idle());
        constexpr int HELD = 13;
        const IssueArticle article = longest_article();
        const assets::ArticleRef& ref = *article.ref;
        open_from_the_main_menu(session, article);
        ASSERT_EQ(compare_with(session.screen(), expected_page(ref, 0)), "");
        // One line down alone: the window drawn again, as one frame or in pieces.
        long long before = session.bytes_reported();
        session.press(keys::DOWN);
        ASSERT_EQ(compare_with(session.screen(), expected_page(ref, 80)), "");
        const long long one_line = session.bytes_reported() - before;
        ASSERT_GT(one_line, 19 * 40);
        before = session.bytes_reported();
        for (int key = 1; key <= HELD; ++key) {
            if (key > 1) session.run_for(std::chrono::milliseconds(100));
            session.send(keys::DOWN);
        }
        const auto last_key = std::chrono::steady_clock::now();
        ASSERT_TRUE(session.wait_idle());
        const double settle_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - last_key).count();
        EXPECT_EQ(compare_with(session.screen(), expected_page(ref, (1 + HELD) * 80)), "");
        const long long bytes = session.bytes_reported() - before;
        RecordProperty(read_at_rate ? "settle_ms_read_at_rate" : "settle_ms", static_cast<int>(settle_s * 1000));
        RecordProperty(read_at_rate ? "bytes_read_at_rate" : "bytes", static_cast<int>(bytes));
        std::printf("settle %.2f s, %lld bytes\n", settle_s, bytes);
        // The keys merged: what the link carried in the 1.2 s of keys and
        // one window after them, not a window a key (unclocked, 13 of them).
        EXPECT_LE(bytes, 3 * one_line);
        // Measured on this machine: about 1.6 s; unclocked, 18 s.
        EXPECT_LT(settle_s, 4.0);
        session.send(keys::ESCAPE);
        session.send(keys::ESCAPE);
        session.send(keys::ESCAPE);
        EXPECT_EQ(session.wait_exit(), 0);
    }
}

}  // namespace

namespace {

// The first review, opened from the main menu on a terminal of 30 rows (the
// prompt's row 26 below the art), with or without an alternate screen.
struct OpenReview {
    explicit OpenReview(bool alternate_screen) : session(options(alternate_screen)) {
        session.wait_idle();
        session.press(keys::DOWN);
        session.press(keys::ENTER);
        session.press(keys::ENTER);
    }
    static testing_support::SessionOptions options(bool alternate_screen) {
        testing_support::SessionOptions options;
        options.command = {testing_support::built_program("reader")};
        options.rows = 30;
        options.terminal_alternate_screen = alternate_screen;
        return options;
    }
    const assets::ArticleRef& ref() const { return assets::review_refs[3]; }
    console::CellGrid sub_menu() const {
        const assets::MenuLabel& label = assets::reviews_menu_screen_labels[0];
        return testing_support::with_bar(assets::reviews_menu_screen, label.text, label.row);
    }
    TerminalSession session;
};

// Where the terminal has an alternate screen, a sub-menu (art of its own,
// drawn almost whole over the main menu) goes there, and the main menu stays
// on the normal screen; an article opened from the sub-menu goes on the
// alternate screen too, and the sub-menu it covers is kept on the normal
// screen instead: Esc back to the sub-menu costs the switch and the cursor,
// not the sub-menu drawn again, for every article opened from it. The main
// menu is drawn again after it, on the normal screen, where the next
// sub-menu opened from it keeps it. Without an alternate screen, each Esc
// draws its menu again.
TEST(ArticleOnAlternateScreen, EscBackToTheSubMenuCostsTheSwitch) {
    for (bool alternate_screen : {true, false}) {
        SCOPED_TRACE(alternate_screen ? "with an alternate screen" : "without");
        OpenReview review(alternate_screen);
        TerminalSession& session = review.session;
        auto escape_costs = [&](const console::CellGrid& shown) {
            const long long before = session.bytes_reported();
            session.press(keys::ESCAPE);
            EXPECT_EQ(compare_with(session.screen(), shown), "");
            EXPECT_FALSE(session.screen().on_alternate_screen());
            return session.bytes_reported() - before;
        };
        const console::CellGrid main_menu = testing_support::with_bar(assets::main_menu_screen, " Game Reviews", 5);
        for (int opened = 1; opened <= 2; ++opened) {
            SCOPED_TRACE("the article opened " + std::to_string(opened) + " times");
            EXPECT_EQ(compare_with(session.screen(), expected_page(review.ref(), 0)), "");
            EXPECT_EQ(session.screen().on_alternate_screen(), alternate_screen);
            const long long to_sub_menu = escape_costs(review.sub_menu());
            if (alternate_screen) {
                EXPECT_LE(to_sub_menu, 40);
            } else {
                EXPECT_GE(to_sub_menu, 1000);
            }
            session.press(keys::ENTER);
        }
        session.press(keys::ESCAPE);
        EXPECT_GE(escape_costs(main_menu), 1000);
        // The next sub-menu opened goes on the alternate screen, the main menu
        // kept: Esc from it costs the switch.
        session.press(keys::ENTER);
        EXPECT_EQ(compare_with(session.screen(), review.sub_menu()), "");
        EXPECT_EQ(session.screen().on_alternate_screen(), alternate_screen);
        const long long to_main_menu = escape_costs(main_menu);
        if (alternate_screen) {
            EXPECT_LE(to_main_menu, 40);
        } else {
            EXPECT_GE(to_main_menu, 1000);
        }
        session.send("\x1c");
        EXPECT_EQ(session.wait_exit(), 255);
    }
}

// Every way out while the article shows on the alternate screen leaves the
// normal screen showing: the article itself where the program draws its last
// frame (with "^C" on the marker's cell), the prompt below it.
TEST(ArticleOnAlternateScreen, TheWaysOutLeaveTheArticleOnTheNormalScreen) {
    for (int signal_number : {0, SIGTERM}) {
        SCOPED_TRACE(signal_number == 0 ? "Ctrl-\\" : "SIGTERM");
        OpenReview review(true);
        TerminalSession& session = review.session;
        ASSERT_TRUE(session.screen().on_alternate_screen());
        if (signal_number == 0)
            session.send("\x1c");
        else
            session.signal(signal_number);
        EXPECT_EQ(session.wait_exit(), 255);
        EXPECT_FALSE(session.screen().on_alternate_screen());
        console::CellGrid page = expected_page(review.ref(), 0);
        page[5 * 80] = {'^', MARKER};
        page[5 * 80 + 1] = {'C', MARKER};
        EXPECT_EQ(compare_with(session.screen(), page), "");
        EXPECT_EQ(session.screen().cursor_row(), 26);
        EXPECT_EQ(session.screen().cursor_column(), 1);
        EXPECT_EQ(session.mode_difference(), "");
    }
}

// A crash and a stop show the normal screen again: the shell never runs on
// the alternate one. Continued, the article is drawn again.
TEST(ArticleOnAlternateScreen, ACrashOrAStopShowsTheNormalScreen) {
    {
        OpenReview review(true);
        review.session.signal(SIGSEGV);
        review.session.wait_exit();
        EXPECT_EQ(review.session.terminating_signal, SIGSEGV);
        EXPECT_FALSE(review.session.screen().on_alternate_screen());
        EXPECT_EQ(review.session.mode_difference(), "");
    }
    OpenReview review(true);
    TerminalSession& session = review.session;
    session.signal(SIGTSTP);
    ASSERT_TRUE(session.wait_stopped());
    ASSERT_TRUE(session.wait_for_screen([](const auto& screen) { return !screen.on_alternate_screen(); },
                                        "the normal screen while stopped"));
    EXPECT_EQ(session.mode_difference(), "");
    session.signal(SIGCONT);
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(compare_with(session.screen(), expected_page(review.ref(), 0)), "");
    session.press(keys::ESCAPE);
    EXPECT_EQ(compare_with(session.screen(), review.sub_menu()), "");
    session.send("\x1c");
    EXPECT_EQ(session.wait_exit(), 255);
}

// A cursor key cut in two whose rest waits unread while the Esc's timeout
// passes (the reader was stopped, or busy with a flood, or the output
// stalled) is that key, never a lone Esc: bytes waiting to be read follow it.
TEST(ArticleKeys, AKeyWhoseRestWaitedUnreadIsTheKeyNotEsc) {
    using Clock = std::chrono::steady_clock;
    constexpr auto ESCAPE_TIMEOUT = std::chrono::milliseconds(console::KeyDecoder::ESCAPE_TIMEOUT_MS);
    constexpr int ATTEMPTS = 10;
    for (int attempt = 1;; ++attempt) {
        OpenReview review(true);
        TerminalSession& session = review.session;
        // The reader reads PgDn's Esc and is stopped before its timeout could
        // pass; the rest comes while it is stopped, and the timeout passes.
        Clock::time_point sent = Clock::now();
        session.send(keys::ESCAPE);
        ASSERT_TRUE(session.wait_input_read());
        session.signal(SIGSTOP);
        ASSERT_TRUE(session.wait_stopped());
        if (Clock::now() - sent >= ESCAPE_TIMEOUT) {
            // Stopped too late to be sure the timeout had not passed: again.
            ASSERT_LT(attempt, ATTEMPTS) << "the reader could not be stopped within the Esc's timeout";
            continue;
        }
        session.send(std::string(keys::PAGE_DOWN).substr(1));
        std::this_thread::sleep_for(2 * ESCAPE_TIMEOUT);  // the condition tested: time passes while stopped
        session.signal(SIGCONT);
        ASSERT_TRUE(session.wait_idle());
        EXPECT_EQ(compare_with(session.screen(), expected_page(review.ref(), 10 * 80)), "");
        session.send("\x1c");
        EXPECT_EQ(session.wait_exit(), 255);
        return;
    }
}

// A resize while the article shows on the alternate screen: drawn again whole
// on the normal screen, nothing beyond the 80x25 area; a window too small
// shows its notice on the normal screen, and the end leaves it there.
TEST(ArticleOnAlternateScreen, AResizeOrTheNoticeShowsTheNormalScreen) {
    OpenReview review(true);
    TerminalSession& session = review.session;
    ASSERT_TRUE(session.screen().on_alternate_screen());
    session.resize(100, 32);
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(compare_with(session.screen(), expected_page(review.ref(), 0)), "");
    EXPECT_EQ(testing_support::outside_area_differences(session.screen()), "");
    session.press(keys::ESCAPE);
    EXPECT_EQ(compare_with(session.screen(), review.sub_menu()), "");
    session.send("\x1c");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_FALSE(session.screen().on_alternate_screen());

    OpenReview small(true);
    ASSERT_TRUE(small.session.screen().on_alternate_screen());
    small.session.resize(70, 20);
    ASSERT_TRUE(small.session.wait_idle());
    EXPECT_FALSE(small.session.screen().on_alternate_screen());
    EXPECT_NE(small.session.screen().row_text(2, 1, 70).find("larger."), std::string::npos);
    small.session.send("\x1c");
    EXPECT_EQ(small.session.wait_exit(), 255);
    EXPECT_FALSE(small.session.screen().on_alternate_screen());
}

}  // namespace
