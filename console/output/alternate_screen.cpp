// The alternate screen: entered where a frame drawn almost whole anyway
// may go there, the normal screen keeping what it showed; left on request.
#include "console/output/presenter_parts.hpp"

namespace console {

void Presenter::enter_alternate_screen(Output& out) {
    // In the terminal's own colours, which the entry clears the alternate
    // screen in: nothing beyond the 80x25 area takes the program's.
    sgr_reset(out);
    out.append(control::ENTER_ALTERNATE);
    normal_ = std::make_shared<const NormalScreen>(NormalScreen{shown_, shown_keys_, foreground_unknown_});
    on_alternate_ = true;
    // Cleared in colours of the terminal's choosing; the cursor and colours, saved, are taken as unknown.
    shown_keys_.fill(UNKNOWN_KEY);
    foreground_unknown_.fill(true);
    cursor_ = {};
    attribute_known_ = false;
}

void Presenter::leave_alternate_screen(std::string& out) {
    Output output(&out);
    leave_alternate_screen(output);
}

void Presenter::leave_alternate_screen(Output& out) {
    if (!on_alternate_) return;
    out.append(control::LEAVE_ALTERNATE);
    on_alternate_ = false;
    if (normal_) {
        shown_ = normal_->shown;
        shown_keys_ = normal_->keys;
        foreground_unknown_ = normal_->foreground_unknown;
        normal_.reset();
    } else {
        known_ = false;  // invalidated meanwhile
    }
    // The cursor and the colours are restored to what they were on entry.
    cursor_ = {};
    attribute_known_ = false;
}

}  // namespace console
