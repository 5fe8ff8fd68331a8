// The device under a Console: it shows the cell model and gives the keys.
#pragma once

#include "console/keys.hpp"
#include "console/screen.hpp"

namespace console {

// Where the model is shown and where keys come from. The terminal edge
// (terminal/terminal.hpp) and the browser edge (browser/browser_device.hpp)
// implement it; tests implement it with a script.
class ConsoleDevice {
public:
    virtual ~ConsoleDevice() = default;
    // Shows `screen` (unless more keys are already waiting) and blocks until the
    // next code or a Ctrl-Break. The device may clear `screen.bells_pending`.
    virtual KeyEvent read_code(Screen& screen) = 0;
    // True once Ctrl-Break has been pressed (or the terminal went away); does not block.
    virtual bool break_pending() = 0;
    // Empties the keyboard buffer.
    virtual void discard_keys() = 0;
    // From now on, mouse actions come from read_code too, where the device
    // can report them; one that cannot ignores the request.
    virtual void report_mouse() {}
};

}  // namespace console
