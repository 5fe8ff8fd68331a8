// Cursor motion: every way to the target priced from the control lengths,
// the cheapest written.
#include "console/output/presenter_parts.hpp"

namespace console {

bool Presenter::wrap_pending() const {
    return shown_.cursor.column == SCREEN_COLUMNS + 1 && columns_ == SCREEN_COLUMNS;
}

// A move along one row, priced: which control, its count, and its bytes.
struct Presenter::Horizontal {
    enum class Kind { none, carriage_return, forward, return_forward, back, back_forward, backspaces, column, rewrite };
    Kind kind = Kind::none;
    int count = 0;
    int cost = 0;
};

// A move of the cursor, priced: a position (CUP), or a carriage return, a
// vertical move and a horizontal one. A rewrite writes the unchanged cells
// from `rewrite_from` to the target again in the colours in effect.
struct Presenter::Move {
    enum class Vertical { none, line_feeds, down, up, row };
    bool absolute = true;
    bool carriage_return = false;
    Vertical vertical = Vertical::none;
    int vertical_count = 0;
    Horizontal horizontal;
    int rewrite_from = 0;
    int cost = INT_MAX;
};

// The cheapest control along one row, the first of equals in the order
// below; a function of the columns alone, kept in a table made once.
Presenter::Horizontal Presenter::horizontal_control(int from_column, int to_column, bool pending,
                                                    bool line_and_column) {
    using Kind = Horizontal::Kind;
    if (from_column == to_column && !pending) return {};
    Horizontal best;
    best.cost = INT_MAX;
    auto consider = [&](Kind kind, int count, int cost) {
        if (cost < best.cost) best = {kind, count, cost};
    };
    const int from = pending ? SCREEN_COLUMNS : from_column;
    if (to_column == 1) consider(Kind::carriage_return, 0, control::bytes_cost());
    if (to_column > from) consider(Kind::forward, to_column - from, control::csi_cost(to_column - from));
    if (to_column > 1)
        consider(Kind::return_forward, to_column - 1, control::bytes_cost() + control::csi_cost(to_column - 1));
    // With the wrap pending a move back is not sure: xterm counts it from the
    // last column, tmux from one past it. Only a return, a column (CHA) or a
    // position lands alike there, and the pair back and forward, which both
    // bring to the last column.
    if (to_column < from && !pending) consider(Kind::back, from - to_column, control::csi_cost(from - to_column));
    if (to_column == from && pending) consider(Kind::back_forward, 0, control::csi_cost(1) + control::csi_cost(1));
    if (to_column < from && !pending && from - to_column <= 3)
        consider(Kind::backspaces, from - to_column, control::bytes_cost(from - to_column));
    if (line_and_column) consider(Kind::column, to_column, control::csi_cost(to_column));
    return best;
}

// The cheapest way along one row from `from_column` to `to_column`. A rewrite
// is taken only where it is shorter by more than a byte: a tie goes to a control.
Presenter::Horizontal Presenter::horizontal_move(int from_column, int to_column, int row, bool pending) const {
    using Kind = Horizontal::Kind;
    // Every move is priced many times a frame: the controls' part comes from
    // a table of every pair of columns, one for each answer to whether the
    // terminal moves to a column and whether the wrap is pending. Two bytes an
    // entry, the kind and the price: the count follows from the kind.
    struct Entry {
        std::uint8_t kind, cost;
    };
    using Table = std::array<std::array<Entry, SCREEN_COLUMNS + 1>, SCREEN_COLUMNS + 2>;
    static const std::array<Table, 4> tables = [] {
        std::array<Table, 4> made{};
        for (std::size_t variant = 0; variant < 4; ++variant)
            for (int from = 1; from <= SCREEN_COLUMNS + 1; ++from)
                for (int to = 1; to <= SCREEN_COLUMNS; ++to) {
                    const Horizontal best = horizontal_control(from, to, (variant & 1) != 0, (variant & 2) != 0);
                    made[variant][static_cast<std::size_t>(from)][static_cast<std::size_t>(to)] = {
                        static_cast<std::uint8_t>(best.kind), static_cast<std::uint8_t>(best.cost)};
                }
        return made;
    }();
    const std::size_t variant = (pending ? 1u : 0u) | (profile_.line_and_column ? 2u : 0u);
    const Entry entry = tables[variant][static_cast<std::size_t>(from_column)][static_cast<std::size_t>(to_column)];
    const auto kind = static_cast<Kind>(entry.kind);
    if (kind == Kind::none) return {};
    const int from = pending ? SCREEN_COLUMNS : from_column;
    int count = 0;
    switch (kind) {
    case Kind::forward: count = to_column - from; break;
    case Kind::return_forward: count = to_column - 1; break;
    case Kind::back:
    case Kind::backspaces: count = from - to_column; break;
    case Kind::column: count = to_column; break;
    default: break;
    }
    Horizontal best{kind, count, entry.cost};
    // Writing the unchanged cells in between again, in the colours in effect:
    // each costs a byte at least, so that only a gap of a cell or two can pay.
    // It is ranked a byte above its price: a tie goes to a control.
    constexpr int REWRITE_RANK = 1;
    const int best_rank = best.cost;
    if (!pending && shown_.attribute_known && to_column > from_column && from_column <= SCREEN_COLUMNS &&
        to_column - from_column <= 8 && control::bytes_cost(to_column - from_column) + REWRITE_RANK < best_rank) {
        int cost = 0;
        for (int between = from_column; between < to_column; ++between) {
            if (cost + REWRITE_RANK >= best_rank) return best;
            std::size_t index = cell_index(between, row);
            // A cell a later pass draws may show anything meanwhile: a blank is shortest.
            if (later(index)) {
                cost += glyph_length(' ');
                continue;
            }
            const Cell& shown = shown_.cells[index];
            if (shown_.keys[index] == UNKNOWN_KEY || !looks_same(shown, Cell{shown.character, shown_.attribute}))
                return best;
            cost += glyph_length(shown.character);
        }
        if (cost + REWRITE_RANK < best_rank) best = {Kind::rewrite, 0, cost};
    }
    return best;
}

Presenter::Move Presenter::cheapest_move(int column, int row) const {
    using Vertical = Move::Vertical;
    Move best;
    best.cost = control::position_cost(column, row);
    if (shown_.cursor.column == 0) return best;
    const bool pending = wrap_pending();
    const int rows = row - shown_.cursor.row;
    if (rows == 0 && !pending && column > shown_.cursor.column) {
        // Rightwards along the row, as most moves of a frame go: a carriage
        // return first never pays. Each control after it is matched or beaten
        // by one from the cursor (a return and a forward move is one of those),
        // and a rewrite from column 1 writes the cells a rewrite from the cursor does, and more.
        const Horizontal along = horizontal_move(shown_.cursor.column, column, row, false);
        if (along.cost < best.cost) best = {false, false, Vertical::none, 0, along, shown_.cursor.column, along.cost};
        return best;
    }
    // A relative move across a margin of the scroll region set stops there
    // (or scrolls the region): only an absolute one (VPA, CUP) gets across.
    const bool relative_rows = !crosses_margin(row);
    for (bool carriage_return : {false, true}) {
        const int from_column = carriage_return ? 1 : shown_.cursor.column;
        const bool still_pending = pending && !carriage_return;
        // With the wrap pending no vertical move is sure: the next control may wrap first.
        if (rows != 0 && still_pending) continue;
        // After the vertical move (and the carriage return) the cells from
        // `from_column` of the target row may be written again.
        const Horizontal horizontal = horizontal_move(from_column, column, row, still_pending && rows == 0);
        auto consider = [&](Vertical vertical, int count, int vertical_cost) {
            Horizontal along = horizontal;
            if (!carriage_return && vertical != Vertical::none && from_column == column) along = {};
            const int cost = (carriage_return ? control::bytes_cost() : 0) + vertical_cost + along.cost;
            if (cost < best.cost) best = {false, carriage_return, vertical, count, along, from_column, cost};
        };
        if (rows == 0) {
            consider(Vertical::none, 0, 0);
        } else {
            if (rows > 0 && relative_rows) {
                // Where a line feed may return the cursor to column 1 too (a
                // driver or a BBS turns LF into CR LF), line feeds go only
                // where the cursor stands in column 1 already.
                if ((line_feed_keeps_column_ && profile_.line_feed_keeps_column) || from_column == 1)
                    consider(Vertical::line_feeds, rows, control::bytes_cost(rows));
                consider(Vertical::down, rows, control::csi_cost(rows));
            } else if (rows < 0 && relative_rows) {
                consider(Vertical::up, -rows, control::csi_cost(-rows));
            }
            if (profile_.line_and_column) consider(Vertical::row, row, control::csi_cost(row));
        }
    }
    return best;
}

int Presenter::move_cost(int column, int row) const {
    return shown_.cursor.column == column && shown_.cursor.row == row ? 0 : cheapest_move(column, row).cost;
}

void Presenter::move_to(int column, int row, bool glyph_follows, Output& out) {
    if (shown_.cursor.column == column && shown_.cursor.row == row) return;
    // A glyph after the last column of a late-wrap terminal lands at the start
    // of the next row (from the bottom row of a scroll region set, it would scroll it).
    if (wrap_pending() && glyph_follows && column == 1 && row == shown_.cursor.row + 1 && profile_.late_wrap &&
        !crosses_margin(row)) {
        shown_.cursor = {column, row};
        return;
    }
    const Move move = cheapest_move(column, row);
    using Kind = Horizontal::Kind;
    using Vertical = Move::Vertical;
    if (move.absolute) {
        control::position(column, row, out);
        shown_.cursor = {column, row};
        return;
    }
    if (move.carriage_return) control::bytes(1, control::CARRIAGE_RETURN, out);
    switch (move.vertical) {
    case Vertical::none: break;
    case Vertical::line_feeds: control::bytes(move.vertical_count, control::LINE_FEED, out); break;
    case Vertical::down: control::csi(move.vertical_count, control::CURSOR_DOWN, out); break;
    case Vertical::up: control::csi(move.vertical_count, control::CURSOR_UP, out); break;
    case Vertical::row: control::csi(move.vertical_count, control::ROW, out); break;
    }
    const Horizontal& horizontal = move.horizontal;
    switch (horizontal.kind) {
    case Kind::none: break;
    case Kind::carriage_return: control::bytes(1, control::CARRIAGE_RETURN, out); break;
    case Kind::forward: control::csi(horizontal.count, control::CURSOR_FORWARD, out); break;
    case Kind::return_forward:
        control::bytes(1, control::CARRIAGE_RETURN, out);
        control::csi(horizontal.count, control::CURSOR_FORWARD, out);
        break;
    case Kind::back: control::csi(horizontal.count, control::CURSOR_BACK, out); break;
    case Kind::back_forward:
        control::csi(1, control::CURSOR_BACK, out);
        control::csi(1, control::CURSOR_FORWARD, out);
        break;
    case Kind::backspaces: control::bytes(horizontal.count, control::BACKSPACE, out); break;
    case Kind::column: control::csi(horizontal.count, control::COLUMN, out); break;
    case Kind::rewrite:
        // The unchanged cells between are written again in the colours in effect.
        for (int between = move.rewrite_from; between < column; ++between) {
            std::size_t index = cell_index(between, row);
            const bool drawn_later = later(index);
            put_glyph(drawn_later ? std::uint8_t{' '} : shown_.cells[index].character, out);
            show(index, Cell{drawn_later ? std::uint8_t{' '} : shown_.cells[index].character, shown_.attribute});
            shown_.foreground_unknown[index] = false;
        }
        break;
    }
    shown_.cursor = {column, row};
}

void Presenter::after_glyph(int column, int row) {
    // After the last column the cursor waits there (late wrap), stands in column
    // 81 (a wider terminal), or either has wrapped or not: unknown.
    if (column < SCREEN_COLUMNS)
        shown_.cursor = {column + 1, row};
    else if (profile_.late_wrap || columns_ > SCREEN_COLUMNS)
        shown_.cursor = {SCREEN_COLUMNS + 1, row};
    else
        shown_.cursor = {};
}

}  // namespace console
