#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/output/presenter.hpp"
#include "console/terminal/description.hpp"
#include "harness/emulated_terminal.hpp"
#include "harness/strict_terminal.hpp"
#include "harness/whole_number.hpp"
#include "tests/support/output_profiles.hpp"
#include "tests/support/sgr.hpp"

namespace {

using testing_support::bbs_profile;
using testing_support::long_sgr_sequences;
using testing_support::xterm_profile;

using console::Cell;
using console::Presenter;
using console::Screen;
using console::TerminalProfile;
using testing_support::EmulatedTerminal;
using testing_support::StrictTerminal;

// Every code 0-255 and every attribute 0-255 (blink included) somewhere on the screen.
Screen pattern_screen() {
    Screen screen;
    for (int index = 0; index < console::SCREEN_CELLS; ++index)
        screen.cells[static_cast<std::size_t>(index)] = Cell{
            static_cast<std::uint8_t>(index % 256), static_cast<console::Attribute>((index * 7 + index / 256) % 256)};
    screen.cursor_column = 17;
    screen.cursor_row = 9;
    return screen;
}

// What a terminal in `profile` shows for the cells: a CP437 terminal gets a
// stand-in for the codes that would act as controls there.
console::CellGrid as_shown(const TerminalProfile& profile, console::CellGrid cells) {
    if (profile.charset == TerminalProfile::Charset::cp437)
        for (Cell& cell : cells)
            if ((cell.character < 32 && cell.character != 0) || cell.character == 127) cell.character = '?';
    return cells;
}

// What libvterm repeats, as the profile's terminals do (tmux 3.3a a one-byte glyph only).
EmulatedTerminal::Repeats repeats_of(const TerminalProfile& profile) {
    switch (profile.repeat) {
    case TerminalProfile::Repeat::none: return EmulatedTerminal::Repeats::nothing;
    case TerminalProfile::Repeat::single_byte_glyphs: return EmulatedTerminal::Repeats::single_byte_only;
    case TerminalProfile::Repeat::any_glyph: return EmulatedTerminal::Repeats::any_glyph;
    }
    return EmulatedTerminal::Repeats::any_glyph;
}

struct ProfileCase {
    const char* name;
    TerminalProfile profile;
    // For a profile chosen from a terminfo entry: whether the environment
    // could be set for it and the entry was found.
    bool entry_found = true;
};

void PrintTo(const ProfileCase& test, std::ostream* out) { *out << test.name; }

// A presenter in the profile under test, the model it presents, and the
// terminals its frames are fed to: libvterm, and the strict terminal of the profile.
class FullFrame : public ::testing::TestWithParam<ProfileCase> {
protected:
    // Presents the model; returns the bytes the frame cost, already fed to both terminals.
    std::size_t draw() {
        std::string bytes;
        presenter.present(screen, bytes);
        terminal.feed(bytes);
        strict.feed(bytes);
        return bytes.size();
    }
    void expect_terminal_shows_model() {
        const console::CellGrid shown = as_shown(GetParam().profile, screen.cells);
        EXPECT_EQ(compare_with(terminal, shown), "");
        EXPECT_EQ(terminal.cursor_column(), screen.cursor_column);
        EXPECT_EQ(terminal.cursor_row(), screen.cursor_row);
        // The bottom-right cell was written without scrolling anything off the top.
        EXPECT_EQ(terminal.scrolled_off(), 0);
        EXPECT_EQ(strict.violations(), "");
        EXPECT_EQ(compare_with(strict, shown), "");
        EXPECT_EQ(strict.cursor_column(), screen.cursor_column);
        EXPECT_EQ(strict.cursor_row(), screen.cursor_row);
        EXPECT_EQ(strict.scrolled_off(), 0);
    }

    void SetUp() override {
        ASSERT_TRUE(GetParam().entry_found) << "no terminfo entry for " << GetParam().name;
        terminal.set_cp437_relay(GetParam().profile.charset == TerminalProfile::Charset::cp437);
        terminal.set_repeats(repeats_of(GetParam().profile));
    }

