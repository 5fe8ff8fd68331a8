// Turns the cell model into the bytes a terminal needs to show it, sending only
// what differs from what the terminal already shows. Pure: no file descriptor,
// no environment; the terminal edge decides the profile and writes the bytes.
//
// What it guarantees, frame by frame: after the bytes of `present`, every cell
// of the area shown (the 80x25 area at the top-left of the terminal; on a
// terminal of fewer rows, as many of its top rows) shows the model's character
// (code 0 and 255 as a blank) in the model's colours (a blank's foreground
// aside, except under the cursor), the cursor stands at the model's cursor (on
// the area's last row, in its column, where the model has it below that row),
// and nothing outside the area shown was touched. Nothing is drawn, moved to
// or scrolled below the area shown, nor relies on a row there: on a terminal
// of 24 rows the model's 25th row is left out and never reached. No SGR sequence carries more
// than 10 parameters (some terminals drop longer ones whole).
//
// Where the terminal has an alternate screen, a frame that is drawn almost
// whole anyway may be drawn there, and the normal screen keeps the frame it
// showed: a later frame like that one (a menu again after the page it opened)
// costs the switch back and what differs from it. Where such a frame comes
// while the alternate screen shows (an article opened from a menu that is
// itself there), the normal screen is given the frame it covers, the one
// most likely to be come back to, before the new one goes on the alternate
// screen entered again: the way back leads to the covered frame, not to the
// one before it. The normal screen is shown
// again on request (leave_alternate_screen, or once the alternate screen is
// no longer to be used), so that what the program leaves on the terminal stays.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/output/terminal_profile.hpp"
#include "console/screen.hpp"

namespace console {

// Where bytes go: a string, or only a count while the ways of a frame are priced.
class Output;
// SGR parameter groups.
struct Groups;

// A switch between the normal and the alternate screen among the bytes a
// call appended: its control (xterm's mode 1049 set or reset) starts `offset`
// bytes after the first of them.
struct ScreenSwitch {
    std::size_t offset = 0;
    bool to_alternate = false;
    friend bool operator==(const ScreenSwitch&, const ScreenSwitch&) = default;
};

// What a call did besides the bytes it appended: the screen switches among
// them, in order (at most two a frame: back to the normal screen, and onto
// the alternate one again), and whether the terminal then shows the whole
// frame (not where only a piece of it went, see `present`).
struct Presented {
    std::vector<ScreenSwitch> switches;
    bool whole = true;
};

// Cells of one row, bit c - 1 for column c: those that differ, those that are blank.
struct RowBits {
    std::uint64_t low = 0, high = 0;
    RowBits operator&(const RowBits& other) const { return {low & other.low, high & other.high}; }
};

class Presenter {
public:
    explicit Presenter(TerminalProfile profile);

