// The alternate screen: entered where a frame drawn almost whole anyway
// may go there, the normal screen keeping what it showed; left on request.
#include "console/output/presenter_parts.hpp"

namespace console {

void Presenter::enter_alternate_screen(Output& out) {
    // Not every terminal keeps the scroll region across a switch: none is set then.
    whole_screen_region(out);
    // In the terminal's own colours, which the entry clears the alternate
    // screen in: nothing beyond the 80x25 area takes the program's.
    sgr_reset(out);
    switches_made_.push_back({out.count(), true});
    out.append(control::ENTER_ALTERNATE);
    shown_.normal = std::make_shared<const Shown<SCREEN_CELLS>>(static_cast<const Shown<SCREEN_CELLS>&>(shown_));
    shown_.on_alternate = true;
    // Cleared in colours of the terminal's choosing; the cursor and colours, saved, are taken as unknown.
    shown_.keys.fill(UNKNOWN_KEY);
    shown_.foreground_unknown.fill(true);
    shown_.cursor = {};
    shown_.attribute_known = false;
}

Presented Presenter::leave_alternate_screen(std::string& out) {
    Output output(&out);
    switches_made_.clear();
    // The switch restores the cursor; without one it stays where the frame left it.
    if (shown_.on_alternate)
        leave_alternate_screen(output);
    else
        whole_screen_region_in_place(output);
    return {switches_made_};
}

void Presenter::leave_alternate_screen(Output& out) {
    if (!shown_.on_alternate) return;
    whole_screen_region(out);
    switches_made_.push_back({out.count(), false});
    out.append(control::LEAVE_ALTERNATE);
    shown_.on_alternate = false;
    if (shown_.normal) {
        shown_.cells = shown_.normal->cells;
        shown_.keys = shown_.normal->keys;
        shown_.foreground_unknown = shown_.normal->foreground_unknown;
        shown_.normal.reset();
    } else {
        shown_.known = false;  // invalidated meanwhile
    }
    // The cursor and the colours are restored to what they were on entry.
    shown_.cursor = {};
    shown_.attribute_known = false;
}

struct Presenter::Covered {
    std::string bytes;
    std::vector<ScreenSwitch> switches;
    Display after;
};

void Presenter::keep_covered(Output& out) {
    // Each way that keeps starts from what the terminal showed before the frame: drawn once.
    if (covered_) {
        for (const ScreenSwitch& made : covered_->switches)
            switches_made_.push_back({out.count() + made.offset, made.to_alternate});
        out.append(covered_->bytes);
        shown_ = covered_->after;
        return;
    }
    const Shown<SCREEN_CELLS> covered = shown_;
    leave_alternate_screen(out);
    shown_.opened_from = std::make_shared<const std::array<std::uint16_t, SCREEN_CELLS>>(shown_.keys);
    // The covered frame as a model, drawn over what the normal screen holds as any frame is.
    Screen screen;
    screen.cells = covered.cells;
    FrameModel model;
    describe_frame(screen, model);
    // A cell whose display was unknown there is not drawn: the normal screen's stays, as known.
    for (std::size_t index = 0; index < SCREEN_CELLS; ++index)
        if (covered.keys[index] == UNKNOWN_KEY) model.keys[index] = shown_.keys[index];
    // Drawn on its own: the frame's rows priced before, and their ways, are the frame's.
    const FrameModel* frame = frame_;
    RowMemo* memo = row_memo_;
    const RowWays* decided = decided_rows_;
    const RowWays ways = row_ways_;
    frame_ = &model;
    row_memo_ = nullptr;
    decided_rows_ = nullptr;
    draw_changes(screen, out);
    frame_ = frame;
    row_memo_ = memo;
    decided_rows_ = decided;
    row_ways_ = ways;
}

std::size_t Presenter::covered_cost() {
    const Display before = shown_;
    const std::vector<ScreenSwitch> switches = switches_made_;
    covered_.reset();
    auto drawn = std::make_shared<Covered>();
    Output built(&drawn->bytes);
    switches_made_.clear();
    keep_covered(built);
    drawn->switches = switches_made_;
    drawn->after = shown_;
    covered_ = std::move(drawn);
    shown_ = before;
    switches_made_ = switches;
    return covered_->bytes.size();
}

}  // namespace console
