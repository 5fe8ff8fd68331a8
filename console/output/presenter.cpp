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

// A frame goes back to the frame a kept one was opened from where its
// estimate over that one is under this fraction (1/N) of its estimate over
// what the screen shows.
constexpr int GOING_BACK_DIVISOR = 4;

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

// A burst of bells sounds as this many at most, not as a flood.
constexpr int MOST_BELLS = 3;

}  // namespace

Presenter::Presenter(TerminalProfile profile)
    : profile_(profile), glyphs_(&glyph_table(profile.charset)), attribute_costs_(std::make_shared<AttributeCosts>()) {}

void Presenter::set_terminal_size(int columns, int rows) {
    if (columns == columns_ && rows == rows_) return;
    columns_ = columns;
    rows_ = rows;
    area_rows_ = std::clamp(rows, 1, SCREEN_ROWS);
    invalidate();
}

void Presenter::invalidate() {
    shown_.known = false;
    shown_.normal.reset();
    shown_.opened_from.reset();
}

void Presenter::set_repeat(TerminalProfile::Repeat repeat) {
    if (repeat < profile_.repeat) shown_.known = false;
    profile_.repeat = repeat;
}

// A way of drawing a frame: what is done first, then the rows straight (each
// row left to right or by colour, whichever is shorter) or the whole frame
// one colour at a time.
struct Presenter::Way {
    enum class Preparation { none, band, clear, leave, enter, enter_and_clear, keep_and_enter, keep_enter_and_clear };
    Preparation preparation = Preparation::none;
    Band band{};
    bool by_colour = false;
};

// A way with what it is ordered by: its estimate, a fixed order for ties, its
// family (the same for a way drawn straight and its twin drawn one colour at a time).
struct Presenter::Candidate {
    Way way;
    int estimate = 0;
    int order = 0;
    int family = 0;
};

// The cheapest way priced so far, how each of its rows was drawn, and, where it
// was the first priced of its group (the one that wins most often), its bytes,
// the screen switches among them and what it left: where it wins they are
// taken as they are, instead of being drawn again. What it left is kept in
// `shown_` until another way is drawn there, and only then copied to `left`.
struct Presenter::Priced {
    Way way;
    std::size_t cost = SIZE_MAX;
    int order = INT_MAX;
    RowWays rows{};
    bool built = false;
    std::string bytes;
    std::vector<ScreenSwitch> switches;
    std::optional<Display> left;
};

// The ways of a frame are drawn in turn on `shown_`, each from what the
// terminal showed before the frame (`start`).
struct Presenter::Trials {
    const Display* start;
    Priced* in_place = nullptr;  // the priced way whose state `shown_` holds, kept nowhere else
    bool touched = false;        // `shown_` is no longer `start`
};

void Presenter::back_to_start(Trials& trials) {
    if (trials.in_place != nullptr) {
        trials.in_place->left = shown_;
        trials.in_place = nullptr;
    }
    if (trials.touched) shown_ = *trials.start;
    trials.touched = false;
}

void Presenter::prepare(const Way& way, const Screen& screen, Output& out) {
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
    case Preparation::keep_and_enter:
        keep_covered(out);
        enter_alternate_screen(out);
        break;
    case Preparation::keep_enter_and_clear:
        keep_covered(out);
        enter_alternate_screen(out);
        clear_area(screen, out);
        break;
    }
}

int Presenter::preparation_cost(const Way& way, const Screen& screen) const {
    using Preparation = Way::Preparation;
    const int entering =
        whole_screen_region_cost() + control::cost(control::RESET_RENDITION) + control::cost(control::ENTER_ALTERNATE);
    // Kept, the covered frame's price (the region's reset with the switch back) comes first.
    const int kept = static_cast<int>(covered_price_) + control::cost(control::RESET_RENDITION) +
                     control::cost(control::ENTER_ALTERNATE);
    switch (way.preparation) {
    case Preparation::none: return 0;
    case Preparation::band: return band_cost(way.band);
    case Preparation::clear: return clear_cost(screen, false);
    case Preparation::leave: return whole_screen_region_cost() + control::cost(control::LEAVE_ALTERNATE);
    case Preparation::enter: return entering;
    case Preparation::enter_and_clear: return entering + clear_cost(screen, true);
    case Preparation::keep_and_enter: return kept;
    case Preparation::keep_enter_and_clear: return kept + clear_cost(screen, true);
    }
    return 0;
}

