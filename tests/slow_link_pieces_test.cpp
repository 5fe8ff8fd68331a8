// Frames on a slow link cut into pieces, on the reader's own screens. A link
// is simulated in whole milliseconds: it carries the bytes at its line rate,
// the keys come at their times, and each frame or piece is made as the
// terminal edge makes it (when the pace lets it, toward the model as the keys
// have left it by then): paced by the rate the reader is told, clocked by the
// terminal's answers to a question behind the pieces (the next going as the
// link is about to have carried the last), or not paced at all
// (every key's frame at once). Bytes and the simulated times are exact, so
// the figures are the same on every run. The bytes go to the emulated
// terminal too, which must end on the reader's last screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/output/presenter.hpp"
#include "console/terminal/link_pace.hpp"
#include "harness/emulated_terminal.hpp"
#include "harness/seen_cells.hpp"
#include "issue_assets.hpp"
#include "reader/magazine.hpp"
#include "tests/support/output_profiles.hpp"

namespace {

using console::Presenter;
using console::Screen;
using console::TerminalProfile;
using testing_support::EmulatedTerminal;

// Gives the keys of a script, each a few codes, then a Ctrl-Break; records
// the screen before each key, as the terminal edge would show it.
class ScreenRecorder final : public console::ConsoleDevice {
public:
    explicit ScreenRecorder(const std::vector<std::vector<int>>& keys) : keys_(keys.begin(), keys.end()) {}
    console::KeyEvent read_code(Screen& screen) override {
        if (codes_.empty()) {
            screens.push_back(screen);
            if (keys_.empty()) return console::KeyEvent{console::KeyEvent::Kind::ctrl_break, 0, {}};
            codes_.assign(keys_.front().begin(), keys_.front().end());
            keys_.pop_front();
        }
        const int code = codes_.front();
        codes_.pop_front();
        return console::KeyEvent{console::KeyEvent::Kind::code, static_cast<std::uint8_t>(code), {}};
    }
    bool break_pending() override { return false; }
    void discard_keys() override {}
    std::vector<Screen> screens;

private:
    std::deque<std::vector<int>> keys_;
    std::deque<int> codes_;
};

const std::vector<int> DOWN = {console::KEY_EXTENDED, console::SCAN_DOWN};
const std::vector<int> ENTER = {console::KEY_ENTER};

// The reader's screen at its start and after each of `keys`.
std::vector<Screen> reader_screens(const std::vector<std::vector<int>>& keys) {
    ScreenRecorder recorder(keys);
    console::Console console(recorder);
    console::run_program(console, [](console::Console& on) { reader::run_reader(on); });
    return recorder.screens;
}

// The terminals pieces are cut for: two that scroll a region, one that moves
// rows with insert and delete line, one that does neither.
struct Terminal {
    const char* name;
    TerminalProfile profile;
    bool cp437;
    EmulatedTerminal::Repeats repeats;
};

std::vector<Terminal> terminals() {
    using Colors = TerminalProfile::Colors;
    TerminalProfile xterm = testing_support::xterm_profile(Colors::sixteen);
    xterm.alternate_screen = true;
    TerminalProfile tmux = testing_support::xterm_profile(Colors::sixteen);
    tmux.repeat = TerminalProfile::Repeat::single_byte_glyphs;
    return {
        {"xterm-like", xterm, false, EmulatedTerminal::Repeats::any_glyph},
        {"tmux-like", tmux, false, EmulatedTerminal::Repeats::single_byte_only},
        {"ansi", testing_support::bbs_profile(TerminalProfile::InsertDeleteLines::counted), true,
         EmulatedTerminal::Repeats::any_glyph},
        {"ansi-bbs", testing_support::bbs_profile(), true, EmulatedTerminal::Repeats::any_glyph},
    };
}

enum class Pacing { unpaced, told, clocked };
const char* pacing_name(Pacing pacing) {
    switch (pacing) {
    case Pacing::unpaced: return "unpaced";
    case Pacing::told: return "told the rate";
    case Pacing::clocked: return "clocked by answers";
    }
    return "";
}

// The clock's question behind each piece, and its answer's trip back.
constexpr std::string_view CLOCK_QUESTION = "\x1b[6n";
constexpr std::int64_t ANSWER_TRIP_MS = 10;

struct LinkRun {
    std::size_t bytes = 0;        // the link carried after the first key
    std::int64_t settled_ms = 0;  // from the last key until the link carried the last byte
    std::string drawn;            // the presenter's bytes, without the clock's questions
};

// `screens[0]` shown (its frame carried long before), then `screens[k]`
// once the key at `key_ms[k - 1]` has come; through a link of
// `bits_per_second`, paced as `pacing` says.
LinkRun run_on_link(Presenter presenter, const std::vector<Screen>& screens, const std::vector<std::int64_t>& key_ms,
                    Pacing pacing, long bits_per_second) {
    // The link itself: a byte takes 10 bit-times, one after another.
    console::LinkPace link = console::LinkPace::at_line_rate(bits_per_second);
    console::LinkPace pace = pacing == Pacing::told ? link : console::LinkPace();
    console::AnswerClock clock;
    std::deque<std::int64_t> answers_ms;
    Screen model = screens[0];
    std::string first;
    presenter.present(model, first);
    // The start screen's frame went out and was answered before the keys
    // (its answer told the clock the link's rate).
    constexpr std::size_t EARLIER_FRAME = 2000;
    link.sent(EARLIER_FRAME, 0);
    const std::int64_t start_ms = link.carried_by_ms(0) + 1000;
    if (pacing == Pacing::clocked) {
        clock.asked(EARLIER_FRAME, 0, start_ms);
        clock.start(0);
        clock.answered(link.carried_by_ms(0) + ANSWER_TRIP_MS);
    }
    LinkRun run;
    std::size_t keys_come = 0;
    bool owed = false;              // the model differs from what the link was last given
    std::size_t unasked = 0;        // bytes sent since the last question (a piece that asked nothing)
    std::int64_t unasked_from = 0;  // when the first of them went
    for (std::int64_t now = start_ms;;) {
        while (!answers_ms.empty() && answers_ms.front() <= now) {
            clock.answered(answers_ms.front());
            answers_ms.pop_front();
        }
        while (keys_come < key_ms.size() && start_ms + key_ms[keys_come] <= now) {
            model = screens[++keys_come];
            owed = true;
        }
        const bool waits = !pace.ready(now) || clock.holds_next(now, unasked, unasked_from);
        if (owed && !waits) {
            clock.look_for_lost(now);
            std::size_t budget = pace.frame_budget();
            if (std::size_t seen = clock.frame_budget(); seen > 0 && (budget == 0 || seen < budget)) budget = seen;
            std::string piece;
            console::Presented presented;
            owed = !console::present_within(presenter, model, budget, piece, presented);
            run.drawn += piece;
            const bool asks = pacing == Pacing::clocked && !piece.empty() && clock.wants_question(unasked);
            if (asks) piece += CLOCK_QUESTION;
            link.sent(piece.size(), now);
            pace.sent(piece.size(), now);
            if (unasked == 0) unasked_from = now;
            unasked += piece.size();
            if (asks) {
                clock.asked(unasked, unasked_from, link.carried_by_ms(now) + 500);
                answers_ms.push_back(link.carried_by_ms(now) + ANSWER_TRIP_MS);
                unasked = 0;
            }
            run.bytes += piece.size();
            continue;
        }
        if (!owed && keys_come == key_ms.size()) break;
        // On to the next thing that happens: a key, an answer, the pace's time.
        std::int64_t next = INT64_MAX;
        if (keys_come < key_ms.size()) next = start_ms + key_ms[keys_come];
        if (owed && !answers_ms.empty()) next = std::min(next, answers_ms.front());
        if (owed)
            next = std::min(next, now + std::max({1, pace.wait_ms(now), clock.hold_ms(now, unasked, unasked_from)}));
        now = std::max(now + 1, next);
    }
    run.settled_ms = link.carried_by_ms(start_ms + key_ms.back()) - (start_ms + key_ms.back());
    return run;
}

// The terminal after `first` then `rest`, compared with `wanted`.
std::string shown_after(const Terminal& terminal, const std::string& first, const std::string& rest,
                        const Screen& wanted) {
    EmulatedTerminal emulator;
    emulator.set_cp437_relay(terminal.cp437);
    emulator.set_repeats(terminal.repeats);
    emulator.feed(first);
    emulator.feed(rest);
    return testing_support::compare_with(emulator, wanted.cells);
}

// From the Game Reviews menu, Enter opens the first review and 13 Downs
// follow at 10 keys a second, all while the page still paints at 2400 bit/s.
// What goes after the Enter comes to at most 1.3 times one fresh paint of
// the last screen (its bytes drawn from the menu at once), on every terminal.
TEST(PiecesOnASlowLink, KeysWhileAPagePaintsCostLittleMoreThanOnePaintOfTheLastScreen) {
    std::vector<std::vector<int>> keys = {DOWN, ENTER, ENTER};
    for (int key = 0; key < 13; ++key) keys.push_back(DOWN);
    const std::vector<Screen> all = reader_screens(keys);
    ASSERT_EQ(all.size(), keys.size() + 1);
    // From the review menu on: the Enter at 0, the Downs 100 ms apart after it.
    const std::vector<Screen> screens(all.begin() + 2, all.end());
    std::vector<std::int64_t> key_ms;
    for (int key = 0; key <= 13; ++key) key_ms.push_back(100 * key);
    for (const Terminal& terminal : terminals()) {
        Presenter presenter(terminal.profile);
        Screen menu = screens.front();
        std::string menu_bytes;
        presenter.present(menu, menu_bytes);
        Presenter fresh = presenter;
        Screen last = screens.back();
        std::string fresh_paint;
        fresh.present(last, fresh_paint);
        for (Pacing pacing : {Pacing::told, Pacing::clocked}) {
            SCOPED_TRACE(std::string(terminal.name) + ", " + pacing_name(pacing));
            const LinkRun run = run_on_link(presenter, screens, key_ms, pacing, 2400);
            EXPECT_LE(run.bytes * 10, fresh_paint.size() * 13) << "fresh paint " << fresh_paint.size();
            EXPECT_EQ(shown_after(terminal, menu_bytes, run.drawn, screens.back()), "");
        }
    }
}

// 25 Downs held over a second in the longest article (New Releases), at 2400
// and 9600 bit/s: paced (told the rate, or clocked by the answers), the
// frames merge and their pieces keep the merged frame's scroll, so the link
// carries no more bytes than for every key's frame unpaced, and settles no
// later after the last key.
TEST(PiecesOnASlowLink, PacedNeverCostsMoreThanUnpaced) {
    std::vector<std::vector<int>> keys = {DOWN, DOWN, ENTER, DOWN, ENTER};
    for (int key = 0; key < 25; ++key) keys.push_back(DOWN);
    const std::vector<Screen> all = reader_screens(keys);
    ASSERT_EQ(all.size(), keys.size() + 1);
    // From the article opened on: the Downs 40 ms apart.
    const std::vector<Screen> screens(all.begin() + 5, all.end());
    std::vector<std::int64_t> key_ms;
    for (int key = 0; key < 25; ++key) key_ms.push_back(40 * key);
    for (const Terminal& terminal : terminals())
        for (long bits_per_second : {2400L, 9600L}) {
            Presenter presenter(terminal.profile);
            Screen page = screens.front();
            std::string page_bytes;
            presenter.present(page, page_bytes);
            const LinkRun unpaced = run_on_link(presenter, screens, key_ms, Pacing::unpaced, bits_per_second);
            for (Pacing pacing : {Pacing::told, Pacing::clocked}) {
                SCOPED_TRACE(std::string(terminal.name) + " at " + std::to_string(bits_per_second) + " bit/s, " +
                             pacing_name(pacing));
                const LinkRun paced = run_on_link(presenter, screens, key_ms, pacing, bits_per_second);
                EXPECT_LE(paced.bytes, unpaced.bytes);
                EXPECT_LE(paced.settled_ms, unpaced.settled_ms);
                EXPECT_EQ(shown_after(terminal, page_bytes, paced.drawn, screens.back()), "");
            }
        }
}

// Three Downs merged into one frame in an article, on a terminal that
// scrolls a region: the frame's cheapest way is the scroll and the three
// lines that come in. Cut into pieces of a few bytes, the first piece is the
// scroll (the article's lines that stay are never drawn again), and all the
// pieces together cost the whole frame and the cursor moves between them.
TEST(PiecesOnASlowLink, AFrameCutIntoPiecesKeepsItsScroll) {
    std::vector<std::vector<int>> keys = {DOWN, DOWN, ENTER, DOWN, ENTER, DOWN, DOWN, DOWN};
    const std::vector<Screen> screens = reader_screens(keys);
    ASSERT_EQ(screens.size(), keys.size() + 1);
    const Terminal terminal = terminals().front();
    Presenter presenter(terminal.profile);
    Screen page = screens[5];
    std::string page_bytes;
    presenter.present(page, page_bytes);
    Presenter at_once = presenter;
    Screen merged = screens.back();
    std::string whole;
    at_once.present(merged, whole);
    ASSERT_NE(whole.find("\x1b[3S"), std::string::npos) << "the whole frame scrolls by three lines";
    std::string pieces;
    int count = 0;
    for (bool done = false; !done;) {
        ASSERT_LE(++count, 10) << "the pieces do not end";
        std::string piece;
        console::Presented presented;
        done = console::present_within(presenter, merged, 24, piece, presented);
        if (count == 1) {
            EXPECT_NE(piece.find("\x1b[3S"), std::string::npos) << "the first piece scrolls";
        }
        pieces += piece;
    }
    EXPECT_GT(count, 1);
    constexpr std::size_t CURSOR_MOVES = 16;  // a piece's cursor back and the next one's move out
    EXPECT_LE(pieces.size(), whole.size() + CURSOR_MOVES * static_cast<std::size_t>(count - 1));
    EXPECT_EQ(shown_after(terminal, page_bytes, pieces, screens.back()), "");
}

}  // namespace
