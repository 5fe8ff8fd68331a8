// Row painting: the changed runs of a row drawn left to right or one colour
// at a time (whichever is shorter), the whole frame one colour at a time,
// the bottom-right cell, the area cleared, the cursor placed.
#include <span>
#include <utility>

#include "console/output/presenter_parts.hpp"

namespace console {

// Only where a glyph in the area's bottom-right cell could scroll the
// terminal: the area's last row is the terminal's (row 25, or row 24 of a
// terminal of 24 rows).
bool Presenter::needs_insert_trick() const {
    return columns_ == SCREEN_COLUMNS && rows_ == area_rows_ && !profile_.late_wrap;
}

// Erasing the display reaches exactly the 80x25 area only on a terminal 80 columns wide.
bool Presenter::can_clear_area() const { return profile_.background_erase && columns_ == SCREEN_COLUMNS; }

// The colours a cell is drawn in: a blank keeps the foreground and blink in
// effect (they are invisible on it), so that only its background may change.
Attribute Presenter::attribute_for(const Cell& cell) const {
    if (!shows_no_glyph(cell.character) || !shown_.attribute_known) return cell.attribute;
    return static_cast<Attribute>((shown_.attribute & 0x8F) | (cell.attribute & 0x70));
}

int Presenter::draw_run(const Screen& screen, int column, int row, Output& out) {
    const bool insert_trick = needs_insert_trick();
    std::size_t index = cell_index(column, row);
    const Cell& cell = screen.cells[index];
    if (insert_trick && row == area_rows_ && column == SCREEN_COLUMNS) {
        draw_bottom_right(screen, out);
        return column + 1;
    }
    const int last_column = insert_trick && row == area_rows_ ? SCREEN_COLUMNS - 1 : SCREEN_COLUMNS;
    // The run of cells that look like this one (equal keys), up to its last changed cell.
    const bool blank = shows_no_glyph(cell.character);
    const std::size_t row_start = cell_index(1, row);
    const std::uint16_t* keys = &frame_->keys[row_start];  // keys[c - 1]: column c
    const std::uint16_t key = keys[column - 1];
    int run_end = column;
    // The run's extent matters only to an erase of blanks and to a repeat:
    // otherwise the cell is drawn on its own.
    const bool run_matters = (blank && profile_.background_erase) || repeats(cell.character);
    for (int next = column; next <= last_column && run_matters;) {
        // The stretch of alike cells from `next`, and the last changed cell in it.
        const int stretch_end =
            std::min<int>(frame_->alike_end[row_start + static_cast<std::size_t>(next - 1)], last_column);
        for (int back = stretch_end; back >= next && back > run_end; --back)
            if (dirty(row_start + static_cast<std::size_t>(back - 1))) {
                run_end = back;
                break;
            }
        // A cell a later pass draws may take this glyph meanwhile, when the run goes on after it.
        next = stretch_end + 1;
        while (next <= last_column && keys[next - 1] != key && later(row_start + static_cast<std::size_t>(next - 1)))
            ++next;
        if (next <= last_column && keys[next - 1] != key) break;
    }
    const int count = run_end - column + 1;
    Attribute attribute = attribute_for(cell);

    if (blank && profile_.background_erase) {
        // Blanks by erasing: EL to the end of the row (which on a wider
        // terminal would reach past column 80), or ECH.
        const bool to_row_end = run_end == SCREEN_COLUMNS && columns_ == SCREEN_COLUMNS;
        const int blank_length = glyph_length(' ');
        const int written =
            repeats(' ') && count > 2 ? blank_length + control::csi_cost(count - 1) : count * blank_length;
        // An erase leaves the cursor where it was: moving past the run costs
        // about a relative move (CSI C). Nothing is drawn after EL on its row.
        const int erase_cost = to_row_end ? control::csi_cost(1) : control::csi_cost(count) + control::csi_cost(1);
        if ((to_row_end || profile_.erase_characters) && erase_cost < written) {
            move_to(column, row, false, out);
            set_attribute(attribute, out);
            int erased_end = to_row_end ? SCREEN_COLUMNS : run_end;
            if (to_row_end)
                control::csi(1, control::ERASE_LINE, out);
            else
                control::csi(count, control::ERASE_CHARACTERS, out);
            for (int erased = column; erased <= erased_end; ++erased) {
                std::size_t erased_index = cell_index(erased, row);
                show(erased_index, Cell{' ', attribute});
                shown_.foreground_unknown[erased_index] = true;
            }
            return erased_end + 1;
        }
    }
    move_to(column, row, true, out);
    set_attribute(attribute, out);
    put_glyph(cell.character, out);
    int drawn_end = column;
    // A repeat that ends in column 79 leaves some terminals (libvterm 0.1)
    // believing the cursor is past the last column: the next glyph would
    // wrap. That one cell is written on its own instead.
    int repeat_end = run_end == SCREEN_COLUMNS - 1 && columns_ == SCREEN_COLUMNS ? run_end - 1 : run_end;
    if (repeats(cell.character) && repeat_end > column &&
        control::csi_cost(repeat_end - column) < (repeat_end - column) * glyph_length(cell.character)) {
        control::csi(repeat_end - column, control::REPEAT, out);
        drawn_end = repeat_end;
    }
    for (int drawn = column; drawn <= drawn_end; ++drawn) {
        std::size_t drawn_index = cell_index(drawn, row);
        show(drawn_index, Cell{cell.character, attribute});
        shown_.foreground_unknown[drawn_index] = false;
    }
    after_glyph(drawn_end, row);
    return drawn_end + 1;
}

namespace {

// The pass a changed cell is drawn in when a frame is drawn one colour at a
// time: its attribute, or for a blank only its background.
int colour_pass_of(const Cell& cell) {
    return shows_no_glyph(cell.character) ? 0x100 | background_of(cell.attribute) : int{cell.attribute};
}

constexpr int PASS_KEYS = 0x108;  // attributes, then the blanks of each background

}  // namespace

// The colour passes of a frame or row, in the order they are drawn.
// The pass of each key is kept in one table of the thread, each entry -1
// again once its passes are drawn: rows are drawn by colour many times a
// frame, and a table of every key made for each would cost more than the row.
struct Presenter::PassKeys {
    std::array<std::uint16_t, PASS_KEYS> keys;       // the first `size` are the passes' keys
    std::array<std::uint16_t, PASS_KEYS + 1> cells;  // while counted: cells[pass + 1], the pass's cells
    std::size_t size = 0;
    PassKeys() = default;
    PassKeys(const PassKeys&) = delete;
    PassKeys& operator=(const PassKeys&) = delete;
    ~PassKeys() {
        for (std::size_t pass = 0; pass < size; ++pass) pass_of_key()[keys[pass]] = -1;
    }
    static std::array<std::int16_t, PASS_KEYS>& pass_of_key() {
        static thread_local std::array<std::int16_t, PASS_KEYS> table = [] {
            std::array<std::int16_t, PASS_KEYS> made;
            made.fill(-1);
            return made;
        }();
        return table;
    }
    // The pass of `key`, a new last one if it has none yet.
    std::uint16_t add(int key) {
        std::int16_t& pass = pass_of_key()[static_cast<std::size_t>(key)];
        if (pass < 0) {
            pass = static_cast<std::int16_t>(size);
            keys[size++] = static_cast<std::uint16_t>(key);
            cells[size] = 0;
        }
        return static_cast<std::uint16_t>(pass);
    }
};

void Presenter::draw_by_colour(const Screen& screen, int first_row, int last_row, Output& out) {
    PassKeys keys;  // in the order the colours first appear
    draw_colour_passes(screen, first_row, last_row, keys, out);
}

void Presenter::draw_colour_passes(const Screen& screen, int first_row, int last_row, PassKeys& keys, Output& out) {
    // The changed cells, each one's pass, and the changed cells of each pass in order.
    std::array<std::uint16_t, SCREEN_CELLS> changed, cells_of_pass, pass_of;
    std::size_t changed_count = 0;
    std::array<std::uint16_t, PASS_KEYS + 1>& pass_start = keys.cells;
    pass_start[0] = 0;
    for (std::size_t pass = 0; pass < keys.size; ++pass) pass_start[pass + 1] = 0;
    // Only the dirty cells have a pass: those of the other cells are never read.
    for (int row = first_row; row <= last_row; ++row) {
        const std::size_t row_start = cell_index(1, row);
        for_each_column(dirty_cells(row), [&](int column) {
            const std::size_t index = row_start + static_cast<std::size_t>(column - 1);
            const std::uint16_t pass = keys.add(colour_pass_of(screen.cells[index]));
            pass_of[index] = pass;
            ++pass_start[pass + 1u];
            changed[changed_count++] = static_cast<std::uint16_t>(index);
        });
    }
    for (std::size_t pass = 0; pass < keys.size; ++pass)
        pass_start[pass + 1] = static_cast<std::uint16_t>(pass_start[pass + 1] + pass_start[pass]);
    std::array<std::uint16_t, PASS_KEYS> filled;
    std::copy_n(pass_start.begin(), keys.size, filled.begin());
    for (std::size_t at = 0; at < changed_count; ++at) cells_of_pass[filled[pass_of[changed[at]]]++] = changed[at];

    pass_of_ = pass_of.data();
    for (std::size_t pass = 0; pass < keys.size && !out.over(); ++pass) {
        current_pass_ = static_cast<int>(pass);
        std::size_t drawn_to = 0;  // the cells before it are drawn in this pass
        for (std::size_t at = pass_start[pass]; at < pass_start[pass + 1] && !out.over(); ++at) {
            const std::size_t index = cells_of_pass[at];
            if (index < drawn_to || !dirty(index)) continue;
            const int row = static_cast<int>(index) / SCREEN_COLUMNS + 1;
            const int column = static_cast<int>(index) % SCREEN_COLUMNS + 1;
            drawn_to = cell_index(1, row) + static_cast<std::size_t>(draw_run(screen, column, row, out) - 1);
        }
    }
    pass_of_ = nullptr;
    current_pass_ = -1;
}

void Presenter::draw_row(const Screen& screen, int row, bool by_colour, Output& out) {
    if (!by_colour) {
        // A run drawn leaves the cells after it as they were: the dirty cells
        // of the row found at its start are still those to draw.
        int next = 1;
        for_each_column(dirty_cells(row), [&](int column) {
            if (column >= next) next = draw_run(screen, column, row, out);
        });
        return;
    }
    // One pass per colour: the colours in effect first, then in the order they
    // appear. Blanks go with the first pass of their background.
    PassKeys keys;
    if (shown_.attribute_known) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            std::size_t index = cell_index(column, row);
            if (dirty(index) && screen.cells[index].attribute == shown_.attribute &&
                !shows_no_glyph(screen.cells[index].character)) {
                keys.add(shown_.attribute);
                break;
            }
        }
    }
    draw_colour_passes(screen, row, row, keys, out);
}

