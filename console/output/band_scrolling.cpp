// Band scrolling: the bands of rows whose scroll seems to pay, what a
// scroll costs, and the scroll (a region, or deleted and inserted lines).
#include <vector>

#include "console/output/presenter_parts.hpp"

namespace console {

std::vector<Presenter::Band> Presenter::scroll_candidates(const FrameModel& model) const {
    // A band pays when the rows it moves need fewer bytes from their new
    // places than where they stand, more than the scroll and the rows it
    // brings in cost. Rows that moved with a few cells changed (the position
    // marker of an article, a bar) count too: those cells are drawn after.
    // Only the rows the terminal shows move: a band never reaches below them.
    constexpr int MOST_ROWS = SCREEN_ROWS;
    const int rows = area_rows_;
    const bool erase = profile_.background_erase;
    // cost[row][source]: drawing the model's row over what the terminal's row
    // `source` shows, found when first asked (-1 until then).
    std::array<std::array<int, MOST_ROWS + 1>, MOST_ROWS + 1> cost;
    for (auto& costs : cost) costs.fill(-1);
    std::array<int, MOST_ROWS + 1> incoming{};
    const bool blank_known = incoming_rows_known();
    // A row that comes in blank in the colours in effect, or unknown.
    std::array<std::uint16_t, SCREEN_COLUMNS> incoming_keys;
    incoming_keys.fill(blank_known ? look_key(Cell{' ', shown_.attribute}) : UNKNOWN_KEY);
    auto cost_over = [&](int row, int source) {
        int& known = cost[static_cast<std::size_t>(row)][static_cast<std::size_t>(source)];
        if (known < 0) {
            const WantedRow line = model.row(row);
            known = row_cost(line, row_changes(line.keys, &shown_.keys[cell_index(1, source)], line.lengths), erase);
        }
        return known;
    };
    // The frame's rows as they are, which the frame's estimate adds up too.
    std::array<int, MOST_ROWS + 1> unmoved{};
    int unchanged = 0, rows_changed = 0;
    for (int row = 1; row <= rows; ++row) {
        const WantedRow line = model.row(row);
        unmoved[static_cast<std::size_t>(row)] = cost_over(row, row);
        unchanged += unmoved[static_cast<std::size_t>(row)];
        rows_changed += unmoved[static_cast<std::size_t>(row)] > 0 ? 1 : 0;
        incoming[static_cast<std::size_t>(row)] =
            row_cost(line, row_changes(line.keys, incoming_keys.data(), line.lengths), erase);
    }
    // Where most rows differ (a page, a scroll), every shift is searched:
    // every pair of rows is compared, in one go.
    const bool few_rows_changed = rows_changed * 4 <= rows;
    if (!few_rows_changed)
        for (int row = 1; row <= rows; ++row) {
            const WantedRow line = model.row(row);
            for (int source = 1; source <= rows; ++source)
                cost[static_cast<std::size_t>(row)][static_cast<std::size_t>(source)] =
                    row_cost(line, row_changes(line.keys, &shown_.keys[cell_index(1, source)], line.lengths), erase);
        }
    std::vector<Band> scored;
    for (int shift = -(rows - 1); shift <= rows - 1; ++shift) {
        if (shift == 0) continue;
        // Only a row that differs saves anything in a band, moved or brought
        // in blank; a row that does not costs its moved or blank self. Where
        // what those rows could save at most is no band's share of the frame
        // (see BAND_SHARE_DIVISOR), no band of this shift is weighed: its
        // rows are not compared.
        int most_saved = few_rows_changed ? 0 : unchanged;
        for (int row = 1; row <= rows && few_rows_changed; ++row) {
            const auto at = static_cast<std::size_t>(row);
            if (unmoved[at] == 0) continue;
            const int source = row + shift;
            const int moved = source >= 1 && source <= rows ? unmoved[at] - cost_over(row, source) : 0;
            most_saved += std::max({0, moved, unmoved[at] - incoming[at]});
        }
        if (most_saved <= 0 || most_saved * BAND_SHARE_DIVISOR < unchanged) continue;
        // moved_gain[row]: what drawing the model's row over the row that moves there saves.
        std::array<int, MOST_ROWS + 2> moved_prefix{}, incoming_prefix{};
        for (int row = 1; row <= rows; ++row) {
            const auto at = static_cast<std::size_t>(row);
            const int source = row + shift;
            const int moved = source >= 1 && source <= rows ? unmoved[at] - cost_over(row, source) : 0;
            moved_prefix[at + 1] = moved_prefix[at] + moved;
            incoming_prefix[at + 1] = incoming_prefix[at] + (unmoved[at] - incoming[at]);
        }
        auto sum = [](const auto& prefix, int first, int last) {
            return prefix[static_cast<std::size_t>(last + 1)] - prefix[static_cast<std::size_t>(first)];
        };
        const int distance = shift > 0 ? shift : -shift;
        // Rows scrolled up out of a band at the top row would go to the
        // terminal's scrollback (xterm keeps them): a band moving up starts below.
        const int first_top = shift > 0 ? 2 : 1;
        if (first_top + distance > rows) continue;
        // Up: top..bottom-shift take the rows below, the last rows come in blank.
        // Down: top+distance..bottom take the rows above, the first rows come in blank.
        auto gain_of = [&](int top, int bottom) {
            return shift > 0
                       ? sum(moved_prefix, top, bottom - distance) + sum(incoming_prefix, bottom - distance + 1, bottom)
                       : sum(moved_prefix, top + distance, bottom) + sum(incoming_prefix, top, top + distance - 1);
        };
        // What a band saves is a part that follows its bottom row and a part
        // that follows its top row, and so is what its scroll costs: for each
        // top the best bottom is the one whose own part is largest, the first
        // of equals, found for every top at once from the bottom up.
        std::array<int, MOST_ROWS + 1> bottom_part{};
        std::array<int, MOST_ROWS + 2> best_bottom{};
        for (int bottom = first_top + distance; bottom <= rows; ++bottom)
            bottom_part[static_cast<std::size_t>(bottom)] =
                gain_of(first_top, bottom) - band_cost(Band{first_top, bottom, shift});
        best_bottom[static_cast<std::size_t>(rows)] = rows;
        for (int bottom = rows - 1; bottom >= first_top + distance; --bottom) {
            const int later = best_bottom[static_cast<std::size_t>(bottom + 1)];
            best_bottom[static_cast<std::size_t>(bottom)] =
                bottom_part[static_cast<std::size_t>(bottom)] >= bottom_part[static_cast<std::size_t>(later)] ? bottom
                                                                                                              : later;
        }
        Band best;
        for (int top = first_top; top + distance <= rows; ++top) {
            const int bottom = best_bottom[static_cast<std::size_t>(top + distance)];
            const int gain = gain_of(top, bottom);
            if (gain <= best.gain) continue;
            Band band{top, bottom, shift};
            band.gain = gain - band_cost(band);
            if (band.gain > best.gain) best = band;
        }
        // The band of the region the terminal keeps costs no DECSTBM, which
        // the search by parts above does not see: it is weighed on its own.
        if (const Region& kept = shown_.region;
            kept.set() && kept.top >= first_top && kept.top + distance <= kept.bottom && kept.bottom <= rows) {
            Band band{kept.top, kept.bottom, shift};
            band.gain = gain_of(kept.top, kept.bottom) - band_cost(band);
            if (band.gain > best.gain) best = band;
        }
        if (best.gain > 0) scored.push_back(best);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Band& a, const Band& b) { return a.gain > b.gain; });
    return scored;
}

