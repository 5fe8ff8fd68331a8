/*
 * Gathers what can be learned about the terminal without asking it: environment variables and the
 * codeset first, then the capabilities terminfo lists for TERM. The terminfo part runs only when
 * TERM is not empty and its entry loads; otherwise those fields keep their defaults. The mouse
 * question is answered from a finished description through choose_profile.
 */
#include "console/terminal/description.hpp"

#include <cstdlib>
#include <string_view>

#include <curses.h>
#include <term.h>

#include "console/cp437.hpp"
#include "console/output/controls.hpp"

namespace console {

bool reports_sgr_mouse(const TerminalDescription& description) { return choose_profile(description).sgr_mouse; }

TerminalDescription describe_terminal() {
    TerminalDescription description;
    if (const char* term = std::getenv("TERM")) description.term = term;
    if (const char* colorterm = std::getenv("COLORTERM")) description.colorterm = colorterm;
    // Being set is enough here: an empty STY or TMUX counts as a session too.
    description.in_screen_session = std::getenv("STY") != nullptr;
    description.in_tmux_session = std::getenv("TMUX") != nullptr;
    description.codeset = environment_codeset();
    // With a place for the error, setupterm returns on an unknown terminal; given a null pointer
    // it would print a message and exit the program.
    int error = 0;
    if (!description.term.empty() && setupterm(description.term.c_str(), -1, &error) == OK) {
        description.terminfo_colors = tigetnum(const_cast<char*>("colors"));
        // tigetnum gives -2 for a name that is no number and -1 for an absent one; both become -1.
        if (description.terminfo_colors < 0) description.terminfo_colors = -1;
        auto has_string = [](const char* name) {
            char* value = tigetstr(const_cast<char*>(name));
            // tigetstr returns null for an absent string and (char*)-1 for a name that is no
            // string capability, so a null test alone would let -1 through as a pointer.
            return value != nullptr && value != reinterpret_cast<char*>(-1);
        };
        auto has_flag = [](const char* name) { return tigetflag(const_cast<char*>(name)) > 0; };
        description.terminfo_scroll_region = has_string("csr");
        description.terminfo_counted_scrolls = has_string("indn") && has_string("rin");
        description.terminfo_repeat = has_string("rep");
        description.terminfo_insert_delete_lines = has_string("il") && has_string("dl");
        description.terminfo_insert_delete_line = has_string("il1") && has_string("dl1");
        description.terminfo_erase_characters = has_string("ech");
        description.terminfo_background_erase = has_flag("bce");
        description.terminfo_line_and_column = has_string("hpa") && has_string("vpa");
        // am alone wraps as soon as the last column is written; xenl with it holds the wrap back.
        description.terminfo_late_wrap = has_flag("am") && has_flag("xenl");
        description.terminfo_cursor_style = has_string("Ss");
        if (has_string("Se")) description.terminfo_cursor_reset = tigetstr(const_cast<char*>("Se"));
        description.terminfo_mouse = has_string("kmous");
        // RGB is a flag, a number or a string as the entry has it; Tc is tmux's flag.
        description.terminfo_direct_colour =
            has_flag("RGB") || tigetnum(const_cast<char*>("RGB")) > 0 || has_string("RGB") || has_flag("Tc");
        char* enter_screen = tigetstr(const_cast<char*>("smcup"));
        description.terminfo_alternate_screen =
            enter_screen != nullptr && enter_screen != reinterpret_cast<char*>(-1) &&
            std::string_view(enter_screen).find(control::ENTER_ALTERNATE) != std::string_view::npos;
        // Frees the entry setupterm loaded; the lookups above read it through cur_term, so this
        // comes after the last of them.
        del_curterm(cur_term);
    }
    return description;
}

}  // namespace console