Presenter::RowState Presenter::save_row(int row) const {
    RowState state;
    const auto first = static_cast<std::ptrdiff_t>(cell_index(1, row));
    std::copy_n(shown_.cells.begin() + first, SCREEN_COLUMNS, state.cells.begin());
    std::copy_n(shown_.keys.begin() + first, SCREEN_COLUMNS, state.keys.begin());
    std::copy_n(shown_.foreground_unknown.begin() + first, SCREEN_COLUMNS, state.foreground_unknown.begin());
    state.cursor = shown_.cursor;
    state.attribute_known = shown_.attribute_known;
    state.attribute = shown_.attribute;
    return state;
}

void Presenter::restore_row(const RowState& state, int row) {
    const auto first = static_cast<std::ptrdiff_t>(cell_index(1, row));
    std::copy(state.cells.begin(), state.cells.end(), shown_.cells.begin() + first);
    std::copy(state.keys.begin(), state.keys.end(), shown_.keys.begin() + first);
    std::copy(state.foreground_unknown.begin(), state.foreground_unknown.end(),
              shown_.foreground_unknown.begin() + first);
    shown_.cursor = state.cursor;
    shown_.attribute_known = state.attribute_known;
    shown_.attribute = state.attribute;
}

void Presenter::draw_changes(const Screen& screen, Output& out) {
    // Each row left to right or one colour at a time, whichever is shorter.
    int rows_drawn = 0;
    for (int row = 1; row <= area_rows_ && !out.over(); ++row) {
        // A row whose changes have one colour gains nothing from passes: no pricing.
        const RowBits changed = dirty_cells(row);
        if ((changed.low | changed.high) == 0) continue;
        const std::size_t row_start = cell_index(1, row);
        int first_key = -1;
        bool several_colours = false;
        for (const auto& [word_bits, first_column] :
             {std::pair{changed.low, 0}, std::pair{changed.high, LOW_COLUMNS}}) {
            for (std::uint64_t word = word_bits; word != 0 && !several_colours; word &= word - 1) {
                const auto column = static_cast<std::size_t>(first_column + std::countr_zero(word));
                const int key = colour_pass_of(screen.cells[row_start + column]);
                if (first_key < 0) first_key = key;
                several_colours = key != first_key;
            }
        }
        const auto at = static_cast<std::size_t>(row);
        // Where the way was priced before (the frame's way that won), its
        // choices are taken again.
        if (decided_rows_ != nullptr) {
            draw_row(screen, row, several_colours && (*decided_rows_)[at] == 1, out);
            continue;
        }
        // A row priced before in this frame from the same state (another way
        // of drawing the frame that leaves the row and the cursor alike) ends
        // as it did. Only its price is kept: not where bytes are built.
        const RowState before = save_row(row);
        const bool crosses = crosses_margin(row);
        if (!out.builds() && row_memo_ != nullptr) {
            const RowMemo::Entry* known = nullptr;
            for (const RowMemo::Entry& entry : row_memo_->rows[at])
                if (entry.before == before && entry.crosses_margin == crosses) known = &entry;
            if (known != nullptr) {
                restore_row(known->after, row);
                row_ways_[at] = known->way;
                out.add(known->cost);
                continue;
            }
        }
        // Both ways priced from the same start, each built on its own where
        // the frame's bytes are built; the straight way wins a tie.
        static thread_local std::string straight_bytes, colour_bytes;
        straight_bytes.clear();
        colour_bytes.clear();
        Output straight(out.builds() ? &straight_bytes : nullptr);
        draw_row(screen, row, false, straight);
        bool colours_win = false;
        Output by_colour(out.builds() ? &colour_bytes : nullptr, straight.count() - 1);
        if (several_colours) {
            const RowState after_straight = save_row(row);
            restore_row(before, row);
            draw_row(screen, row, true, by_colour);
            colours_win = !by_colour.over();
            if (!colours_win) restore_row(after_straight, row);
        }
        const std::size_t cost = colours_win ? by_colour.count() : straight.count();
        // A piece ends before the row that would take it past its budget,
        // once it has drawn one.
        if (piece_budget_ > 0 && rows_drawn > 0 && out.count() + cost > piece_budget_) {
            restore_row(before, row);
            rows_left_ = true;
            break;
        }
        ++rows_drawn;
        row_ways_[at] = colours_win ? 1 : 0;
        if (out.builds())
            out.append(colours_win ? colour_bytes : straight_bytes);
        else
            out.add(cost);
        if (row_memo_ != nullptr) {
            // Room for a row of each way at once: a vector that grows moves every entry it holds.
            std::vector<RowMemo::Entry>& entries = row_memo_->rows[at];
            if (entries.empty()) entries.reserve(2 * FAMILIES_PRICED);
            entries.push_back({before, save_row(row), cost, row_ways_[at], crosses});
        }
    }
}