    // Appends to `out` the bytes that bring the terminal from what it shows to
    // `screen`: changed cells, bells, and the cursor at the model's cursor.
    // Appends nothing when nothing differs. The model's bells are consumed.
    // Returns the screen switches it made, at their offsets from the first
    // byte it appended.
    //
    // With a `budget` (0: none), a frame that costs more goes in pieces where
    // what the terminal shows is known: the way of drawing the whole frame
    // that costs least is cut after its rows. A piece is that way's
    // preparation (a scroll, a clear, a screen switch) and its changed rows
    // from the top, drawn straight, as many as fit in `budget` and one at
    // least, then the bells and the cursor; `whole` is false where rows were
    // left. The next call weighs the rest anew, from what the terminal then
    // shows toward the model as it is then, so that a model that moved on
    // meanwhile (a scroll under a half-drawn page) keeps what was drawn.
    Presented present(Screen& screen, std::string& out, std::size_t budget = 0);
    // Forget what the terminal shows: the next frame clears it and draws every
    // cell, on the normal screen.
    void invalidate();
    // The terminal's size in cells (80x25 until told; 80 columns and 24 rows
    // at least, as the terminal edge sees to). A change of size invalidates
    // what the terminal shows.
    void set_terminal_size(int columns, int rows);
    // Whether frames may be drawn on the alternate screen from now on; when not,
    // the next frame goes back to the normal screen.
    void set_alternate_screen(bool available) { profile_.alternate_screen = available; }
    // Appends what shows the normal screen again if the alternate one shows
    // (or may show: after invalidate); what the normal screen holds is drawn
    // over from then on. The whole screen is the scroll region again (where a
    // frame set one), so that what is written next may scroll it all.
    // Returns the switch, where it made one.
    Presented leave_alternate_screen(std::string& out);
    // Which glyphs REP may repeat from the next frame on, as the terminal
    // showed it handles them. Where that is fewer glyphs than before, what the
    // terminal shows is unknown: the next frame draws every cell.
    void set_repeat(TerminalProfile::Repeat repeat);
    // Whether a line feed keeps the cursor's column (false where the terminal
    // driver turns it into CR LF, as when output processing is on). Where
    // either this or the profile says it may not, no move relies on it.
    void set_line_feed_keeps_column(bool keeps) { line_feed_keeps_column_ = keeps; }
    // The program runs as a BBS door, whose BBS software may turn LF into CR
    // LF beyond the terminal driver: from now on no move relies on a line feed
    // keeping the column (the profile says so).
    void set_door() { profile_.line_feed_keeps_column = false; }
    // SGR reset, the whole screen as the scroll region (where a frame set
    // one) and the cursor left where the model has it: the terminal goes back
    // to its own colours and margins for whatever runs next.
    void finish(std::string& out);
    // Whether a frame left a scroll region set on the terminal, which every
    // way out of the program must reset.
    bool scroll_region_set() const { return shown_.region.set(); }

    const TerminalProfile& profile() const { return profile_; }
    // The cells the terminal shows, as far as known (below the area shown,
    // the model's at the last frame); null when unknown (before the first
    // frame, after invalidate).
    const CellGrid* shown_cells() const { return shown_.known ? &shown_.cells : nullptr; }

    // The bytes of each glyph in the profile's character set.
    struct GlyphTable;