    Presenter presenter{GetParam().profile};
    Screen screen = pattern_screen();
    EmulatedTerminal terminal;
    StrictTerminal strict{GetParam().profile};
};

TEST_P(FullFrame, TerminalShowsEveryCellInItsColours) {
    terminal.feed("\x1b[38;5;130mstale shell text\x1b[0m");
    strict.feed("\x1b[33;44mstale shell text\x1b[0m");
    draw();
    expect_terminal_shows_model();
}

TEST_P(FullFrame, UnchangedFrameSendsNothing) {
    draw();
    EXPECT_EQ(draw(), 0u);
}

TEST_P(FullFrame, ChangesAreDrawnIncrementally) {
    draw();
    // A light bar moves: one label recoloured, another restored, the cursor after it.
    for (int column = 61; column <= 73; ++column) {
        screen.at(column, 4) = Cell{'A', 0x0F};
        screen.at(column, 5) = Cell{'B', 0x09};
    }
    screen.at(80, 25) = Cell{0xDB, 0x4E};
    screen.cursor_column = 74;
    screen.cursor_row = 5;
    draw();
    expect_terminal_shows_model();
}

TEST_P(FullFrame, ShiftedRowsAreShownCorrectly) {
    draw();
    for (int shift : {1, 10, -1, -10, 3}) {
        // Rows 6-24 move by `shift` rows, as when an article scrolls; new rows are fresh text.
        Screen next = screen;
        for (int row = 6; row <= 24; ++row) {
            int source = row + shift;
            for (int column = 1; column <= 80; ++column)
                next.at(column, row) = source >= 6 && source <= 24 ? screen.at(column, source)
                                                                   : Cell{static_cast<std::uint8_t>('a' + row), 0x07};
        }
        screen = next;
        draw();
        SCOPED_TRACE("after a shift of " + std::to_string(shift));
        expect_terminal_shows_model();
    }
}

// An article of 40 lines in rows 6-24 from line `top`, as the viewer shows it:
// the text from column 2, the position marker in column 1.
void show_article(Screen& screen, int top, int marker_row) {
    for (int row = 6; row <= 24; ++row) {
        std::string line = "line " + std::to_string(top + row - 6) + " of the review, " +
                           std::string(static_cast<std::size_t>((top + row) * 7 % 40), 'x') + " and its end.";
        for (int column = 1; column <= 80; ++column) {
            std::size_t at = static_cast<std::size_t>(column - 2);
            screen.at(column, row) =
                Cell{column >= 2 && at < line.size() ? static_cast<std::uint8_t>(line[at]) : std::uint8_t{' '}, 0x07};
        }
    }
    screen.at(1, marker_row) = Cell{0xDB, 0x09};
    screen.cursor_column = 1;
    screen.cursor_row = marker_row;
}

// The glyph bytes of the cells of `row` up to its last non-blank one.
std::size_t text_bytes(const Screen& screen, int row) {
    std::size_t bytes = 0;
    for (int column = 1; column <= 80; ++column)
        if (screen.at(column, row).character != ' ') bytes = static_cast<std::size_t>(column);
    return bytes;
}

TEST_P(FullFrame, ArticleScrollSendsTheNewLineAndTheMarker) {
    const bool scrolls = GetParam().profile.scroll_regions ||
                         GetParam().profile.insert_delete_lines != TerminalProfile::InsertDeleteLines::none;
    show_article(screen, 0, 6);
    draw();
    for (int top = 1; top <= 21; ++top) {
        // One Down: every row moves up, a new line comes in at row 24, the marker moves on now and then.
        show_article(screen, top, 6 + top * 18 / 21);
        std::size_t bytes = draw();
        SCOPED_TRACE("the article from line " + std::to_string(top));
        expect_terminal_shows_model();
        // The scroll, the new line, the two marker cells and their colours (24-bit ones are long);
        // not the rows the marker left and reached.
        if (scrolls) {
            EXPECT_LE(bytes, text_bytes(screen, 24) + 96);
        }
    }
    // Only the marker moves: two cells.
    screen.at(1, screen.cursor_row) = Cell{' ', 0x07};
    screen.at(1, 10) = Cell{0xDB, 0x09};
    screen.cursor_row = 10;
    EXPECT_LE(draw(), 24u);
    expect_terminal_shows_model();
    // A page down and a jump back to the first line: the rows that stay on the page are scrolled.
    for (int top : {11, 0}) {
        show_article(screen, top, 6 + top * 18 / 21);
        std::size_t bytes = draw();
        SCOPED_TRACE("a jump to line " + std::to_string(top));
        expect_terminal_shows_model();
        std::size_t new_rows = 0;
        // Without background erase a row comes in blank in the terminal's own colours: all of it is drawn.
        for (int row = top == 0 ? 6 : 14; row <= (top == 0 ? 16 : 24); ++row)
            new_rows += (GetParam().profile.background_erase ? text_bytes(screen, row) : console::SCREEN_COLUMNS) + 4;
        if (GetParam().profile.scroll_regions) {
            EXPECT_LE(bytes, new_rows + 80);
        }
    }
}

// The DECSTBM controls among a frame's bytes.
int scroll_regions_set(const std::string& bytes) {
    int count = 0;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        if (end != std::string::npos && bytes[end] == 'r') ++count;
    }
    return count;
}

TEST_P(FullFrame, TheScrollRegionStaysWhileTheSameBandScrolls) {
    const TerminalProfile& profile = GetParam().profile;
    show_article(screen, 0, 6);
    draw();
    std::vector<int> regions;
    for (int top = 1; top <= 6; ++top) {
        // Downs, the marker still on the first row of the band, then one that moves it to the bottom row.
        show_article(screen, top, top < 6 ? 6 : 24);
        std::string bytes;
        presenter.present(screen, bytes);
        terminal.feed(bytes);
        strict.feed(bytes);
        SCOPED_TRACE("the article from line " + std::to_string(top));
        expect_terminal_shows_model();
        regions.push_back(scroll_regions_set(bytes));
    }
    // Where the terminal wraps late, the region the first Down set is kept:
    // the Downs after it set none, and none resets it. Elsewhere each sets and resets its own.
    if (profile.scroll_regions && profile.late_wrap) {
        EXPECT_EQ(regions, (std::vector<int>{1, 0, 0, 0, 0, 0}));
        EXPECT_EQ(presenter.scroll_region_set(), true);
    } else if (profile.scroll_regions) {
        EXPECT_EQ(regions, (std::vector<int>(6, 2)));
    }
    // Moves across the region's margins, from a row inside the band to rows
    // above and below it, and a wrap at its bottom row: art drawn round it.
    for (int column = 1; column <= 80; ++column) {
        screen.at(column, 3) = Cell{0xCD, 0x1E};
        screen.at(column, 25) = Cell{0xC4, 0x4F};
        screen.at(column, 24) = Cell{'w', 0x0A};
    }
    screen.at(1, 25) = Cell{'>', 0x0C};
    screen.cursor_column = 40;
    screen.cursor_row = 7;
    draw();
    expect_terminal_shows_model();
    // The way out: the whole screen is the region again, the cursor where the model has it.
    std::string end;
    presenter.finish(end);
    terminal.feed(end);
    strict.feed(end);
    EXPECT_TRUE(strict.whole_screen_region());
    EXPECT_FALSE(presenter.scroll_region_set());
    expect_terminal_shows_model();
}

TEST_P(FullFrame, InvalidateRedrawsEverything) {
    draw();
    presenter.invalidate();
    terminal.feed("\x1b[Hgarbage left by a resize");
    strict.feed("\x1b[Hgarbage left by a resize");
    draw();
    expect_terminal_shows_model();
}

// Each output mode with the controls its terminals have (xterm_profile and
// bbs_profile, tests/support/output_profiles.hpp, and these).
TerminalProfile linux_console_profile() {
    TerminalProfile profile = xterm_profile(TerminalProfile::Colors::eight);
    profile.repeat = TerminalProfile::Repeat::none;
    return profile;
}
// Relative and absolute moves only: no erasing, no repeating, an early wrap.
TerminalProfile plain_profile() { return TerminalProfile{}; }