void Presenter::draw_bottom_right(const Screen& screen, Output& out) {
    // Writing the last cell of the screen scrolls terminals that wrap at once.
    // Write it one column early and push it into place with an insert.
    const Cell& last = screen.at(SCREEN_COLUMNS, area_rows_);
    const Cell& before = screen.at(SCREEN_COLUMNS - 1, area_rows_);
    move_to(SCREEN_COLUMNS - 1, area_rows_, true, out);
    set_attribute(last.attribute, out);
    put_glyph(last.character, out);
    control::csi(1, control::CURSOR_BACK, out);
    control::csi(1, control::INSERT_CHARACTER, out);
    set_attribute(before.attribute, out);
    put_glyph(before.character, out);
    std::size_t index = cell_index(SCREEN_COLUMNS, area_rows_);
    show(index, last);
    show(index - 1, before);
    shown_.foreground_unknown[index] = shown_.foreground_unknown[index - 1] = false;
    shown_.cursor = {SCREEN_COLUMNS, area_rows_};
}

Presenter::ClearColours Presenter::clear_colours(const Screen& screen, int rows) {
    // The background most blanks of the model have, in the colours of its most common cell.
    // uses[attribute]: the glyphs of each attribute; uses[256 + background]: the blanks of each background.
    std::array<int, 256 + 8> uses{};
    const auto shown_cells = static_cast<std::ptrdiff_t>(cell_index(1, rows + 1));
    for (const Cell& cell : std::span(screen.cells.begin(), screen.cells.begin() + shown_cells))
        ++uses[shows_no_glyph(cell.character) ? 256 + static_cast<std::size_t>(background_of(cell.attribute))
                                              : std::size_t{cell.attribute}];
    const int background = static_cast<int>(std::max_element(uses.begin() + 256, uses.end()) - (uses.begin() + 256));
    // The attributes of that background in their order: steady, then blinking, each by foreground.
    int attribute = -1, most = 0;
    for (int blink : {0, 0x80})
        for (int foreground = 0; foreground < 16; ++foreground) {
            const int candidate = blink | background << 4 | foreground;
            if (uses[static_cast<std::size_t>(candidate)] > most) {
                most = uses[static_cast<std::size_t>(candidate)];
                attribute = candidate;
            }
        }
    return {background, attribute};
}