    // A way of drawing a frame as `present` weighs it: what it does first
    // (`name`: "as it is", "band TOP-BOTTOM by SHIFT", "clear", "leave",
    // "enter", "enter and clear", "keep and enter", "keep, enter and clear":
    // the frame the alternate screen shows drawn on the normal one, then
    // entered again; ", one colour at a time" where the whole
    // frame is drawn so), the estimate the ways are ordered by, its price
    // as weighed (counted, rows that the frame's ways weighed before it drew
    // from the same state taken from them), the bytes it writes built at once
    // (as the first way weighed is) and built again after its pricing (as a
    // later way that wins is), and its preparation's price as the estimate
    // counts it beside the bytes the preparation writes. `estimated_out`: not
    // priced by `present`, its estimate too far above the best of its group
    // (the screen that shows, or the alternate screen entered). `kept_price`:
    // of a way that keeps the frame shown, the bytes that draw it on the
    // normal screen (its switch back included).
    struct WeighedWay {
        std::string name;
        int estimate = 0;
        bool estimated_out = false;
        std::size_t price = 0;
        std::string bytes, replayed_bytes;
        int preparation_price = 0;
        std::string preparation_bytes;
        std::size_t kept_price = 0;
    };
    // Every way `present` would weigh for `screen` from what the terminal
    // shows, in the order it weighs them, each priced and built in full (no
    // way given up). Changes nothing; none before the first frame.
    std::vector<WeighedWay> weigh_ways(const Screen& screen) const;

private:
    struct Position {
        // 0: unknown. SCREEN_COLUMNS + 1: just after a glyph in the last column
        // (on a late-wrap terminal of 80 columns the cursor waits in column 80).
        int column = 0;
        int row = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };
    // What the terminal shows of `Count` cells from the top-left of the area
    // (a row, or all of it) and what drawing them changes beside: the cursor,
    // and the colours in effect. A value: the ways of a frame are each drawn
    // from a copy of it, and a row's two ways from a copy of the row's. The
    // cells are left uninitialised unless the value is (a row's state is
    // made hundreds of times a frame, each at once copied over).
    template <std::size_t Count>
    struct Shown {
        std::array<Cell, Count> cells;
        // Each cell as a key that equals the model's where the two look alike;
        // UNKNOWN_KEY where the display is unknown (a row a scroll brought in
        // blank in unknown colours, the screen entered).
        std::array<std::uint16_t, Count> keys;
        // Blanks left by an erase: their foreground (seen only under the cursor) is unknown.
        std::array<bool, Count> foreground_unknown;
        Position cursor{};  // its column SCREEN_COLUMNS + 1 while a wrap is pending
        bool attribute_known = false;
        Attribute attribute = 0;  // the colours in effect, where known
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    // What the terminal shows: the screen that shows, whether that is known
    // (not before the first frame, nor after invalidate), whether it is the
    // alternate screen (or, after invalidate, may be: the next frame leaves
    // it before it clears), and while it is, what the normal screen holds,
    // when known (shared, never changed).
    // The scroll region the terminal has (DECSTBM), rows top..bottom; `top`
    // 0: the whole screen. Where the profile keeps one (keeps_region), a band
    // scrolled sets it and later frames that scroll the same band send none.
    // While one is set, no move relies on a line feed or a vertical move
    // across its margins, nor on a wrap at its bottom row; it is reset (the
    // whole screen again) before a screen switch, before a frame that draws
    // an unknown screen again, and by `leave_alternate_screen` and `finish`.
    struct Region {
        int top = 0;
        int bottom = 0;
        bool set() const { return top != 0; }
        friend bool operator==(const Region&, const Region&) = default;
    };
    struct Display : Shown<SCREEN_CELLS> {
        bool known = false;
        bool on_alternate = false;
        std::shared_ptr<const Shown<SCREEN_CELLS>> normal;
        Region region{};  // the terminal's, whichever screen shows
        // Where a frame kept on the normal screen was drawn over another
        // there: that one's keys, the frame it was opened from. A frame like
        // it goes back there and is drawn where it is, not on the alternate
        // screen: the frame it replaces is not the one to come back to.
        std::shared_ptr<const std::array<std::uint16_t, SCREEN_CELLS>> opened_from;
    };
    // A horizontal or whole cursor move, priced before it is written.
    struct Horizontal;
    struct Move;
    // What drawing one row changes, kept while its two ways are priced.
    using RowState = Shown<SCREEN_COLUMNS>;
    // The rows priced while the ways of one frame are priced, to be taken again.
    struct RowMemo;
    // A way of drawing the frame (a preparation, then every row).
    struct Way;
    // A cell of the frame being drawn that the terminal does not show as the model has it.
    bool dirty(std::size_t index) const;
    // The cells of a row of the frame being drawn that are dirty, bit c - 1 for column c.
    RowBits dirty_cells(int row) const;
    // The terminal shows `cell` at `index`.
    void show(std::size_t index, Cell cell);
    // While a frame is drawn one colour at a time: a changed cell a later pass draws.
    bool later(std::size_t index) const;
    bool wrap_pending() const;
    bool needs_insert_trick() const;
    bool can_clear_area() const;
    bool repeats(std::uint8_t character) const;
    Horizontal horizontal_move(int from_column, int to_column, int row, bool pending) const;
    // The cheapest control for that move, rewrites aside.
    static Horizontal horizontal_control(int from_column, int to_column, bool pending, bool line_and_column);
    Move cheapest_move(int column, int row) const;
    void move_to(int column, int row, bool glyph_follows, Output& out);
    // The bytes move_to sends where no glyph follows.
    int move_cost(int column, int row) const;
    void set_attribute(Attribute attribute, Output& out);
    // The SGR that changes the colours in effect (or unknown) to `attribute`.
    void change_attribute(Attribute attribute, Output& out);
    // The shortest groups that change the colours `current` (unless not
    // `known`) to `attribute`, in `groups`, and their price (none where they are in effect).
    void attribute_change(Attribute attribute, bool known, Attribute current, Groups& groups) const;
    int attribute_cost(Attribute attribute, bool known, Attribute current) const;
    void put_glyph(std::uint8_t character, Output& out) const;
    int glyph_length(std::uint8_t character) const;
    Attribute attribute_for(const Cell& cell) const;
    void after_glyph(int column, int row);
    // Draws the changed run that starts at (column, row); returns the column after it.
    int draw_run(const Screen& screen, int column, int row, Output& out);
    void draw_row(const Screen& screen, int row, bool by_colour, Output& out);
    RowState save_row(int row) const;
    void restore_row(const RowState& state, int row);
    void draw_changes(const Screen& screen, Output& out);
    // Rows first_row..last_row one colour at a time.
    void draw_by_colour(const Screen& screen, int first_row, int last_row, Output& out);
    // Draws the changed cells of the rows one pass per entry of `keys`, in order.
    struct PassKeys;
    // Passes of colours `keys` does not have yet come after its own, in the order they appear.
    void draw_colour_passes(const Screen& screen, int first_row, int last_row, PassKeys& keys, Output& out);
    void draw_bottom_right(const Screen& screen, Output& out);
    // The colours the area is cleared in from the colours in effect (or
    // unknown): the most common background of blanks.
    Attribute clear_attribute(const Screen& screen, bool known, Attribute current) const;
    // The bytes clear_area sends, from what the terminal shows or just after entering the alternate screen.
    int clear_cost(const Screen& screen, bool entered) const;
    // What of it comes from the model alone: the background, and the
    // attribute of its most common cell of that background (-1: none).
    struct ClearColours {
        int background;
        int attribute;
    };
    // Of the model's first `rows` rows, those the terminal shows.
    static ClearColours clear_colours(const Screen& screen, int rows);
    void clear_area(const Screen& screen, Output& out);
    // A band of rows top..bottom whose content moves up by `shift` rows (down
    // when negative) with a scroll, or with IL and DL where the terminal has no
    // scroll regions; the cells that still differ are drawn after.
    struct Band {
        int top = 0;
        int bottom = 0;
        int shift = 0;
        int gain = 0;  // about the bytes its scroll saves, its own cost taken off
    };
    // What the ways of drawing a frame need of the model, made once per frame.
    struct FrameModel;
    void describe_frame(const Screen& screen, FrameModel& model) const;
    // About the bytes that draw the model over what the terminal's rows show
    // (as keys: every cell, or one for all); to order the ways by.
    int estimate(const FrameModel& model, const std::uint16_t* shown_keys) const;
    int estimate(const FrameModel& model, std::uint16_t shown_key) const;
    // The bands whose scroll seems to pay most, the best first: at most one
    // per shift, none of a shift whose rows could not save a band's share
    // of the frame (such a band would not be priced).
    std::vector<Band> scroll_candidates(const FrameModel& model) const;
    // The bytes scroll_band sends for a band.
    int band_cost(const Band& band) const;
    void scroll_band(const Band& band, Output& out);
    // Switches to the alternate screen, which is blank, keeping what the normal screen shows.
    void enter_alternate_screen(Output& out);
    void leave_alternate_screen(Output& out);
    // Leaves the alternate screen and draws on the normal one what the
    // alternate one showed, so that the normal screen keeps it (as drawn
    // before in this frame, where it was).
    void keep_covered(Output& out);
    // Draws what keep_covered sends from what the terminal shows, kept for
    // the ways of the frame that keep (the terminal's state restored), and
    // returns its price.
    std::size_t covered_cost();
    // keep_covered's bytes, their switches and what they leave, from what the
    // terminal showed before the frame.
    struct Covered;
    // How each row of a frame drawn straight was drawn: 1 one colour at a time, 0 left to right.
    using RowWays = std::array<std::int8_t, SCREEN_ROWS + 1>;
    // A way with what the ways are ordered by, the cheapest way priced so
    // far, and the state the ways of a frame are each drawn from.
    struct Candidate;
    struct Priced;
    struct Trials;
    // Brings `shown_` back to what the terminal showed before the frame,
    // keeping the state of the way drawn there where it was priced.
    void back_to_start(Trials& trials);
    // The ways of drawing the frame on the screen that shows (or back on the
    // normal one), and on the alternate screen, entered; estimated, not in order.
    std::vector<Candidate> ways_here(const Screen& screen, const FrameModel& model, bool was_known) const;
    // `keeping`: from the alternate screen, what it shows kept on the normal one first.
    std::vector<Candidate> ways_entering(const Screen& screen, const FrameModel& model, bool keeping = false) const;
    // Prices the ways in the order of their estimates, each given up once it
    // costs more than `best` (or `limit`); `best` is the cheapest.
    void price_in_turn(std::vector<Candidate>& candidates, Screen& screen, Trials& trials, Priced& best,
                       std::size_t limit);
    // What the way does first, and the bytes that costs as the ways' estimates count them.
    void prepare(const Way& way, const Screen& screen, Output& out);
    int preparation_cost(const Way& way, const Screen& screen) const;
    // Draws the frame the way `way` says: its preparation, the rows, the bells,
    // the cursor; each row as `decided_rows` says where given, else the shorter way.
    void draw_frame(const Way& way, Screen& screen, Output& out, const RowWays* decided_rows = nullptr);
    // Whether shifted bands are moved by the terminal, and with which controls.
    bool can_move_bands() const;
    bool moves_bands_by_lines() const;
    // The controls that move the band with IL and DL.
    void line_moves(const Band& band, Output& out) const;
    // Rows a scroll brings in are blank in the colours in effect.
    bool incoming_rows_known() const;
    // Whether the scroll region a band set may stay set after its frame: on
    // terminals that wrap late, where a glyph in the last column of the
    // region's bottom row scrolls nothing until another glyph follows it.
    bool keeps_region() const;
    // The whole screen as the scroll region again where one is set (the
    // cursor goes home), and the bytes that costs.
    void whole_screen_region(Output& out);
    int whole_screen_region_cost() const;
    // The same, the cursor put back where it stood (where known).
    void whole_screen_region_in_place(Output& out);
    // Whether a line feed or a vertical move (CUD, CUU) from the cursor's row
    // to `row` would meet a margin of the scroll region set: it would stop
    // there, or scroll the region.
    bool crosses_margin(int row) const;
    void place_cursor(const Screen& screen, Output& out);