void Presenter::scroll_band(const Band& band, Output& out) {
    const int top = band.top, bottom = band.bottom, shift = band.shift;
    // The rows scroll (or are deleted and inserted) across the terminal's whole
    // width, and the rows that come in are blank in the current colours: on a
    // wider terminal, in its own colours, so that nothing shows beyond column 80.
    // Past column 80 every row stays blank in those colours: the first frame
    // clears the whole terminal in them and nothing is ever written there.
    if (columns_ > SCREEN_COLUMNS) {
        sgr_reset(out);
        shown_.attribute_known = false;
    }
    if (moves_bands_by_lines()) {
        line_moves(band, out);
        shown_.cursor = {1, shift > 0 ? bottom - shift + 1 : top};
    } else {
        // The band's region, unless the terminal has it already from a frame before.
        const Region band_region{top, bottom};
        if (shown_.region != band_region) {
            control::region(top, bottom, out);  // the cursor goes home
            shown_.region = band_region;
            shown_.cursor = {1, 1};
        }
        if (profile_.counted_scrolls) {
            // One control, wherever the cursor is; it stays there (a pending
            // wrap may be kept or not: the cursor is taken as unknown then).
            if (shift > 0)
                control::csi(shift, control::SCROLL_UP, out);
            else
                control::csi(-shift, control::SCROLL_DOWN, out);
            if (wrap_pending()) shown_.cursor = {};
        } else if (shift > 0) {
            // Line feeds at the band's bottom row move its content up.
            control::position(1, bottom, out);
            control::bytes(shift, control::LINE_FEED, out);
            shown_.cursor = {1, bottom};
        } else {
            // Reverse index at the band's top row moves its content down.
            control::position(1, top, out);
            for (int count = 0; count < -shift; ++count) out.append(control::REVERSE_INDEX);
            shown_.cursor = {1, top};
        }
        if (!keeps_region()) whole_screen_region(out);
    }

    auto row_begin = [](auto& cells, int row) { return cells.begin() + (row - 1) * SCREEN_COLUMNS; };
    auto shift_rows = [&](auto& cells) {
        if (shift > 0)
            std::copy(row_begin(cells, top + shift), row_begin(cells, bottom + 1), row_begin(cells, top));
        else
            std::copy_backward(row_begin(cells, top), row_begin(cells, bottom + shift + 1),
                               row_begin(cells, bottom + 1));
    };
    shift_rows(shown_.cells);
    shift_rows(shown_.keys);
    shift_rows(shown_.foreground_unknown);
    // The rows that come in: blank in the current background where the
    // terminal erases in it and the colours in effect are known, unknown otherwise.
    const int first_new = shift > 0 ? bottom - shift + 1 : top;
    const int after_new = shift > 0 ? bottom + 1 : top - shift;
    const bool blank_known = incoming_rows_known();
    const Cell blank{' ', shown_.attribute};
    std::fill(row_begin(shown_.keys, first_new), row_begin(shown_.keys, after_new),
              blank_known ? look_key(blank) : UNKNOWN_KEY);
    std::fill(row_begin(shown_.foreground_unknown, first_new), row_begin(shown_.foreground_unknown, after_new), true);
    if (blank_known) std::fill(row_begin(shown_.cells, first_new), row_begin(shown_.cells, after_new), blank);
}