Attribute Presenter::clear_attribute(const Screen& screen, bool known, Attribute current) const {
    // The model's part is found once a frame, where a way that clears is weighed: every such way asks it.
    if (frame_ != nullptr && !frame_->clear_colours_found) {
        frame_->clear_colours = clear_colours(screen, area_rows_);
        frame_->clear_colours_found = true;
    }
    const ClearColours colours = frame_ != nullptr ? frame_->clear_colours : clear_colours(screen, area_rows_);
    Attribute attribute = colours.attribute >= 0 ? static_cast<Attribute>(colours.attribute)
                          : known                ? current
                                                 : make_attribute(7, colours.background);
    return static_cast<Attribute>((attribute & 0x8F) | (colours.background << 4));
}

void Presenter::clear_area(const Screen& screen, Output& out) {
    const Attribute attribute = clear_attribute(screen, shown_.attribute_known, shown_.attribute);
    if (rows_ == area_rows_) {
        set_attribute(attribute, out);
        control::csi(2, control::ERASE_DISPLAY, out);
    } else {
        // From the top-left to the cursor: rows below the area stay as they are.
        move_to(SCREEN_COLUMNS, area_rows_, false, out);
        set_attribute(attribute, out);
        control::csi_given(1, control::ERASE_DISPLAY, out);
    }
    shown_.cells.fill(Cell{' ', attribute});
    shown_.keys.fill(look_key(Cell{' ', attribute}));
    shown_.foreground_unknown.fill(true);
}