// xterm with its alternate screen, which the programs use where the terminal says it has one.
TerminalProfile alternate_screen_profile(TerminalProfile::Colors colors) {
    TerminalProfile profile = xterm_profile(colors);
    profile.alternate_screen = true;
    return profile;
}

// The profile the programs choose inside a terminal multiplexer, from the
// installed terminfo entry of the TERM it sets and the variable it names its
// session by (COLORTERM unset, a UTF-8 locale); `answers`: the multiplexer
// answers the first frame's question, so that the alternate screen is used
// (tmux does, GNU screen does not).
ProfileCase inside_multiplexer(const char* name, const char* term, const char* session_variable, bool answers) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    bool environment_set = true;
    for (const char* variable : {"TERM", "COLORTERM", "TMUX", "STY"}) {
        const char* value = std::getenv(variable);
        saved.push_back({variable, value ? std::optional<std::string>(value) : std::nullopt});
        environment_set = unsetenv(variable) == 0 && environment_set;
    }
    environment_set = setenv("TERM", term, 1) == 0 &&
                      setenv(session_variable, "/tmp/multiplexer-session,1,0", 1) == 0 && environment_set;
    console::TerminalDescription description = console::describe_terminal();
    for (const Saved& variable : saved)
        environment_set =
            (variable.value ? setenv(variable.name, variable.value->c_str(), 1) : unsetenv(variable.name)) == 0 &&
            environment_set;
    description.codeset = "UTF-8";
    TerminalProfile profile = console::choose_profile(description);
    profile.alternate_screen = answers && profile.alternate_screen_asked;
    return {name, profile, environment_set && description.terminfo_colors > 0};
}

const ProfileCase PROFILES[] = {
    {"utf8_16_colours", xterm_profile(TerminalProfile::Colors::sixteen)},
    {"utf8_16_colours_alternate_screen", alternate_screen_profile(TerminalProfile::Colors::sixteen)},
    {"utf8_truecolor_alternate_screen", alternate_screen_profile(TerminalProfile::Colors::truecolor)},
    {"utf8_truecolor", xterm_profile(TerminalProfile::Colors::truecolor)},
    {"utf8_8_colours_bold", linux_console_profile()},
    {"cp437_bbs", bbs_profile()},
    {"cp437_bbs_insert_delete_lines", bbs_profile(TerminalProfile::InsertDeleteLines::counted)},
    {"cp437_bbs_single_insert_delete_line", bbs_profile(TerminalProfile::InsertDeleteLines::single)},
    // A door's terminal: scroll regions (scrolled with line feeds), its BBS
    // turning each LF into CR LF.
    {"plain_behind_a_bbs",
     [] {
         TerminalProfile profile = plain_profile();
         profile.line_feed_keeps_column = false;
         return profile;
     }()},
    {"plain_without_scroll_regions",
     [] {
         TerminalProfile profile = plain_profile();
         profile.scroll_regions = false;
         return profile;
     }()},
    // tmux and GNU screen as their TERMs describe them: no background erase,
    // no ECH, no REP (but inside tmux under xterm-256color, which has REP
    // after one-byte glyphs, as tmux 3.3a repeats), 8 colours under screen.
    inside_multiplexer("tmux_256color_in_tmux", "tmux-256color", "TMUX", true),
    inside_multiplexer("screen_in_tmux", "screen", "TMUX", true),
    inside_multiplexer("xterm_256color_in_tmux", "xterm-256color", "TMUX", true),
    inside_multiplexer("screen_in_screen", "screen", "STY", false),
    inside_multiplexer("screen_256color_in_screen", "screen-256color", "STY", false),
};

INSTANTIATE_TEST_SUITE_P(Profiles, FullFrame, ::testing::ValuesIn(PROFILES),
                         [](const auto& test) { return std::string(test.param.name); });

// Random pairs of frames of the kinds the programs show (art in runs, bars
// moving, bands shifting, whole new pages) through libvterm and through the
// strict terminal of the profile, in every mode (inside tmux and GNU screen
// too), on terminals larger than the screen and on one of 24 rows, which
// shows the model's top 24. PRESENTER_RANDOM_FRAMES sets how many
// frames each case draws (120 by default, so that it runs in a second or so).
struct RandomCase {
    ProfileCase profile;
    int columns;
    int rows;
};

void PrintTo(const RandomCase& test, std::ostream* out) {
    *out << test.profile.name << "_" << test.columns << "x" << test.rows;
}

