// The keyboard protocol's level, pushed on each screen that shows and popped
// before the frame leaves it, and the suspend key when it comes as a sequence.
#include <signal.h>

#include "console/terminal/control_sequences.hpp"
#include "console/terminal/signals.hpp"
#include "console/terminal/terminal.hpp"

namespace console {

using namespace terminal_edge;

void Terminal::follow_screens(std::string& frame, const std::vector<ScreenSwitch>& switches) {
    // The terminal keeps the protocol's flags for each screen apart: the
    // level is pushed on each screen the frame shows and popped before the
    // frame leaves the alternate screen.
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
    signal_state.keyboard_on_normal = keyboard_on_normal_;
    signal_state.keyboard_on_alternate = keyboard_on_alternate_ && alternate_shown_;
}

void Terminal::suspend_on_sequence() {
    // The driver stops the program on the suspend key's byte, which then never
    // arrives: a suspend key among the codes came as a sequence (the keyboard
    // protocol's CSI 122;5 u, xterm's modifyOtherKeys) and stops it the same way.
    bool stop = take_out_suspend_key(decoded_, suspend_code_);
    // A process may always signal its own group: kill fails only for a bad signal number.
    if (stop) (void)kill(0, SIGTSTP);
}

}  // namespace console