void Presenter::draw_frame(const Way& way, Screen& screen, Output& out, const RowWays* decided_rows) {
    prepare(way, screen, out);
    if (way.by_colour) {
        draw_by_colour(screen, 1, area_rows_, out);
    } else {
        decided_rows_ = decided_rows;
        draw_changes(screen, out);
        decided_rows_ = nullptr;
    }
    if (out.over()) return;
    control::bytes(std::min(screen.bells_pending, MOST_BELLS), control::BELL, out);
    place_cursor(screen, out);
}

std::vector<Presenter::Candidate> Presenter::ways_here(const Screen& screen, const FrameModel& model,
                                                       bool was_known) const {
    using Preparation = Way::Preparation;
    // A small change (a light bar moving) is drawn the plain way: the other ways pay on whole pages.
    const int changed = model.changed;
    std::vector<Band> bands;
    if (was_known && can_move_bands() && changed > 0) bands = scroll_candidates(model);
    if (bands.size() > BANDS_TRIED) bands.resize(BANDS_TRIED);
    const int unchanged = estimate(model, shown_.keys.data());
    std::vector<Candidate> candidates;
    const bool clears = can_clear_area() && changed > SCREEN_COLUMNS;
    const Way clear{Preparation::clear, {}, false};
    const int cleared =
        clears
            ? estimate(model, look_key(Cell{' ', clear_attribute(screen, shown_.attribute_known, shown_.attribute)})) +
                  preparation_cost(clear, screen)
            : 0;
    const bool leaves = was_known && shown_.on_alternate && shown_.normal;
    const Way leave{Preparation::leave, {}, false};
    const int left = leaves ? estimate(model, shown_.normal->keys.data()) + preparation_cost(leave, screen) : 0;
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
    return candidates;
}

std::vector<Presenter::Candidate> Presenter::ways_entering(const Screen& screen, const FrameModel& model,
                                                           bool keeping) const {
    // The alternate screen comes cleared in the terminal's own colours.
    // Where the area can be cleared in the frame's, that clear follows at
    // once and makes every blank of those colours free: entering without
    // it cost more on every frame of the tour that entered.
    using Preparation = Way::Preparation;
    const bool clear_too = can_clear_area();
    const Preparation preparation = keeping
                                        ? (clear_too ? Preparation::keep_enter_and_clear : Preparation::keep_and_enter)
                                        : (clear_too ? Preparation::enter_and_clear : Preparation::enter);
    const Way way{preparation, {}, false};
    const std::uint16_t blank =
        clear_too ? look_key(Cell{' ', clear_attribute(screen, false, shown_.attribute)}) : UNKNOWN_KEY;
    const int entered = estimate(model, blank) + preparation_cost(way, screen);
    std::vector<Candidate> candidates;
    int order = 0;
    for (bool by_colour : {false, true})
        candidates.push_back({{preparation, {}, by_colour}, entered + (by_colour ? 1 : 0), order++, 0});
    return candidates;
}

namespace {

// Ways come sorted by their estimates, the lowest first, and ties in their fixed order.
template <typename Candidates>
void sort_by_estimate(Candidates& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.estimate != b.estimate ? a.estimate < b.estimate : a.order < b.order;
    });
}

// The highest estimate of a way still priced after the first, estimated at `first_estimate`.
int most_worth_pricing(int first_estimate) {
    return first_estimate + std::max(first_estimate, 0) / ESTIMATE_MARGIN_DIVISOR + ESTIMATE_MARGIN_BYTES;
}

}  // namespace

void Presenter::price_in_turn(std::vector<Candidate>& candidates, Screen& screen, Trials& trials, Priced& best,
                              std::size_t limit) {
    sort_by_estimate(candidates);
    // The families whose straight way was priced whole and sent few colour changes.
    std::array<bool, FAMILIES> few_colour_changes{};
    const int most_estimated = candidates.empty() ? 0 : most_worth_pricing(candidates.front().estimate);
    for (const Candidate& candidate : candidates) {
        std::size_t most = limit;
        if (best.cost != SIZE_MAX) {
            if (best.cost == 0 && candidate.order > best.order) continue;
            if (candidate.estimate > most_estimated) continue;
            if (candidate.way.by_colour && few_colour_changes[static_cast<std::size_t>(candidate.family)]) continue;
            most = std::min(most, candidate.order < best.order ? best.cost : best.cost - 1);
        }
        back_to_start(trials);
        trials.touched = true;
        colour_bytes_ = 0;
        switches_made_.clear();
        const bool first = best.cost == SIZE_MAX;
        std::string bytes;
        Output count(first ? &bytes : nullptr, most);
        draw_frame(candidate.way, screen, count);
        if (!candidate.way.by_colour)
            few_colour_changes[static_cast<std::size_t>(candidate.family)] =
                !count.over() && colour_bytes_ * COLOUR_SHARE_DIVISOR < count.count();
        if (count.over()) continue;
        best = {candidate.way, count.count(), candidate.order, row_ways_, false, {}, {}, std::nullopt};
        if (first) {
            best.built = true;
            best.bytes = std::move(bytes);
            best.switches = switches_made_;
            trials.in_place = &best;
        }
    }
}