int Presenter::clear_cost(const Screen& screen, bool entered) const {
    // Just after entering the alternate screen the cursor and the colours are unknown.
    const bool known = !entered && shown_.attribute_known;
    const Attribute attribute = clear_attribute(screen, known, shown_.attribute);
    const int colours = attribute_cost(attribute, known, shown_.attribute);
    if (rows_ == area_rows_) return colours + control::csi_cost(2);
    const int move =
        entered ? control::position_cost(SCREEN_COLUMNS, area_rows_) : move_cost(SCREEN_COLUMNS, area_rows_);
    return move + colours + control::csi_given_cost(1);
}

void Presenter::place_cursor(const Screen& screen, Output& out) {
    // Below the area shown (the model's row 25 on a terminal of 24 rows), the
    // cursor stands on the area's last row in its column: as near as the
    // terminal allows to where the program parked it, and no move reaches a
    // row the terminal lacks. The reader's place below its art, the corner
    // (80, 25), becomes the corner of what shows.
    const int row = std::min(screen.cursor_row, area_rows_);
    // A blank's foreground shows under the cursor (an underline or block in that colour).
    std::size_t index = cell_index(screen.cursor_column, row);
    const Cell& cell = screen.cells[index];
    bool corner = screen.cursor_column == SCREEN_COLUMNS && row == area_rows_;
    bool wrong = shows_no_glyph(cell.character) &&
                 (shown_.foreground_unknown[index] ||
                  foreground_of(shown_.cells[index].attribute) != foreground_of(cell.attribute));
    if (wrong && corner && needs_insert_trick()) {
        draw_bottom_right(screen, out);  // in the model's exact colours
    } else if (wrong) {
        move_to(screen.cursor_column, row, true, out);
        // Exact colours; blink, invisible on a blank, stays as it is.
        Attribute blink = shown_.attribute_known ? static_cast<Attribute>(shown_.attribute & 0x80) : Attribute{0};
        Attribute attribute = static_cast<Attribute>((cell.attribute & 0x7F) | blink);
        set_attribute(attribute, out);
        put_glyph(cell.character, out);
        show(index, Cell{cell.character, attribute});
        shown_.foreground_unknown[index] = false;
        after_glyph(screen.cursor_column, row);
    }
    move_to(screen.cursor_column, row, false, out);
}

}  // namespace console