class RandomFrames : public ::testing::TestWithParam<RandomCase> {
protected:
    std::mt19937 random{20251222};
    int below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random); }

    Cell random_cell() {
        static constexpr std::uint8_t CODES[] = {' ', ' ', ' ',  0xDB, 0xB0, 0xB1, 0xB2, 0xDC, 0xDF,
                                                 'a', 'Q', 0xC4, 0xFA, 0,    255,  1,    127,  0x7E};
        static constexpr console::Attribute ATTRIBUTES[] = {0x07, 0x0F, 0x09, 0x4E, 0x1F, 0x08, 0x70, 0x8C, 0x06, 0x00};
        return Cell{CODES[below(static_cast<int>(std::size(CODES)))],
                    ATTRIBUTES[below(static_cast<int>(std::size(ATTRIBUTES)))]};
    }
    // Runs of alike cells, as art has them.
    void paint_runs(Screen& screen, int first_row, int last_row) {
        for (int row = first_row; row <= last_row; ++row) {
            int column = 1;
            while (column <= console::SCREEN_COLUMNS) {
                Cell cell = random_cell();
                int length = 1 + below(below(4) == 0 ? 40 : 6);
                for (; length > 0 && column <= console::SCREEN_COLUMNS; --length, ++column)
                    screen.at(column, row) = cell;
            }
        }
    }
    // As an article viewer scrolls: a band of rows moves by a line, a page or a
    // jump, fresh lines come in, and the marker in column 1 leaves one row of the
    // band for another; a few other cells of the band change too.
    void scroll_article(Screen& screen) {
        int top = 1 + below(console::SCREEN_ROWS - 1);
        int bottom = top + 1 + below(console::SCREEN_ROWS - top);
        int height = bottom - top + 1;
        static constexpr int SHIFTS[] = {1, 1, 1, -1, 10, -10, 2, -3};
        int shift = below(3) == 0 ? 1 + below(height - 1) : SHIFTS[below(static_cast<int>(std::size(SHIFTS)))];
        if (below(2) && shift > 0) shift = -shift;
        shift = std::clamp(shift, -(height - 1), height - 1);
        if (shift == 0) shift = 1;
        Screen next = screen;
        for (int row = top; row <= bottom; ++row) {
            int source = row + shift;
            if (source >= top && source <= bottom)
                for (int column = 1; column <= console::SCREEN_COLUMNS; ++column)
                    next.at(column, row) = screen.at(column, source);
            else
                paint_runs(next, row, row);
        }
        Cell gutter{' ', next.at(2, top).attribute};
        for (int row = top; row <= bottom; ++row) next.at(1, row) = gutter;
        next.at(1, top + below(height)) = Cell{0xDB, static_cast<console::Attribute>(below(2) ? 0x09 : 0x8C)};
        for (int count = below(4); count > 0; --count)
            next.at(1 + below(console::SCREEN_COLUMNS), top + below(height)) = random_cell();
        screen.cells = next.cells;
    }
    // The frame before the last new page, to come back to as a menu does after the page it opened.
    Screen before_page_;
    void change(Screen& screen) {
        switch (below(7)) {
        case 0:  // a new page
            before_page_ = screen;
            paint_runs(screen, 1, console::SCREEN_ROWS);
            break;
        case 6:  // back to the frame before the page, with a few cells changed
            screen.cells = before_page_.cells;
            for (int count = below(4); count > 0; --count)
                screen.at(1 + below(console::SCREEN_COLUMNS), 1 + below(console::SCREEN_ROWS)) = random_cell();
            break;
        case 1: {  // a band shifts, fresh rows come in
            int top = 1 + below(console::SCREEN_ROWS);
            int bottom = top + below(console::SCREEN_ROWS - top + 1);
            int shift = below(2) ? 1 + below(5) : -1 - below(5);
            Screen next = screen;
            for (int row = top; row <= bottom; ++row) {
                int source = row + shift;
                for (int column = 1; column <= console::SCREEN_COLUMNS; ++column)
                    next.at(column, row) =
                        source >= top && source <= bottom ? screen.at(column, source) : random_cell();
            }
            screen.cells = next.cells;
            break;
        }
        case 2:  // a few cells here and there
            for (int count = below(30); count >= 0; --count)
                screen.at(1 + below(console::SCREEN_COLUMNS), 1 + below(console::SCREEN_ROWS)) = random_cell();
            break;
        case 3: {  // a bar: one run recoloured, another restored
            for (int bar = 0; bar < 2; ++bar) {
                int row = 1 + below(console::SCREEN_ROWS), column = 1 + below(console::SCREEN_COLUMNS);
                Cell cell = random_cell();
                for (int length = below(25); length >= 0 && column <= console::SCREEN_COLUMNS; --length, ++column)
                    screen.at(column, row).attribute = cell.attribute;
            }
            break;
        }
        case 5: scroll_article(screen); break;
        default: paint_runs(screen, 1 + below(console::SCREEN_ROWS), console::SCREEN_ROWS); break;
        }
        screen.cursor_column = 1 + below(console::SCREEN_COLUMNS);
        screen.cursor_row = 1 + below(console::SCREEN_ROWS);
        if (below(8) == 0) screen.cursor_column = console::SCREEN_COLUMNS, screen.cursor_row = console::SCREEN_ROWS;
    }
};