Presented Presenter::present(Screen& screen, std::string& out, std::size_t budget) {
    Output output(&out);
    switches_made_.clear();
    // The alternate screen no longer to be used: back to the normal one first.
    if (!profile_.alternate_screen) leave_alternate_screen(output);
    bool was_known = shown_.known;
    if (!shown_.known) {
        // What the terminal shows is unknown: clear all of it in its own colours,
        // or, on a terminal no taller than the art, in the art's: one full
        // erase, not two (a terminal may copy its screen into its scrollback at each).
        // A scroll region a frame before set is reset: the screen may be of another size now.
        whole_screen_region(output);
        leave_alternate_screen(output);
        shown_.attribute_known = false;
        shown_.cursor = {1, 1};
        shown_.keys.fill(UNKNOWN_KEY);
        shown_.foreground_unknown.fill(true);
        if (can_clear_area() && rows_ == area_rows_) {
            output.append(control::RESET_HOME);
            clear_area(screen, output);
        } else {
            output.append(control::RESET_CLEAR);
        }
        shown_.known = true;
    }
    Presented presented;
    presented.switches = switches_made_;
    // Each way that may pay is priced, and only the cheapest is drawn: the
    // cheapest on the screen that shows (or back on the normal one), or the
    // cheapest that goes on the alternate screen. The ways are priced in the
    // order of an estimate from the rows' keys, so that the best is usually
    // found first, and a way is given up once it costs more than the best so
    // far. A tie goes to the way of the fixed order (`order`) that comes first.
    FrameModel model;
    describe_frame(screen, model);
    frame_ = &model;
    RowMemo rows_priced;
    row_memo_ = &rows_priced;
    const Display start = shown_;
    Trials trials{&start};
    std::vector<Candidate> candidates = ways_here(screen, model, was_known);
    Priced here, entering;
    price_in_turn(candidates, screen, trials, here, SIZE_MAX);
    // A frame drawn almost whole anyway goes on the blank alternate screen, the
    // normal screen keeping the frame it shows. Not tried where the frame
    // costs little on the screen that shows (a scroll, a bar): a whole screen
    // costs far more. Going on the alternate screen pays later (a frame like
    // the one the normal screen keeps then costs little): taken even at a
    // sixteenth more.
    const std::size_t allowed = here.cost + here.cost / ENTERING_ALLOWANCE_DIVISOR;
    // Back to the frame a kept one was opened from (a main menu after its
    // sub-menu): drawn where it is, and no frame is opened from one any more.
    const bool going_back =
        was_known && !start.on_alternate && start.opened_from &&
        estimate(model, start.opened_from->data()) * GOING_BACK_DIVISOR < estimate(model, start.keys.data());
    if (was_known && profile_.alternate_screen && !start.on_alternate && !going_back &&
        here.cost >= ENTERING_WORTH_TRYING) {
        back_to_start(trials);
        candidates = ways_entering(screen, model);
        price_in_turn(candidates, screen, trials, entering, allowed);
    }
    // So does one drawn while the alternate screen shows, which then covers
    // the frame there: that frame is kept on the normal screen (the way back
    // from the new frame leads to it) at the price of drawing it there, and
    // the new one goes on the alternate screen entered again.
    Priced keeping;
    if (was_known && profile_.alternate_screen && start.on_alternate && start.normal &&
        here.cost >= ENTERING_WORTH_TRYING) {
        back_to_start(trials);
        covered_price_ = covered_cost();
        candidates = ways_entering(screen, model, true);
        price_in_turn(candidates, screen, trials, keeping, allowed + covered_price_);
    }
    const bool enter = entering.cost <= allowed;
    const bool keep = keeping.cost <= allowed + covered_price_;
    Priced& chosen = keep ? keeping : enter ? entering : here;
    if (budget > 0 && was_known && output.count() + chosen.cost > budget) {
        // A piece: the cheapest way, cut after the rows that fit. Drawn
        // straight, the rows one after another: a frame drawn one colour at a
        // time has every row unfinished until its last pass.
        trials.in_place = nullptr;
        back_to_start(trials);
        switches_made_.clear();
        Way way = chosen.way;
        way.by_colour = false;
        piece_budget_ = budget;
        rows_left_ = false;
        draw_frame(way, screen, output);
        piece_budget_ = 0;
        presented.whole = !rows_left_;
        presented.switches.insert(presented.switches.end(), switches_made_.begin(), switches_made_.end());
    } else if (chosen.built) {
        if (trials.in_place != &chosen) shown_ = std::move(*chosen.left);
        const std::size_t base = output.count();
        for (const ScreenSwitch& made : chosen.switches)
            presented.switches.push_back({base + made.offset, made.to_alternate});
        output.append(chosen.bytes);
    } else {
        trials.in_place = nullptr;
        back_to_start(trials);
        switches_made_.clear();
        draw_frame(chosen.way, screen, output, &chosen.rows);
        presented.switches.insert(presented.switches.end(), switches_made_.begin(), switches_made_.end());
    }
    row_memo_ = nullptr;
    frame_ = nullptr;
    screen.bells_pending = 0;
    covered_.reset();
    if (going_back) shown_.opened_from.reset();
    // The model's rows below the area shown are nowhere to be drawn: taken as
    // shown as the model has them, so that they never count as changed (a
    // frame cut into pieces by its changed rows has none there).
    for (std::size_t index = cell_index(1, area_rows_ + 1); index < SCREEN_CELLS; ++index) {
        show(index, screen.cells[index]);
        shown_.foreground_unknown[index] = false;
    }
    return presented;
}

