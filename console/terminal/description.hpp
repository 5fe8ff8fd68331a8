// What the environment says about the terminal (TERM, COLORTERM, the
// locale, terminfo); the profile decided from it is console/output/terminal_profile.hpp.
#pragma once

#include <string>
#include <string_view>

#include "console/output/presenter.hpp"

namespace console {

// True where the mouse is reported in xterm's SGR form once asked for (see
// choose_profile).
bool reports_sgr_mouse(const TerminalDescription& description);
// Reads the environment, the locale and terminfo.
TerminalDescription describe_terminal();

}  // namespace console
