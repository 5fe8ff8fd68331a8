// The keyboard protocol's levels the output queue pushes and pops (see
// OutputQueue), told to the signal handlers, and the suspend key when it comes as a sequence.
#include <signal.h>

#include "console/terminal/signals.hpp"
#include "console/terminal/terminal.hpp"

namespace console {

using namespace terminal_edge;

void Terminal::follow_screens(std::string& frame, const std::vector<ScreenSwitch>& switches) {
    output_.follow_screens(frame, switches);
    signal_state.keyboard_on_normal = output_.keyboard_on_normal();
    signal_state.keyboard_on_alternate = output_.keyboard_on_alternate_shown();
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