TEST_P(RandomFrames, TerminalShowsEveryFrameExactly) {
    const RandomCase& test = GetParam();
    const TerminalProfile& profile = test.profile.profile;
    ASSERT_TRUE(test.profile.entry_found) << "no terminfo entry for " << test.profile.name;
    int frames = 120;
    if (const char* count = std::getenv("PRESENTER_RANDOM_FRAMES")) {
        std::optional<int> given = testing_support::whole_number<int>(count);
        ASSERT_TRUE(given && *given >= 1) << "PRESENTER_RANDOM_FRAMES must be a positive whole number, not " << count;
        frames = *given;
    }
    EmulatedTerminal terminal(test.columns, test.rows);
    terminal.set_cp437_relay(profile.charset == TerminalProfile::Charset::cp437);
    terminal.set_repeats(repeats_of(profile));
    StrictTerminal strict(profile, test.columns, test.rows);
    int alternate_frames = 0;
    terminal.feed(
        "\x1b[38;5;130;48;5;17mshell text reaching far to the right of the screen's own area, "
        "and more of it\r\n\r\n\x1b[0m");
    // What a shell leaves in colours of its own, in controls every profile has.
    strict.feed(
        "\x1b[33;44mshell text reaching far to the right of the screen's own area, and more of it\r\n\r\n\x1b[0m");
    Presenter presenter(profile);
    presenter.set_terminal_size(test.columns, test.rows);
    Screen screen;
    paint_runs(screen, 1, console::SCREEN_ROWS);
    before_page_ = screen;
    // A terminal of 24 rows shows the model's top 24, the cursor on the last
    // of them where the model has it on row 25.
    const int shown_rows = std::min(test.rows, console::SCREEN_ROWS);
    auto cursor_row = [&] { return std::min(screen.cursor_row, shown_rows); };
    auto expect_shown = [&](const testing_support::SeenScreen& shown, int column, int row, int scrolled_off) {
        ASSERT_EQ(compare_with(shown, as_shown(profile, screen.cells), 1, shown_rows), "");
        ASSERT_EQ(column, screen.cursor_column);
        ASSERT_EQ(row, cursor_row());
        // Under the cursor a blank's foreground shows too.
        const testing_support::SeenCell under_cursor = shown.cell(screen.cursor_column, cursor_row());
        ASSERT_EQ(console::foreground_of(under_cursor.attribute),
                  console::foreground_of(screen.at(screen.cursor_column, cursor_row()).attribute));
        ASSERT_EQ(outside_area_differences(shown), "");
        ASSERT_EQ(scrolled_off, 0);
    };
    for (int frame = 0; frame < frames; ++frame) {
        if (frame > 0) change(screen);
        std::string bytes;
        presenter.present(screen, bytes);
        terminal.feed(bytes);
        strict.feed(bytes);
        SCOPED_TRACE("frame " + std::to_string(frame));
        {
            SCOPED_TRACE("libvterm");
            expect_shown(terminal, terminal.cursor_column(), terminal.cursor_row(), terminal.scrolled_off());
        }
        {
            SCOPED_TRACE("the strict terminal");
            ASSERT_EQ(strict.violations(), "");
            expect_shown(strict, strict.cursor_column(), strict.cursor_row(), strict.scrolled_off());
            ASSERT_FALSE(strict.cell(screen.cursor_column, cursor_row()).default_foreground);
        }
        if (HasFatalFailure()) return;
        ASSERT_EQ(long_sgr_sequences(bytes), "");
        if (test.columns > console::SCREEN_COLUMNS) {
            ASSERT_EQ(bytes.find("\x1b[@"), std::string::npos) << "no insert";
        }
        alternate_frames += terminal.on_alternate_screen() ? 1 : 0;
    }
    // The end: the last frame on the normal screen.
    presenter.set_alternate_screen(false);
    std::string bytes;
    presenter.present(screen, bytes);
    terminal.feed(bytes);
    strict.feed(bytes);
    EXPECT_FALSE(terminal.on_alternate_screen());
    EXPECT_EQ(compare_with(terminal, as_shown(profile, screen.cells), 1, shown_rows), "");
    EXPECT_EQ(outside_area_differences(terminal), "");
    EXPECT_FALSE(strict.on_alternate_screen());
    EXPECT_EQ(strict.violations(), "");
    EXPECT_EQ(compare_with(strict, as_shown(profile, screen.cells), 1, shown_rows), "");
    EXPECT_EQ(outside_area_differences(strict), "");
    // The program's way out leaves the terminal the whole screen to scroll, the cursor in place.
    bytes.clear();
    presenter.finish(bytes);
    strict.feed(bytes);
    EXPECT_TRUE(strict.whole_screen_region());
    EXPECT_EQ(strict.cursor_column(), screen.cursor_column);
    EXPECT_EQ(strict.cursor_row(), cursor_row());
    if (profile.alternate_screen && frames >= 120) {
        EXPECT_GT(alternate_frames, 0) << "some frames were drawn on the alternate screen";
    }
}

std::vector<RandomCase> random_cases() {
    std::vector<RandomCase> cases;
    for (const ProfileCase& profile : PROFILES)
        for (auto [columns, rows] : {std::pair{80, 25}, {100, 30}, {80, 30}, {132, 25}, {80, 24}})
            cases.push_back({profile, columns, rows});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Profiles, RandomFrames, ::testing::ValuesIn(random_cases()), [](const auto& test) {
    return std::string(test.param.profile.name) + "_" + std::to_string(test.param.columns) + "x" +
           std::to_string(test.param.rows);
});

TEST(Colours, TruecolorUsesTheVgaPalette) {
    Presenter presenter({TerminalProfile::Charset::utf8, TerminalProfile::Colors::truecolor, true});
    Screen screen;
    screen.cells.fill(Cell{'x', 0x06});  // brown on black
    std::string bytes;
    presenter.present(screen, bytes);
    EXPECT_NE(bytes.find("38;2;170;85;0"), std::string::npos);
    EXPECT_NE(bytes.find("48;2;0;0;0"), std::string::npos);
}

TEST(Charset, Cp437TerminalsGetRawBytes) {
    Presenter presenter({TerminalProfile::Charset::cp437, TerminalProfile::Colors::eight, false});
    Screen screen;
    screen.cells.fill(Cell{' ', 0x07});
    screen.at(1, 1) = Cell{0xDB, 0x07};
    screen.at(2, 1) = Cell{0xB0, 0x07};
    screen.at(3, 1) = Cell{0x01, 0x07};  // would be a control character on the wire
    std::string bytes;
    presenter.present(screen, bytes);
    EXPECT_NE(bytes.find("\xDB\xB0?"), std::string::npos);
    EXPECT_EQ(bytes.find("\xE2\x96"), std::string::npos);  // no UTF-8
    for (char byte : bytes) EXPECT_FALSE(byte == '\x01');
}

TEST(Repeat, GlyphsOfSeveralBytesOnlyWhereTheTerminalRepeatsThem) {
    // tmux 3.3a repeats only a single-byte character: a run of blocks sent as
    // one block and a REP would show as one block there.
    struct Case {
        TerminalProfile::Repeat repeat;
        std::size_t blocks_sent;  // of the 40 on row 1
        const char* ascii_run;    // how the 40 "=" of row 2 are sent
    };
    const Case cases[] = {
        {TerminalProfile::Repeat::single_byte_glyphs, 40, "=\x1b[39b"},
        {TerminalProfile::Repeat::any_glyph, 1, "=\x1b[39b"},
        {TerminalProfile::Repeat::none, 40, "========================================"},
    };
    for (const Case& test : cases) {
        TerminalProfile profile = xterm_profile(TerminalProfile::Colors::sixteen);
        profile.repeat = test.repeat;
        Presenter presenter(profile);
        Screen screen;
        for (int column = 1; column <= 40; ++column) screen.at(column, 1) = Cell{0xDB, 0x0E};  // █
        for (int column = 1; column <= 40; ++column) screen.at(column, 2) = Cell{'=', 0x0E};
        std::string bytes;
        presenter.present(screen, bytes);
        std::size_t blocks = 0;
        for (std::size_t at = bytes.find("\xE2\x96\x88"); at != std::string::npos;
             at = bytes.find("\xE2\x96\x88", at + 1))
            ++blocks;
        SCOPED_TRACE(static_cast<int>(test.repeat));
        EXPECT_EQ(blocks, test.blocks_sent);
        EXPECT_NE(bytes.find(test.ascii_run), std::string::npos);
        if (test.blocks_sent == 1) {
            EXPECT_NE(bytes.find("\xE2\x96\x88\x1b[39b"), std::string::npos);
        }
    }
}

