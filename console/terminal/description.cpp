#include "console/terminal/description.hpp"

#include <array>
#include <cstdlib>
#include <cstring>

#include <curses.h>
#include <term.h>

#include "console/cp437.hpp"
#include "console/output/controls.hpp"

namespace console {

namespace {

// TERM names of BBS terminal programs and DOS-style ANSI: they take raw CP437.
constexpr std::array<std::string_view, 8> BBS_TERMINALS = {
    "ansi", "ansi-bbs", "pcansi", "syncterm", "ansi.sys", "ansisys", "scoansi", "netrunner",
};

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& character : result)
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    return result;
}

}  // namespace

bool is_bbs_terminal(std::string_view term) {
    std::string name = lower(term);
    for (std::string_view bbs : BBS_TERMINALS) {
        if (name == bbs) return true;
        // Variants such as ansi-m, pcansi-25, syncterm-256color.
        if (name.size() > bbs.size() && name.compare(0, bbs.size(), bbs) == 0 && name[bbs.size()] == '-') return true;
    }
    return false;
}

bool reports_sgr_mouse(const TerminalDescription& description) {
    if (names_code_page_437(description.codeset)) return false;
    std::string term = lower(description.term);
    if (term == "syncterm" || term.starts_with("syncterm-")) return true;  // it documents both modes
    if (is_bbs_terminal(term) || term == "linux" || term.starts_with("linux-")) return false;
    return description.terminfo_mouse;
}

namespace {

// TERM names (and their variants, NAME-...) of terminals that show the 16
// colours whatever their terminfo entry says.
constexpr std::array<std::string_view, 1> SIXTEEN_COLOUR_TERMINALS = {"mlterm"};

bool names_one_of(std::string_view term, const auto& names) {
    for (std::string_view name : names)
        if (term == name || (term.starts_with(name) && term.size() > name.size() &&
                             (term[name.size()] == '-' || (term[name.size()] >= '0' && term[name.size()] <= '9'))))
            return true;
    return false;
}

}  // namespace

TerminalProfile choose_profile(const TerminalDescription& description) {
    TerminalProfile profile;
    bool bbs = is_bbs_terminal(description.term);
    bool cp437_locale = names_code_page_437(description.codeset);
    profile.charset = (bbs || cp437_locale) ? TerminalProfile::Charset::cp437 : TerminalProfile::Charset::utf8;
    std::string colorterm = lower(description.colorterm);
    std::string term = lower(description.term);
    // GNU screen drops 24-bit colours; COLORTERM is often the outer terminal's.
    bool inside_screen = description.in_screen_session || term == "screen" || term.starts_with("screen.") ||
                         term.starts_with("screen-");
    bool direct_colour = (colorterm == "truecolor" || colorterm == "24bit") &&
                         (!inside_screen || description.terminfo_direct_colour);
    if (bbs)
        profile.colors = TerminalProfile::Colors::eight;
    else if (direct_colour)
        profile.colors = TerminalProfile::Colors::truecolor;
    else if (description.terminfo_colors >= 0 && description.terminfo_colors < 16 &&
             !names_one_of(term, SIXTEEN_COLOUR_TERMINALS))
        profile.colors = TerminalProfile::Colors::eight;
    else
        profile.colors = TerminalProfile::Colors::sixteen;
    // ANSI-BBS terminals: erasing in the current colours and relative moves, nothing more is assumed.
    profile.scroll_regions = !bbs && description.terminfo_scroll_region;
    profile.counted_scrolls = profile.scroll_regions && description.terminfo_counted_scrolls;
    // REP after a glyph of one byte where terminfo has it; after any glyph
    // only once the terminal has shown it does that (see Terminal).
    profile.repeat = !bbs && description.terminfo_repeat ? TerminalProfile::Repeat::single_byte_glyphs
                                                         : TerminalProfile::Repeat::none;
    // Insert and delete line where the terminfo entry declares both (TERM=ansi
    // has the counted forms, pcansi only the single ones) and on SyncTERM,
    // which documents both. ANSI.SYS-level terminals lack them, so a BBS TERM
    // without an entry (ansi-bbs) gets none.
    using Lines = TerminalProfile::InsertDeleteLines;
    if (description.terminfo_insert_delete_lines || lower(description.term).starts_with("syncterm"))
        profile.insert_delete_lines = Lines::counted;
    else if (description.terminfo_insert_delete_line)
        profile.insert_delete_lines = Lines::single;
    profile.erase_characters = !bbs && description.terminfo_erase_characters;
    profile.background_erase = bbs || description.terminfo_background_erase;
    profile.line_and_column = !bbs && description.terminfo_line_and_column;
    profile.late_wrap = !bbs && description.terminfo_late_wrap;
    profile.normal_intensity = !bbs;
    return profile;
}

TerminalDescription describe_terminal() {
    TerminalDescription description;
    if (const char* term = std::getenv("TERM")) description.term = term;
    if (const char* colorterm = std::getenv("COLORTERM")) description.colorterm = colorterm;
    description.in_screen_session = std::getenv("STY") != nullptr;
    description.codeset = environment_codeset();
    int error = 0;
    if (!description.term.empty() && setupterm(description.term.c_str(), -1, &error) == OK) {
        description.terminfo_colors = tigetnum(const_cast<char*>("colors"));
        if (description.terminfo_colors < 0) description.terminfo_colors = -1;
        auto has_string = [](const char* name) {
            char* value = tigetstr(const_cast<char*>(name));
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
        description.terminfo_late_wrap = has_flag("am") && has_flag("xenl");
        description.terminfo_cursor_style = has_string("Ss");
        if (has_string("Se")) description.terminfo_cursor_reset = tigetstr(const_cast<char*>("Se"));
        description.terminfo_mouse = has_string("kmous");
        // RGB is a flag, a number or a string as the entry has it; Tc is tmux's flag.
        description.terminfo_direct_colour = has_flag("RGB") || tigetnum(const_cast<char*>("RGB")) > 0 ||
                                             has_string("RGB") || has_flag("Tc");
        char* enter_screen = tigetstr(const_cast<char*>("smcup"));
        description.terminfo_alternate_screen = enter_screen != nullptr && enter_screen != reinterpret_cast<char*>(-1) &&
                                                std::string_view(enter_screen).find(control::ENTER_ALTERNATE) != std::string_view::npos;
        del_curterm(cur_term);
    }
    return description;
}

}  // namespace console
