// What the presenter's prices are worth: each way of drawing a frame costs
// what it writes, the cheapest way is the one sent, and a burst of bells is
// capped; and the screen switches it reports are the ones it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "console/output/presenter.hpp"
#include "harness/emulated_terminal.hpp"
#include "tests/support/output_profiles.hpp"

namespace {

using console::Attribute;
using console::Cell;
using console::Presenter;
using console::Screen;
using console::TerminalProfile;
using testing_support::bbs_profile;
using testing_support::EmulatedTerminal;

}  // namespace

namespace console {
void PrintTo(const ScreenSwitch& made, std::ostream* out) {
    *out << (made.to_alternate ? "enter" : "leave") << " at " << made.offset;
}
}  // namespace console

namespace {

// The output modes, each with the controls its terminals have.
TerminalProfile xterm_profile(TerminalProfile::Colors colors, bool alternate_screen) {
    TerminalProfile profile = testing_support::xterm_profile(colors);
    profile.alternate_screen = alternate_screen;
    return profile;
}
TerminalProfile tmux_profile() {
    TerminalProfile profile = xterm_profile(TerminalProfile::Colors::sixteen, true);
    profile.repeat = TerminalProfile::Repeat::single_byte_glyphs;
    return profile;
}
// 8 colours with bold, no erase in the background colour, no ECH, no REP, no alternate screen.
TerminalProfile screen_like_profile() {
    TerminalProfile profile;
    profile.colors = TerminalProfile::Colors::eight;
    profile.late_wrap = profile.counted_scrolls = profile.line_and_column = true;
    return profile;
}
// A door's terminal of any kind: its BBS may turn each LF into CR LF.
TerminalProfile door_profile() {
    TerminalProfile profile;
    profile.line_feed_keeps_column = false;
    return profile;
}

struct ProfileCase {
    const char* name;
    TerminalProfile profile;
};

const ProfileCase PROFILES[] = {
    {"utf8_16_colours", xterm_profile(TerminalProfile::Colors::sixteen, false)},
    {"utf8_16_colours_alternate_screen", xterm_profile(TerminalProfile::Colors::sixteen, true)},
    {"utf8_truecolor_alternate_screen", xterm_profile(TerminalProfile::Colors::truecolor, true)},
    {"as_inside_tmux", tmux_profile()},
    {"screen_like_8_colours", screen_like_profile()},
    {"cp437_bbs", bbs_profile(TerminalProfile::InsertDeleteLines::none)},
    {"cp437_bbs_insert_delete_lines", bbs_profile(TerminalProfile::InsertDeleteLines::counted)},
    {"cp437_bbs_single_insert_delete_line", bbs_profile(TerminalProfile::InsertDeleteLines::single)},
    {"plain", TerminalProfile{}},
    {"plain_behind_a_bbs", door_profile()},
};

struct Size {
    int columns, rows;
};
// The art's size, a wider terminal (a scroll there resets the colours first)
// and a taller one (a clear there reaches only the area, from its bottom-right cell).
constexpr Size SIZES[] = {{80, 25}, {100, 30}, {80, 30}};

// A menu as the reader draws one: a blue field, a box, labels, a light bar on `bar_row`.
Screen menu(int bar_row) {
    Screen screen;
    screen.cells.fill(Cell{' ', 0x17});
    for (int column = 1; column <= 80; ++column) {
        screen.at(column, 1) = Cell{0xDF, 0x1E};
        screen.at(column, 25) = Cell{0xDC, 0x1E};
    }
    for (int row = 4; row <= 20; ++row) {
        screen.at(20, row) = Cell{0xB3, 0x1B};
        screen.at(60, row) = Cell{0xB3, 0x1B};
    }
    for (int item = 0; item < 8; ++item) {
        const std::string label = "Section number " + std::to_string(item + 1) + " of the issue";
        const int row = 5 + 2 * item;
        const Attribute attribute = row == bar_row ? Attribute{0x70} : Attribute{0x1F};
        for (int column = 22; column <= 58; ++column) {
            const auto at = static_cast<std::size_t>(column - 24);
            const bool letter = column >= 24 && at < label.size();
            screen.at(column, row) = Cell{letter ? static_cast<std::uint8_t>(label[at]) : std::uint8_t{' '}, attribute};
        }
    }
    screen.cursor_column = 22;
    screen.cursor_row = bar_row;
    return screen;
}

// An article of 40 lines in rows 6-24 from line `top`: text from column 2, the marker in column 1.
Screen article(int top) {
    Screen screen;
    screen.cells.fill(Cell{' ', 0x07});
    for (int column = 1; column <= 80; ++column) screen.at(column, 3) = Cell{0xCD, 0x0C};
    const std::string title = "NIGHTSHADE KEEP";
    for (std::size_t at = 0; at < title.size(); ++at)
        screen.at(3 + static_cast<int>(at), 2) = Cell{static_cast<std::uint8_t>(title[at]), 0x0E};
    for (int row = 6; row <= 24; ++row) {
        const std::string line = "line " + std::to_string(top + row - 6) + " of the review, " +
                                 std::string(static_cast<std::size_t>((top + row) * 7 % 40), 'x') + " and its end.";
        for (std::size_t at = 0; at < line.size() && at < 79; ++at)
            screen.at(2 + static_cast<int>(at), row) = Cell{static_cast<std::uint8_t>(line[at]), 0x07};
    }
    const int marker_row = 6 + top * 18 / 21;
    screen.at(1, marker_row) = Cell{0xDB, 0x09};
    screen.cursor_column = 1;
    screen.cursor_row = marker_row;
    return screen;
}

// Cells of two colours taking turns: drawn left to right, every cell changes the colours.
Screen checkers() {
    Screen screen;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            screen.at(column, row) = Cell{'#', (row + column) % 2 == 0 ? Attribute{0x1E} : Attribute{0x4F}};
    screen.cursor_column = screen.cursor_row = 1;
    return screen;
}

// The frames in turn: a menu, its bar moved, an article opened, scrolled by a
// line and by a page, a page of many colour changes opened over it, the
// article again, the menu again, the page again.
std::vector<Screen> tour() {
    return {menu(5), menu(7), article(0), article(1), article(11), checkers(), article(11), menu(7), checkers()};
}

// What a terminal in `profile` shows for the cells: a CP437 terminal gets a
// stand-in for the codes that would act as controls there.
console::CellGrid as_shown(const TerminalProfile& profile, console::CellGrid cells) {
    if (profile.charset == TerminalProfile::Charset::cp437)
        for (Cell& cell : cells)
            if ((cell.character < 32 && cell.character != 0) || cell.character == 127) cell.character = '?';
    return cells;
}

// The kind of a way: its name without a band's rows.
std::string kind_of(const std::string& name) {
    const std::size_t band = name.find("band ");
    if (band == std::string::npos) return name;
    const std::size_t comma = name.find(',');
    return "band" + (comma == std::string::npos ? std::string() : name.substr(comma));
}

TEST(WayPrices, EachWayCostsTheBytesItWritesAndDrawsTheFrame) {
    std::set<std::string> kinds;
    for (const ProfileCase& profile : PROFILES) {
        for (const Size& size : SIZES) {
            Presenter presenter(profile.profile);
            presenter.set_terminal_size(size.columns, size.rows);
            std::string sent;  // every byte so far, to replay on a new terminal for each way
            const std::vector<Screen> frames = tour();
            for (std::size_t index = 0; index < frames.size(); ++index) {
                Screen screen = frames[index];
                SCOPED_TRACE(std::string(profile.name) + " " + std::to_string(size.columns) + "x" +
                             std::to_string(size.rows) + ", frame " + std::to_string(index));
                const std::vector<Presenter::WeighedWay> ways = presenter.weigh_ways(screen);
                EXPECT_EQ(ways.empty(), index == 0) << "ways are weighed once the terminal's screen is known";
                for (const Presenter::WeighedWay& way : ways) {
                    SCOPED_TRACE(way.name);
                    kinds.insert(kind_of(way.name));
                    if (size.columns > 80 && way.name.starts_with("band")) kinds.insert("band, wider terminal");
                    if (size.rows > 25 && way.name.starts_with("clear")) kinds.insert("clear, taller terminal");
                    EXPECT_EQ(way.price, way.bytes.size());
                    EXPECT_EQ(way.bytes, way.replayed_bytes) << "rows drawn again as they were priced";
                    EXPECT_EQ(static_cast<std::size_t>(way.preparation_price), way.preparation_bytes.size())
                        << "the preparation's bytes: " << ::testing::PrintToString(way.preparation_bytes);
                    EXPECT_EQ(way.bytes.compare(0, way.preparation_bytes.size(), way.preparation_bytes), 0)
                        << "the way starts with its preparation";
                    EmulatedTerminal terminal(size.columns, size.rows);
                    terminal.set_cp437_relay(profile.profile.charset == TerminalProfile::Charset::cp437);
                    terminal.feed(sent + way.bytes);
                    EXPECT_EQ(compare_with(terminal, as_shown(profile.profile, screen.cells)), "");
                    EXPECT_EQ(terminal.cursor_column(), screen.cursor_column);
                    EXPECT_EQ(terminal.cursor_row(), screen.cursor_row);
                    EXPECT_EQ(outside_area_differences(terminal), "");
                }
                std::string bytes;
                presenter.present(screen, bytes);
                sent += bytes;
            }
        }
    }
    // Every way was weighed somewhere: none of these checks passes for want of it.
    for (const char* kind :
         {"as it is", "as it is, one colour at a time", "band", "band, one colour at a time", "clear",
          "clear, one colour at a time", "leave", "enter and clear", "enter", "keep, enter and clear", "keep and enter",
          "band, wider terminal", "clear, taller terminal"})
        EXPECT_EQ(kinds.count(kind), 1u) << kind;
}

TEST(WayPrices, TheCheapestWayIsSent) {
    // The cheapest way on the screen that shows, or the cheapest entering
    // the alternate screen where that costs at most a sixteenth more (a menu
    // left on the normal screen costs little to come back to), of the ways
    // whose estimates are near enough the best to be priced; from the
    // alternate screen, entering it again after the frame it shows is kept
    // on the normal one costs at most a sixteenth more beside that frame.
    int cheaper_than_the_first_weighed = 0;
    for (const ProfileCase& profile : PROFILES) {
        for (const Size& size : SIZES) {
            Presenter presenter(profile.profile);
            presenter.set_terminal_size(size.columns, size.rows);
            const std::vector<Screen> frames = tour();
            for (std::size_t index = 0; index < frames.size(); ++index) {
                Screen screen = frames[index];
                SCOPED_TRACE(std::string(profile.name) + " " + std::to_string(size.columns) + "x" +
                             std::to_string(size.rows) + ", frame " + std::to_string(index));
                const std::vector<Presenter::WeighedWay> ways = presenter.weigh_ways(screen);
                std::size_t here = SIZE_MAX, entering = SIZE_MAX, keeping = SIZE_MAX, kept = 0;
                for (const Presenter::WeighedWay& way : ways) {
                    if (way.estimated_out) continue;
                    if (way.name.starts_with("keep")) {
                        if (way.price < keeping) keeping = way.price, kept = way.kept_price;
                    } else {
                        std::size_t& group = way.name.starts_with("enter") ? entering : here;
                        group = std::min(group, way.price);
                    }
                }
                std::string bytes;
                presenter.present(screen, bytes);
                if (ways.empty()) continue;
                const std::size_t cheapest = std::min({here, entering, keeping});
                if (ways.front().price > cheapest) ++cheaper_than_the_first_weighed;
                EXPECT_TRUE(bytes.size() == here || bytes.size() == entering || bytes.size() == keeping)
                    << bytes.size();
                const bool kept_frame = bytes.size() == keeping && keeping != here;
                EXPECT_LE(bytes.size() - (kept_frame ? kept : 0), here + here / 16);
                if (entering == SIZE_MAX && keeping == SIZE_MAX) {
                    EXPECT_EQ(bytes.size(), here);
                }
            }
        }
    }
    // Frames whose cheapest way is not the one estimated cheapest: where only that one was priced, these fail.
    EXPECT_GT(cheaper_than_the_first_weighed, 0);
}

TEST(Bells, ABurstSoundsAsThreeAtMost) {
    struct Case {
        int pending;
        int sounded;
    };
    for (const Case& test : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 3}, Case{10000, 3}}) {
        SCOPED_TRACE(test.pending);
        Presenter presenter(xterm_profile(TerminalProfile::Colors::sixteen, false));
        Screen screen = menu(5);
        std::string bytes;
        presenter.present(screen, bytes);
        EmulatedTerminal terminal;
        terminal.feed(bytes);
        // A frame with a changed cell and the bells, and one with the bells alone.
        screen.at(40, 12) = Cell{'!', 0x1C};
        for (bool cells_changed : {true, false}) {
            screen.bells_pending = test.pending;
            bytes.clear();
            presenter.present(screen, bytes);
            const int bells_before = terminal.bells();
            terminal.feed(bytes);
            EXPECT_EQ(terminal.bells() - bells_before, test.sounded);
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\a'), test.sounded);
            if (!cells_changed) {
                EXPECT_EQ(bytes, std::string(static_cast<std::size_t>(test.sounded), '\a'));
            }
            EXPECT_EQ(screen.bells_pending, 0);
        }
    }
}