std::vector<Presenter::WeighedWay> Presenter::weigh_ways(const Screen& frame) const {
    std::vector<WeighedWay> weighed;
    // The first frame after what the terminal shows became unknown has one way.
    if (!shown_.known) return weighed;
    Presenter weighing = *this;
    Screen screen = frame;
    FrameModel model;
    weighing.describe_frame(screen, model);
    weighing.frame_ = &model;
    RowMemo rows_priced;
    weighing.row_memo_ = &rows_priced;
    // In the order `present` prices them, so that the rows priced before are taken as there.
    std::vector<Candidate> groups[] = {weighing.ways_here(screen, model, true), {}};
    if (profile_.alternate_screen && !shown_.on_alternate) groups[1] = weighing.ways_entering(screen, model);
    if (profile_.alternate_screen && shown_.on_alternate && shown_.normal) {
        weighing.covered_price_ = weighing.covered_cost();
        groups[1] = weighing.ways_entering(screen, model, true);
    }
    for (std::vector<Candidate>& candidates : groups) {
        sort_by_estimate(candidates);
        for (const Candidate& candidate : candidates) {
            const Way& way = candidate.way;
            WeighedWay entry;
            static constexpr const char* PREPARATIONS[] = {"as it is",       "band",
                                                           "clear",          "leave",
                                                           "enter",          "enter and clear",
                                                           "keep and enter", "keep, enter and clear"};
            entry.name = PREPARATIONS[static_cast<int>(way.preparation)];
            if (way.preparation == Way::Preparation::band)
                entry.name += " " + std::to_string(way.band.top) + "-" + std::to_string(way.band.bottom) + " by " +
                              std::to_string(way.band.shift);
            if (way.by_colour) entry.name += ", one colour at a time";
            entry.estimate = candidate.estimate;
            entry.estimated_out = candidate.estimate > most_worth_pricing(candidates.front().estimate);
            Presenter priced = weighing;
            Output count(nullptr);
            priced.draw_frame(way, screen, count);
            entry.price = count.count();
            Presenter built = weighing;
            Output fresh(&entry.bytes);
            built.draw_frame(way, screen, fresh);
            Presenter replayed = weighing;
            Output again(&entry.replayed_bytes);
            replayed.draw_frame(way, screen, again, &priced.row_ways_);
            entry.preparation_price = weighing.preparation_cost(way, screen);
            const bool keeps = way.preparation == Way::Preparation::keep_and_enter ||
                               way.preparation == Way::Preparation::keep_enter_and_clear;
            entry.kept_price = keeps ? weighing.covered_price_ : 0;
            Presenter prepared = weighing;
            Output preparation(&entry.preparation_bytes);
            prepared.prepare(way, screen, preparation);
            weighed.push_back(std::move(entry));
        }
    }
    return weighed;
}

void Presenter::finish(std::string& out) {
    Output output(&out);
    sgr_reset(output);
    shown_.attribute_known = false;
    whole_screen_region_in_place(output);
}

}  // namespace console