TEST(Repeat, FewerGlyphsRepeatedRedrawsEverything) {
    // The terminal shows it repeats less than was assumed: what earlier frames
    // drew with REP may be wrong, so the next frame draws every cell again.
    Presenter presenter(xterm_profile(TerminalProfile::Colors::sixteen));
    Screen screen;
    for (int column = 1; column <= 40; ++column) screen.at(column, 1) = Cell{0xDB, 0x0E};
    std::string bytes;
    presenter.present(screen, bytes);
    presenter.set_repeat(TerminalProfile::Repeat::any_glyph);
    bytes.clear();
    presenter.present(screen, bytes);
    EXPECT_EQ(bytes, "") << "as many glyphs as before: nothing to redraw";
    presenter.set_repeat(TerminalProfile::Repeat::single_byte_glyphs);
    presenter.present(screen, bytes);
    EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(bytes.find("\x1b[39b"), std::string::npos);
}

TEST(EmulatedTerminal, ACharacterSplitBetweenReadsIsShownWhole) {
    // Output is read in pieces that may cut a glyph's bytes apart, as the
    // pseudo-terminal hands them over; the terminal shows the glyph whole.
    testing_support::EmulatedTerminal terminal(100, 30);
    terminal.feed("\x1b[9;1H\x1b[7C\xe2\x94\x82\r\n  \xe2");
    terminal.feed("\x96\x80\xe2\x96\x80");
    EXPECT_EQ(terminal.row_text(10, 1, 5), std::string("  \xDF\xDF ")) << "two upper half blocks";
}

// The strict terminal holds each control to the profile: a control the
// profile lacks, and a move whose landing xterm and tmux disagree on, is a
// violation naming its bytes; what every terminal of the profile shows alike is not.
TEST(StrictTerminal, ViolationsAreTheControlsTheProfileLacks) {
    const TerminalProfile xterm = xterm_profile(TerminalProfile::Colors::sixteen);
    const TerminalProfile tmux = [] {
        TerminalProfile profile = xterm_profile(TerminalProfile::Colors::sixteen);
        profile.repeat = TerminalProfile::Repeat::single_byte_glyphs;
        return profile;
    }();
    const TerminalProfile pcansi = bbs_profile(TerminalProfile::InsertDeleteLines::single);
    const TerminalProfile plain = plain_profile();
    struct Case {
        const char* bytes;
        const TerminalProfile* profile;
        const char* violation;  // a part of the first violation's text; empty: none
    };
    const Case cases[] = {
        {"\x1b[5X", &plain, "ECH where the profile has none: ESC[5X"},
        {"ab\x1b[5X", &xterm, ""},
        {"=\x1b[3b", &tmux, ""},
        {"\xE2\x96\x88\x1b[3b", &tmux, "REP after a glyph of several bytes"},
        {"\xE2\x96\x88\x1b[3b", &xterm, ""},
        {"=\x1b[C\x1b[3b", &xterm, "REP not directly after a glyph"},
        {"=\x1b[3b", &plain, "REP where the profile has none"},
        {"\x1b[L\x1b[M", &pcansi, ""},
        {"\x1b[3;5H\n", &pcansi, "a line feed away from column 1, which a BBS may turn into CR LF"},
        {"\x1b[3;5H\r\n\n", &pcansi, ""},
        {"\x1b[2L", &pcansi, "IL with a count"},
        {"\x1b[3;5H\x1b[L", &pcansi, "IL away from column 1"},
        {"\x1b[2L", &xterm, "IL where the profile has none"},
        {"\x1b[2;5r", &pcansi, "DECSTBM where the profile has none"},
        {"\x1b[2;5r\x1b[2S\x1b[r", &plain, "SU where the profile has none"},
        {"\x1b[2;5r\x1b[2S\x1b[2T\x1b[r", &xterm, ""},
        {"\x1b[2;5r\x1b[5H\n\x1b[2H\x1bM\x1b[r", &plain, ""},
        {"\x1b[5G", &plain, "CHA where the profile has none"},
        {"\x1b[5d", &plain, "VPA where the profile has none"},
        {"\x1b[?1049h", &xterm, "the alternate screen (mode 1049) where the profile has none"},
        {"\x1b[?25l", &xterm, "does not know"},
        {"\x1b[1;5;31m\x1b[0m", &pcansi, ""},
        {"\x1b[1;31m\x1b[22m", &pcansi, "SGR 22 where the profile has no normal intensity"},
        {"\x1b[5m\x1b[25m", &pcansi, "SGR 25"},
        {"\x1b[1m", &xterm, "bold where the profile's colours are not eight"},
        {"\x1b[91;104m", &pcansi, "a bright colour"},
        {"\x1b[91;104m", &xterm, ""},
        {"\x1b[38;5;130m", &xterm, "a colour of 256"},
        {"\x1b[38;2;170;0;0m", &xterm, "a 24-bit colour"},
        {"\x1b[0;1;5;31;42;5;1;5;1;5;1m", &pcansi, "SGR of more than 10 parameters"},
        {"\xFF", &xterm, "a byte that starts no UTF-8 character"},
        {"\xDB", &pcansi, ""},
        {"\xE2\x96", &xterm, ""},  // cut short at the end of the feed: the rest may come
        {"\xE2\x96x", &xterm, "a UTF-8 character cut short"},
        {"\xC2\x9B", &xterm, "a C1 control in UTF-8"},
        {"\t", &xterm, "a control character outside"},
        {"\x1b"
         "7",
         &xterm, "an escape sequence the strict terminal does not know"},
        // With the wrap pending after a glyph in column 80, a move back lands
        // on column 79 in xterm and on column 80 in tmux.
        {"\x1b[1;79Hab\bc", &xterm, "a glyph where the rules for the pending wrap differ: xterm's cursor in column 79"},
        {"\x1b[1;79Hab\x1b[2Dc", &xterm, "the pending wrap differ"},
        {"\x1b[1;80Ha\nb", &xterm, "the pending wrap differ"},
        {"\x1b[1;80Ha\x1b[Cb", &xterm, "the pending wrap differ"},
        {"\x1b[1;79Hab\x1b[D\x1b[Cc\rd\x1b[5Ge", &xterm, ""},
        {"\x1b[1;80Ha\x1b[K", &xterm, "EL with the wrap pending"},
        {"\x1b[1;80Ha\x1b[X", &xterm, "ECH with the wrap pending"},
        {"\x1b[1;80Ha\x1b[Ab", &xterm, ""},
        {"\x1b[1;80Ha\bb", &plain, ""},  // an early wrap: nothing is pending
    };
    for (const Case& test : cases) {
        StrictTerminal strict(*test.profile);
        strict.feed(test.bytes);
        SCOPED_TRACE(testing::PrintToString(std::string(test.bytes)));
        if (*test.violation == '\0') {
            EXPECT_EQ(strict.violations(), "");
        } else {
            EXPECT_NE(strict.violations().find(test.violation), std::string::npos) << strict.violations();
        }
    }
}

