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

}  // namespace console
