#include "console/output/presenter.hpp"

#include <optional>
#include <string>
#include <vector>

#include "console/output/presenter_parts.hpp"

namespace console {

namespace {

// A frame goes on the alternate screen at up to this fraction (1/N) more bytes
// than the best way on the screen that shows; it is tried only where that way
// costs at least ENTERING_WORTH_TRYING bytes.
constexpr std::size_t ENTERING_WORTH_TRYING = 512;
constexpr std::size_t ENTERING_ALLOWANCE_DIVISOR = 16;

// A band is priced only where its scroll seems to save at least this
// fraction (1/N) of the bytes the frame would cost without it: such a band
// seldom wins, and saves little where it does.
constexpr int BAND_SHARE_DIVISOR = 16;

// The few bands whose scroll seems to pay most are each priced in full.
constexpr std::size_t BANDS_TRIED = 2;
// The ways of a frame, each drawn straight and one colour at a time: as it
// is, after a band's scroll, after a clear, back on the normal screen.
constexpr std::size_t FAMILIES = BANDS_TRIED + 3;

// The estimates of the ways of a frame price the same cells against what
// the terminal would show, and err alike: a way estimated at more than this
// fraction (1/N) above the first way priced (the best estimate), and a few
// bytes more, seldom wins, and by little where it does. It is not priced.
constexpr int ESTIMATE_MARGIN_DIVISOR = 5;
constexpr int ESTIMATE_MARGIN_BYTES = 32;

// Drawing the whole frame one colour at a time saves colour changes and
// costs cursor moves: it is priced only where colour changes make at least
// this fraction (1/N) of the bytes of the same way drawn straight, or where
// that way was given up before it was priced whole.
constexpr std::size_t COLOUR_SHARE_DIVISOR = 30;

}  // namespace

Presenter::Presenter(TerminalProfile profile) : profile_(profile), glyphs_(&glyph_table(profile.charset)) {}

void Presenter::set_terminal_size(int columns, int rows) {
    if (columns == columns_ && rows == rows_) return;
    columns_ = columns;
    rows_ = rows;
    invalidate();
}

void Presenter::invalidate() {
    known_ = false;
    normal_.reset();
}

void Presenter::set_repeat(TerminalProfile::Repeat repeat) {
    if (repeat < profile_.repeat) known_ = false;
    profile_.repeat = repeat;
}

// A way of drawing a frame: what is done first, then the rows straight (each
// row left to right or by colour, whichever is shorter) or the whole frame
// one colour at a time.
struct Presenter::Way {
    enum class Preparation { none, band, clear, leave, enter, enter_and_clear };
    Preparation preparation = Preparation::none;
    Band band{};
    bool by_colour = false;
};

void Presenter::draw_frame(const Way& way, Screen& screen, Output& out, const RowWays* decided_rows) {
    using Preparation = Way::Preparation;
    switch (way.preparation) {
    case Preparation::none: break;
    case Preparation::band: scroll_band(way.band, out); break;
    case Preparation::clear: clear_area(screen, out); break;
    case Preparation::leave: leave_alternate_screen(out); break;
    case Preparation::enter: enter_alternate_screen(out); break;
    case Preparation::enter_and_clear:
        enter_alternate_screen(out);
        clear_area(screen, out);
        break;
    }
    if (way.by_colour) {
        draw_by_colour(screen, 1, SCREEN_ROWS, out);
    } else {
        decided_rows_ = decided_rows;
        draw_changes(screen, out);
        decided_rows_ = nullptr;
    }
    if (out.over()) return;
    // A burst of bells sounds as a few, not as a flood.
    out.repeat(static_cast<std::size_t>(std::min(screen.bells_pending, 3)), '\a');
    place_cursor(screen, out);
}

void Presenter::present(Screen& screen, std::string& out) {
    Output output(&out);
    // The alternate screen no longer to be used: back to the normal one first.
    if (!profile_.alternate_screen) leave_alternate_screen(output);
    bool was_known = known_;
    if (!known_) {
        // What the terminal shows is unknown: clear all of it in its own colours,
        // or, on a terminal of the art's size, in the art's: one full erase,
        // not two (a terminal may copy its screen into its scrollback at each).
        leave_alternate_screen(output);
        attribute_known_ = false;
        cursor_ = {1, 1};
        shown_keys_.fill(UNKNOWN_KEY);
        foreground_unknown_.fill(true);
        if (can_clear_area() && rows_ == SCREEN_ROWS) {
            output.append(control::RESET_HOME);
            clear_area(screen, output);
        } else {
            output.append(control::RESET_CLEAR);
        }
        known_ = true;
    }
    // Each way that may pay is priced, and only the cheapest is drawn: the
    // cheapest on the screen that shows (or back on the normal one), or the
    // cheapest that goes on the alternate screen. The ways are priced in the
    // order of an estimate from the rows' keys, so that the best is usually
    // found first, and a way is given up once it costs more than the best so
    // far. A tie goes to the way of the fixed order (`order`) that comes first.
    struct Candidate {
        Way way;
        int estimate = 0;
        int order = 0;
        int family = 0;  // the same for a way drawn straight and its twin drawn one colour at a time
    };
    struct Priced {
        Way way;
        std::size_t cost = SIZE_MAX;
        int order = INT_MAX;
        RowWays rows{};  // how each row was drawn
        // The first way priced of a group is built as well (it is the one
        // that wins most often): where it wins, its bytes and what it leaves
        // are taken as they are, instead of being drawn again.
        std::optional<Presenter> drawn;
        std::string bytes;
    };
    auto price_in_turn = [&](std::vector<Candidate>& candidates, Priced& best, std::size_t limit) {
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.estimate != b.estimate ? a.estimate < b.estimate : a.order < b.order;
        });
        // The families whose straight way was priced whole and sent few colour changes.
        std::array<bool, FAMILIES> few_colour_changes{};
        const int first_estimate = candidates.empty() ? 0 : candidates.front().estimate;
        const int most_estimated =
            first_estimate + std::max(first_estimate, 0) / ESTIMATE_MARGIN_DIVISOR + ESTIMATE_MARGIN_BYTES;
        for (const Candidate& candidate : candidates) {
            std::size_t most = limit;
            if (best.cost != SIZE_MAX) {
                if (best.cost == 0 && candidate.order > best.order) continue;
                if (candidate.estimate > most_estimated) continue;
                if (candidate.way.by_colour && few_colour_changes[static_cast<std::size_t>(candidate.family)]) continue;
                most = std::min(most, candidate.order < best.order ? best.cost : best.cost - 1);
            }
            Presenter trial = *this;
            trial.colour_bytes_ = 0;
            const bool first = best.cost == SIZE_MAX;
            std::string bytes;
            Output count(first ? &bytes : nullptr, most);
            trial.draw_frame(candidate.way, screen, count);
            if (!candidate.way.by_colour)
                few_colour_changes[static_cast<std::size_t>(candidate.family)] =
                    !count.over() && trial.colour_bytes_ * COLOUR_SHARE_DIVISOR < count.count();
            if (count.over()) continue;
            best = {candidate.way, count.count(), candidate.order, trial.row_ways_, std::nullopt, {}};
            if (first) {
                best.drawn = std::move(trial);
                best.bytes = std::move(bytes);
            }
        }
    };
    using Preparation = Way::Preparation;
    FrameModel model;
    describe_frame(screen, model);
    frame_ = &model;
    RowMemo rows_priced;
    row_memo_ = &rows_priced;
    // A small change (a light bar moving) is drawn the plain way: the other ways pay on whole pages.
    const int changed = model.changed;
    std::vector<Band> bands;
    if (was_known && can_move_bands() && changed > 0) bands = scroll_candidates(model);
    if (bands.size() > BANDS_TRIED) bands.resize(BANDS_TRIED);
    const int unchanged = estimate(model, shown_keys_.data());
    std::vector<Candidate> candidates;
    const bool clears = can_clear_area() && changed > SCREEN_COLUMNS;
    const int cleared = clears || (profile_.alternate_screen && can_clear_area())
                            ? estimate(model, look_key(Cell{' ', clear_attribute(screen)})) + 8
                            : 0;
    const bool leaves = was_known && on_alternate_ && normal_;
    int left = 0;
    if (leaves) left = estimate(model, normal_->keys.data()) + static_cast<int>(control::LEAVE_ALTERNATE.size());
    int order = 0;
    for (bool by_colour : {false, true}) {
        if (by_colour && changed <= SCREEN_COLUMNS) break;
        // The whole frame one colour at a time seldom wins: priced after the others.
        const int later_pricing = by_colour ? 1 : 0;
        int family = 0;
        candidates.push_back({{Preparation::none, {}, by_colour}, unchanged + later_pricing, order++, family++});
        for (const Band& band : bands) {
            if (band.gain * BAND_SHARE_DIVISOR >= unchanged)
                candidates.push_back(
                    {{Preparation::band, band, by_colour}, unchanged - band.gain + later_pricing, order, family});
            ++order;
            ++family;
        }
        if (clears)
            candidates.push_back({{Preparation::clear, {}, by_colour}, cleared + later_pricing, order++, family++});
        // The normal screen may hold much of this frame.
        if (leaves) candidates.push_back({{Preparation::leave, {}, by_colour}, left + later_pricing, order++, family});
    }
    Priced here, entering;
    price_in_turn(candidates, here, SIZE_MAX);
    // A frame drawn almost whole anyway goes on the blank alternate screen, the
    // normal screen keeping the frame it shows. Not tried where the frame
    // costs little on the screen that shows (a scroll, a bar): a whole screen
    // costs far more. Going on the alternate screen pays later (a frame like
    // the one the normal screen keeps then costs little): taken even at a
    // sixteenth more.
    const std::size_t allowed = here.cost + here.cost / ENTERING_ALLOWANCE_DIVISOR;
    if (was_known && profile_.alternate_screen && !on_alternate_ && here.cost >= ENTERING_WORTH_TRYING) {
        candidates.clear();
        order = 0;
        // The alternate screen comes cleared in the terminal's own colours.
        // Where the area can be cleared in the frame's, that clear follows at
        // once and makes every blank of those colours free: entering without
        // it cost more on every frame of the tour that entered.
        const bool clear_too = can_clear_area();
        const Preparation preparation = clear_too ? Preparation::enter_and_clear : Preparation::enter;
        const int entered = clear_too ? cleared : estimate(model, UNKNOWN_KEY);
        for (bool by_colour : {false, true})
            candidates.push_back({{preparation, {}, by_colour}, entered + (by_colour ? 1 : 0), order++, 0});
        price_in_turn(candidates, entering, allowed);
    }
    const bool enter = entering.cost <= allowed;
    Priced& chosen = enter ? entering : here;
    if (chosen.drawn) {
        *this = std::move(*chosen.drawn);
        output.append(chosen.bytes);
    } else {
        draw_frame(chosen.way, screen, output, &chosen.rows);
    }
    row_memo_ = nullptr;
    frame_ = nullptr;
    screen.bells_pending = 0;
}

void Presenter::finish(std::string& out) {
    Output output(&out);
    sgr_reset(output);
    attribute_known_ = false;
}

}  // namespace console