bool Presenter::can_move_bands() const {
    return profile_.scroll_regions || profile_.insert_delete_lines != TerminalProfile::InsertDeleteLines::none;
}

bool Presenter::moves_bands_by_lines() const {
    return !profile_.scroll_regions && profile_.insert_delete_lines != TerminalProfile::InsertDeleteLines::none;
}

void Presenter::line_moves(const Band& band, Output& out) const {
    // Deleting rows at one edge of the band and inserting as many at the other
    // moves its content. The rows below the band go up with the delete and back
    // down with the insert, so they stay where they are (on a taller terminal
    // too), and the blank rows the delete brings in at the terminal's bottom are
    // the ones the insert pushes out. A band moving up starts below the top row
    // (see scroll_candidates), so no row is deleted from the top of the terminal.
    const int distance = band.shift > 0 ? band.shift : -band.shift;
    const int delete_row = band.shift > 0 ? band.top : band.bottom - distance + 1;
    const int insert_row = band.shift > 0 ? band.bottom - distance + 1 : band.top;
    const bool counted = profile_.insert_delete_lines == TerminalProfile::InsertDeleteLines::counted;
    auto lines = [&](char final_byte) {
        if (counted)
            control::csi(distance, final_byte, out);
        else
            for (int count = 0; count < distance; ++count) control::csi(1, final_byte, out);
    };
    // Both at column 1, where terminals that home the cursor's column on IL and DL leave it.
    control::position(1, delete_row, out);
    lines(control::DELETE_LINE);
    control::position(1, insert_row, out);
    lines(control::INSERT_LINE);
}

int Presenter::band_cost(const Band& band) const {
    const int distance = band.shift > 0 ? band.shift : -band.shift;
    const int reset = columns_ > SCREEN_COLUMNS ? control::cost(control::RESET_RENDITION) : 0;
    if (moves_bands_by_lines()) {
        const int delete_row = band.shift > 0 ? band.top : band.bottom - distance + 1;
        const int insert_row = band.shift > 0 ? band.bottom - distance + 1 : band.top;
        const int lines = profile_.insert_delete_lines == TerminalProfile::InsertDeleteLines::counted
                              ? control::csi_cost(distance)
                              : distance * control::csi_cost(1);
        return reset + control::position_cost(1, delete_row) + control::position_cost(1, insert_row) + 2 * lines;
    }
    const int scroll = profile_.counted_scrolls ? control::csi_cost(distance)
                       : band.shift > 0
                           ? control::position_cost(1, band.bottom) + control::bytes_cost(distance)
                           : control::position_cost(1, band.top) + distance * control::cost(control::REVERSE_INDEX);
    const int region = shown_.region == Region{band.top, band.bottom} ? 0 : control::region_cost(band.top, band.bottom);
    return reset + region + scroll + (keeps_region() ? 0 : control::WHOLE_REGION_COST);
}

bool Presenter::incoming_rows_known() const { return profile_.background_erase && shown_.attribute_known; }

bool Presenter::keeps_region() const { return profile_.scroll_regions && profile_.late_wrap; }

void Presenter::whole_screen_region(Output& out) {
    if (!shown_.region.set()) return;
    control::whole_region(out);  // the cursor goes home
    shown_.region = {};
    shown_.cursor = {1, 1};
}

void Presenter::whole_screen_region_in_place(Output& out) {
    const Position cursor = shown_.cursor;
    whole_screen_region(out);
    if (cursor.column >= 1 && cursor != shown_.cursor) {
        // After a glyph in the last column: that column (the wrap no longer pending).
        const Position back{std::min(cursor.column, columns_), cursor.row};
        control::position(back.column, back.row, out);
        shown_.cursor = back;
    }
}

int Presenter::whole_screen_region_cost() const { return shown_.region.set() ? control::WHOLE_REGION_COST : 0; }

bool Presenter::crosses_margin(int row) const {
    const Region& region = shown_.region;
    if (!region.set()) return false;
    const int from = shown_.cursor.row;
    // Down, a move stops at the bottom margin from any row above it (a line
    // feed there scrolls the region); up, at the top margin from any row below it.
    return row > from ? from <= region.bottom && row > region.bottom : from >= region.top && row < region.top;
}

}  // namespace console