// Where it wraps, what scrolls, and the colours an erase leaves, as the profile's terminals do.
TEST(StrictTerminal, WrapsAndErasesAsTheProfilesTerminals) {
    TerminalProfile early = plain_profile();
    TerminalProfile late = xterm_profile(TerminalProfile::Colors::sixteen);
    late.background_erase = false;
    TerminalProfile erasing = xterm_profile(TerminalProfile::Colors::sixteen);
    late.insert_delete_lines = erasing.insert_delete_lines = TerminalProfile::InsertDeleteLines::counted;
    {
        // At once: the glyph in the bottom-right cell scrolls the screen.
        StrictTerminal strict(early);
        strict.feed("\x1b[1;80Hx\x1b[25;80Hy");
        EXPECT_EQ(strict.cursor_column(), 1);
        EXPECT_EQ(strict.cursor_row(), 25);
        EXPECT_EQ(strict.scrolled_off(), 1);
        EXPECT_EQ(strict.cell(80, 24).code, 'y');
        EXPECT_EQ(strict.cell(80, 1).code, ' ') << "row 1 scrolled off";
    }
    {
        StrictTerminal strict(late);
        strict.feed("\x1b[25;80Hy");
        EXPECT_EQ(strict.cursor_column(), 80);
        EXPECT_EQ(strict.scrolled_off(), 0);
        strict.feed("z");
        EXPECT_EQ(strict.scrolled_off(), 1) << "the pending wrap is taken by the next glyph";
        EXPECT_EQ(strict.cell(1, 25).code, 'z');
    }
    // Blue background in effect: an erase, an insert and a scroll bring in
    // cells of the terminal's own colours without background erase.
    struct Erase {
        const char* bytes;
        int column, row;  // a cell it brings in
    };
    const Erase erases[] = {
        {"\x1b[2J", 1, 3},
        {"\x1b[3;1H\x1b[K", 1, 3},
        {"\x1b[3;1H\x1b[80X", 1, 3},
        {"\x1b[3;1H\x1b[@", 1, 3},
        {"\x1b[3;1H\x1b[L", 1, 3},
        {"\x1b[3;1H\x1b[M", 1, 25},
        {"\x1b[3;5r\x1b[2S\x1b[r", 1, 5},
        {"\x1b[3;5r\x1b[2T\x1b[r", 1, 3},
        {"\x1b[3;5r\x1b[5H\n\x1b[r", 1, 5},
        {"\x1b[3;5r\x1b[3H\x1bM\x1b[r", 1, 3},
    };
    for (const Erase& test : erases) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.bytes)));
        for (const TerminalProfile* profile : {&late, &erasing}) {
            StrictTerminal strict(*profile);
            strict.feed("\x1b[3;1H\x1b[32;41mx\x1b[44m");
            strict.feed(test.bytes);
            ASSERT_EQ(strict.violations(), "");
            const testing_support::SeenCell erased = strict.cell(test.column, test.row);
            EXPECT_EQ(erased.code, ' ');
            EXPECT_EQ(erased.default_background, !profile->background_erase);
            EXPECT_EQ(erased.pc_background, profile->background_erase);
            if (profile->background_erase) {
                EXPECT_EQ(console::background_of(erased.attribute), 1);
            }
        }
    }
}

// After a glyph in column 80 a late-wrap terminal's cursor waits there, and
// a move back counts from column 80 in xterm and from one past it in tmux. A
// row drawn one colour at a time whose first pass ends in column 80 and whose
// next pass starts just left of it must get there by a move that lands alike
// in both (a column, a return), not by a move back.
TEST(PendingWrap, AMoveBackFromTheLastColumnLandsAlikeInXtermAndTmux) {
    for (const ProfileCase& test : PROFILES) {
        if (!test.profile.late_wrap) continue;
        for (int back = 1; back <= 3; ++back) {
            SCOPED_TRACE(std::string(test.name) + ", the second colour " + std::to_string(back) +
                         " back from column 80");
            Presenter presenter(test.profile);
            StrictTerminal strict(test.profile);
            Screen screen;
            std::string bytes;
            presenter.present(screen, bytes);
            // One colour from column 50 to a little before the second, and in
            // column 80; the second colour between.
            for (int column = 50; column < console::SCREEN_COLUMNS - back - 1; ++column)
                screen.at(column, 3) = Cell{'a', 0x0E};
            screen.at(console::SCREEN_COLUMNS, 3) = Cell{'b', 0x0E};
            screen.at(console::SCREEN_COLUMNS - back, 3) = Cell{'c', 0x0B};
            presenter.present(screen, bytes);
            strict.feed(bytes);
            EXPECT_EQ(strict.violations(), "");
            EXPECT_EQ(compare_with(strict, as_shown(test.profile, screen.cells)), "");
        }
    }
}

