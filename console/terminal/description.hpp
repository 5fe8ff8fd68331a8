// What the environment says about the terminal (TERM, COLORTERM, the
// locale, terminfo), and the profile the presenter draws with.
#pragma once

#include <string>
#include <string_view>

#include "console/output/presenter.hpp"

namespace console {

// What the environment says about the terminal.
struct TerminalDescription {
    std::string term;             // $TERM
    std::string colorterm;        // $COLORTERM
    std::string codeset;          // the locale's character set, e.g. "UTF-8"
    int terminfo_colors = -1;     // terminfo `colors`, -1 when unknown
    bool terminfo_scroll_region = true;  // terminfo has `csr`
    bool terminfo_counted_scrolls = false;  // `indn` and `rin`
    bool terminfo_repeat = false;        // `rep`
    // `il` and `dl` (counted), or `il1` and `dl1` (one row each).
    bool terminfo_insert_delete_lines = false;
    bool terminfo_insert_delete_line = false;
    bool terminfo_erase_characters = false;  // `ech`
    bool terminfo_background_erase = false;  // `bce`
    bool terminfo_line_and_column = false;   // `hpa` and `vpa`
    bool terminfo_late_wrap = false;         // `am` and `xenl`
    bool terminfo_cursor_style = false;      // `Ss`: the cursor's shape can be set
    std::string terminfo_cursor_reset = {};  // `Se`: the terminal's own cursor again; empty where none
    bool terminfo_alternate_screen = false;  // `smcup` switches with xterm's mode 1049
    bool terminfo_mouse = false;             // `kmous`: the terminal reports the mouse
    bool terminfo_direct_colour = false;     // `RGB` or `Tc`: the terminal takes 24-bit colour
    bool in_screen_session = false;          // $STY is set: inside GNU screen
};

// True for the TERM names that BBS terminal programs announce (ansi, ansi-bbs,
// pcansi, syncterm, ...): they speak raw CP437 and ANSI-BBS colours.
bool is_bbs_terminal(std::string_view term);
// The profile to draw with: CP437 bytes for BBS terminals and CP437 locales,
// else UTF-8; 24-bit colour when COLORTERM announces it, except inside GNU
// screen (TERM=screen*, or $STY set), which drops such colours, unless the
// terminfo entry says RGB or Tc; 8 colours with bold where terminfo (or a BBS
// terminal) says only 8, except on terminals known to show 16 whatever their
// entry says (mlterm, whose entry says 8 and which does not brighten bold), else 16.
TerminalProfile choose_profile(const TerminalDescription& description);
// True where the mouse is reported in xterm's SGR form once asked for (modes
// 1000 and 1006): terminals whose terminfo entry says they report the mouse,
// and SyncTERM; never BBS terminals of other names, the Linux console (whose
// mouse is its selection daemon's) or a code page 437 locale (a relay or an
// old terminal).
bool reports_sgr_mouse(const TerminalDescription& description);
// Reads the environment, the locale and terminfo.
TerminalDescription describe_terminal();

}  // namespace console