// The switches of screens in `bytes`, found by reading them.
std::vector<console::ScreenSwitch> switches_in(const std::string& bytes) {
    const std::string mode = "\x1b[?1049";
    std::vector<console::ScreenSwitch> found;
    for (std::size_t at = bytes.find(mode); at != std::string::npos; at = bytes.find(mode, at + 1))
        found.push_back({at, bytes[at + mode.size()] == 'h'});
    return found;
}

TEST(ScreenSwitches, EachIsReportedWhereItsControlStarts) {
    Presenter presenter(xterm_profile(TerminalProfile::Colors::sixteen, true));
    EmulatedTerminal terminal;
    int entered = 0, left = 0;
    auto check = [&](const std::string& bytes, const console::Presented& presented, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(presented.switches, switches_in(bytes));
        terminal.feed(bytes);
        if (!presented.switches.empty()) {
            EXPECT_EQ(terminal.on_alternate_screen(), presented.switches.back().to_alternate);
        }
        for (const console::ScreenSwitch& made : presented.switches) ++(made.to_alternate ? entered : left);
    };
    auto frame = [&](Screen screen, const char* step) {
        std::string bytes = "bytes before the frame";
        const console::Presented presented = presenter.present(screen, bytes);
        bytes.erase(0, std::string("bytes before the frame").size());
        check(bytes, presented, step);
    };
    frame(menu(5), "the first frame");
    frame(article(0), "an article over the menu: entered");
    frame(article(1), "scrolled there");
    frame(menu(7), "the menu again: left");
    frame(article(0), "the article again: entered");
    presenter.invalidate();
    frame(article(0), "the whole screen again: left first");
    frame(menu(5), "the menu");
    frame(article(0), "entered once more");
    std::string bytes;
    check(bytes, presenter.leave_alternate_screen(bytes), "left on request");
    bytes.clear();
    check(bytes, presenter.leave_alternate_screen(bytes), "left already");
    EXPECT_EQ(bytes, "");
    frame(menu(5), "the menu");
    frame(article(0), "entered for the end");
    frame(checkers(), "a page over the article: the article kept on the normal screen, entered again");
    frame(article(0), "the article kept: left");
    frame(checkers(), "the page again: entered");
    presenter.set_alternate_screen(false);
    frame(article(0), "no longer to be used: left");
    EXPECT_FALSE(terminal.on_alternate_screen());
    EXPECT_EQ(entered, 6);
    EXPECT_EQ(left, 6);
}

}  // namespace
