#include "console/terminal/output_queue.hpp"

#include "console/output/controls.hpp"
#include "console/terminal/control_sequences.hpp"

namespace console {

using terminal_edge::KEYBOARD_POP;
using terminal_edge::KEYBOARD_PUSH;

void OutputQueue::queue(std::string_view bytes) {
    if (dead_) return;
    bytes_.append(bytes);
}

void OutputQueue::follow_screens(std::string& frame, const std::vector<ScreenSwitch>& switches) {
    auto push_here = [&](std::string& out) {
        bool& pushed = alternate_shown_ ? keyboard_on_alternate_ : keyboard_on_normal_;
        if (keyboard_protocol_ && !pushed) {
            out += KEYBOARD_PUSH;
            pushed = true;
        }
    };
    std::string& out = followed_frame_;
    out.clear();
    push_here(out);
    std::size_t at = 0;
    for (const ScreenSwitch& made : switches) {
        out.append(frame, at, made.offset - at);
        const std::string_view control = made.to_alternate ? control::ENTER_ALTERNATE : control::LEAVE_ALTERNATE;
        if (!made.to_alternate && alternate_shown_ && keyboard_on_alternate_) {
            out += KEYBOARD_POP;
            keyboard_on_alternate_ = false;
        }
        out += control;
        at = made.offset + control.size();
        alternate_shown_ = made.to_alternate;
        push_here(out);
    }
    out.append(frame, at);
    frame.swap(out);
}

void OutputQueue::screens_given_back() {
    alternate_shown_ = false;
    keyboard_on_normal_ = keyboard_on_alternate_ = false;
}

bool OutputQueue::take_normal_level() {
    const bool pushed = keyboard_on_normal_;
    keyboard_on_normal_ = false;
    return pushed;
}

}  // namespace console