// A new page that is mostly blank, on a terminal that erases in the current
// background, costs one clear in its background and its glyphs: not an
// erase and a move for each row.
TEST(Clear, AMostlyBlankPageCostsOneClearAndItsGlyphs) {
    for (const ProfileCase& test : PROFILES) {
        if (!test.profile.background_erase) continue;
        SCOPED_TRACE(test.name);
        Presenter presenter(test.profile);
        StrictTerminal strict(test.profile);
        Screen screen = pattern_screen();
        std::string bytes;
        presenter.present(screen, bytes);
        strict.feed(bytes);
        screen.cells.fill(Cell{' ', 0x17});
        const std::pair<int, std::string_view> words[] = {{3, "the"}, {12, "new page"}, {20, "and its end"}};
        std::size_t glyphs = 0;
        for (const auto& [row, word] : words) {
            for (std::size_t at = 0; at < word.size(); ++at)
                screen.at(10 + static_cast<int>(at), row) = Cell{static_cast<std::uint8_t>(word[at]), 0x1E};
            glyphs += word.size();
        }
        screen.cursor_column = 1;
        screen.cursor_row = 1;
        bytes.clear();
        presenter.present(screen, bytes);
        strict.feed(bytes);
        EXPECT_EQ(strict.violations(), "");
        EXPECT_EQ(compare_with(strict, as_shown(test.profile, screen.cells)), "");
        // The colours of the clear and ED 2 (at most 40 bytes), each word's
        // position and colours (at most 8 bytes, and 8 or in 24-bit colour 20),
        // the cursor home: 68 to 107 bytes by profile, where a page erased row
        // by row costs 164 to 266.
        const std::size_t colours = test.profile.colors == TerminalProfile::Colors::truecolor ? 20 : 8;
        EXPECT_LE(bytes.size(), 40 + glyphs + std::size(words) * (8 + colours) + 3);
    }
}

// A band of rows shifted, as an article scrolls, from the same frame on the
// same terminal: the presenter that may scroll it sends no more than one that
// may not, which can only draw the rows over. Each way is priced by drawing
// it, and the rows priced once are taken again in the other ways that start
// them alike: a row taken from a way where it started otherwise would price
// the scroll wrong.
TEST(Bands, AScrollCostsNoMoreThanDrawingTheRowsOver) {
    std::mt19937 random(20270103);
    auto below = [&](int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random); };
    static constexpr std::uint8_t CODES[] = {' ', ' ', 0xDB, 0xB0, 0xB1, 0xDC, 'a', 'Q', 0xC4, 0xFA};
    static constexpr console::Attribute ATTRIBUTES[] = {0x07, 0x0F, 0x09, 0x4E, 0x1F, 0x70, 0x06};
    auto paint_row = [&](Screen& screen, int row) {
        for (int column = 1; column <= console::SCREEN_COLUMNS;) {
            const Cell cell{CODES[below(std::size(CODES))], ATTRIBUTES[below(std::size(ATTRIBUTES))]};
            for (int length = 1 + below(12); length > 0 && column <= console::SCREEN_COLUMNS; --length, ++column)
                screen.at(column, row) = cell;
        }
    };
    for (const ProfileCase& test : PROFILES) {
        const bool scrolls =
            test.profile.scroll_regions || test.profile.insert_delete_lines != TerminalProfile::InsertDeleteLines::none;
        if (!scrolls) continue;
        TerminalProfile without_scrolls = test.profile;
        without_scrolls.scroll_regions = without_scrolls.counted_scrolls = false;
        without_scrolls.insert_delete_lines = TerminalProfile::InsertDeleteLines::none;
        for (int band = 0; band < 40; ++band) {
            Screen before;
            for (int row = 1; row <= console::SCREEN_ROWS; ++row) paint_row(before, row);
            const int top = 2 + below(console::SCREEN_ROWS - 3);
            const int bottom = top + 1 + below(console::SCREEN_ROWS - top);
            const int height = bottom - top + 1;
            int shift = 1 + below(std::min(height - 1, 6));
            if (below(2) == 0) shift = -shift;
            Screen after = before;
            for (int row = top; row <= bottom; ++row) {
                const int source = row + shift;
                if (source >= top && source <= bottom)
                    for (int column = 1; column <= console::SCREEN_COLUMNS; ++column)
                        after.at(column, row) = before.at(column, source);
                else
                    paint_row(after, row);
            }
            // A few cells of the band change too (the marker of an article).
            for (int count = below(4); count > 0; --count)
                after.at(1 + below(console::SCREEN_COLUMNS), top + below(height)) =
                    Cell{CODES[below(std::size(CODES))], ATTRIBUTES[below(std::size(ATTRIBUTES))]};
            std::size_t sent[2];
            for (int may_scroll : {0, 1}) {
                Presenter presenter(may_scroll ? test.profile : without_scrolls);
                StrictTerminal strict(test.profile);
                Screen screen = before;
                std::string bytes;
                presenter.present(screen, bytes);
                strict.feed(bytes);
                screen = after;
                bytes.clear();
                presenter.present(screen, bytes);
                strict.feed(bytes);
                sent[may_scroll] = bytes.size();
                SCOPED_TRACE(std::string(test.name) + ": rows " + std::to_string(top) + "-" + std::to_string(bottom) +
                             " by " + std::to_string(shift));
                ASSERT_EQ(strict.violations(), "");
                ASSERT_EQ(compare_with(strict, as_shown(test.profile, screen.cells)), "");
            }
            EXPECT_LE(sent[1], sent[0]) << test.name << ": rows " << top << "-" << bottom << " by " << shift;
        }
    }
}

TEST(Bell, SoundsOnceAndIsConsumed) {
    Presenter presenter({});
    Screen screen;
    std::string bytes;
    presenter.present(screen, bytes);
    screen.bells_pending = 1;
    bytes.clear();
    presenter.present(screen, bytes);
    EXPECT_EQ(bytes, "\a");
    EXPECT_EQ(screen.bells_pending, 0);
    bytes.clear();
    presenter.present(screen, bytes);
    EXPECT_EQ(bytes, "");
}

}  // namespace