    TerminalProfile profile_;
    const GlyphTable* glyphs_;
    // The prices of changes of colour found so far (see attribute_cost): a
    // function of the profile's colours alone, shared by copies of the presenter.
    using AttributeCosts = std::array<std::uint8_t, 257 * 256>;
    std::shared_ptr<AttributeCosts> attribute_costs_;
    int columns_ = SCREEN_COLUMNS;  // the terminal's size
    int rows_ = SCREEN_ROWS;
    // The model's rows the terminal shows: its top 25, or as many as it has.
    int area_rows_ = SCREEN_ROWS;
    bool line_feed_keeps_column_ = true;
    Display shown_{};
    // While drawing one colour at a time: the pass each changed cell of the
    // rows drawn is drawn in, and the pass being drawn (-1: none). A changed
    // cell of a later pass may show anything until then.
    const std::uint16_t* pass_of_ = nullptr;  // of the dirty cells only
    int current_pass_ = -1;
    std::size_t colour_bytes_ = 0;            // of the colour changes sent, while a way is priced
    std::size_t covered_price_ = 0;           // keep_covered's, while the ways of a frame that keep are weighed
    std::shared_ptr<const Covered> covered_;  // while they are drawn
    // The screen switches of what is being drawn, at their offsets in its Output.
    std::vector<ScreenSwitch> switches_made_;
    // While a frame is drawn: what its ways need of the model, how its rows
    // were drawn, and how they are to be drawn where that was priced before.
    const FrameModel* frame_ = nullptr;
    RowWays row_ways_{};
    RowMemo* row_memo_ = nullptr;
    const RowWays* decided_rows_ = nullptr;
    // While a piece of a frame is drawn: the most bytes it takes (0: no
    // limit) and whether changed rows were left for a later piece.
    std::size_t piece_budget_ = 0;
    bool rows_left_ = false;
};

}  // namespace console
