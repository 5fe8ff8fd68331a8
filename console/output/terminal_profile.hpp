// What the terminal the frames are drawn for can do, decided once from what
// the environment says of it (TERM, COLORTERM, the locale, terminfo) and,
// later, from its answers to the first frame's question: how it shows
// characters and colours, which of its controls may be used to save bytes,
// and which of the terminal edge's own features (the cursor's shape, the
// mouse, the alternate screen's question) it has.
#pragma once

#include <string>

namespace console {

// What the environment says about the terminal.
struct TerminalDescription {
    std::string term;                       // $TERM
    std::string colorterm;                  // $COLORTERM
    std::string codeset;                    // the locale's character set, e.g. "UTF-8"
    int terminfo_colors = -1;               // terminfo `colors`, -1 when unknown
    bool terminfo_scroll_region = true;     // terminfo has `csr`
    bool terminfo_counted_scrolls = false;  // `indn` and `rin`
    bool terminfo_repeat = false;           // `rep`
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
    bool in_tmux_session = false;            // $TMUX is set: inside tmux
};

// How the terminal shows characters and colours, and which of its controls
// the presenter may use to save bytes.
struct TerminalProfile {
    enum class Charset { utf8, cp437 };
    // eight: SGR 30-37/40-47 with bold for the bright foregrounds (the Linux
    // console, ANSI-BBS terminals); sixteen: SGR 90-97 for bright; truecolor:
    // the exact VGA palette through 24-bit SGR.
    enum class Colors { eight, sixteen, truecolor };
    Charset charset = Charset::utf8;
    Colors colors = Colors::sixteen;
    // The terminal has scroll regions (DECSTBM), so a shifted band of rows can be
    // scrolled instead of redrawn. ANSI-BBS terminals may lack them.
    bool scroll_regions = true;
    // IL and DL (CSI n L, CSI n M) insert and delete whole rows at the cursor's
    // row, moving the rows below it: without scroll regions a shifted band is
    // moved with a delete at one edge and an insert at the other. `single`:
    // only the forms without a count (CSI L, CSI M), sent once per row.
    enum class InsertDeleteLines { none, single, counted };
    InsertDeleteLines insert_delete_lines = InsertDeleteLines::none;
    // REP (CSI n b) repeats the glyph just written: after a glyph of one byte
    // only (tmux 3.3a repeats nothing else), or after any glyph.
    enum class Repeat { none, single_byte_glyphs, any_glyph };
    Repeat repeat = Repeat::none;
    // SU and SD (CSI n S, CSI n T) scroll the scroll region by n rows, up and
    // down, in one control.
    bool counted_scrolls = false;
    // ECH (CSI n X) blanks cells without moving the cursor.
    bool erase_characters = false;
    // Erasing (ECH, EL, ED) fills with the current background colour.
    bool background_erase = false;
    // CHA and VPA (CSI n G, CSI n d) move to a column or a row alone.
    bool line_and_column = false;
    // After a glyph in the last column the cursor waits in that column until the
    // next glyph (so the bottom-right cell can be written without a scroll).
    bool late_wrap = false;
    // SGR 22 and 25 end bold and blink; without them a reset is sent instead.
    bool normal_intensity = true;
    // xterm's mode 1049: an alternate screen, cleared on each entry, and the
    // normal screen shown again as it was left, on leaving. Set once the
    // terminal's answers show it switches.
    bool alternate_screen = false;
    // A line feed moves the cursor down in its column: nothing between the
    // program and the terminal turns LF into CR LF. False on BBS terminals and
    // for BBS doors, whose BBS software (ENiGMA's, a Standard I/O door's pty
    // with ONLCR) or telnet relay may do that unseen: there a move down keeps
    // its column with CUD or a position, and a LF goes only where column 1
    // is wanted anyway.
    bool line_feed_keeps_column = true;

    // The terminal edge's own features.
    // A BBS terminal program or DOS-style ANSI (TERM ansi, ansi-bbs, pcansi,
    // syncterm, ...): raw CP437, ANSI-BBS colours, nothing more assumed.
    bool bbs = false;
    // DECSCUSR sets the cursor's shape.
    bool cursor_style = false;
    // The terminfo entry goes onto the alternate screen with mode 1049, so the
    // first frame may ask whether it switches.
    bool alternate_screen_asked = false;
    // The mouse is reported in xterm's SGR form once asked for (modes 1000 and 1006).
    bool sgr_mouse = false;
};

// The profile to draw with, decided once from the description: CP437 bytes
// for BBS terminals and CP437 locales, else UTF-8; 24-bit colour when
// COLORTERM announces it, except inside GNU screen (TERM=screen*, or $STY
// set), which drops such colours, unless the terminfo entry says RGB or Tc;
// 8 colours with bold where terminfo (or a BBS terminal) says only 8, except
// on terminals known to show 16 whatever their entry says (mlterm, whose
// entry says 8 and which does not brighten bold; TERM=xterm exactly, which
// xterm and the terminals that copy it set and show 16), else 16; the controls terminfo has, none beyond
// relative moves and erasing on BBS terminals, and no erasing in the current
// background inside GNU screen (TERM=screen* outside tmux, or $STY set
// where no tmux says TERM is its own), which erases in the default colours;
// REP after glyphs of one byte until the terminal shows it repeats others;
// no reliance on a line feed keeping the column on BBS terminals;
// the mouse where terminfo says it is reported and on SyncTERM, never on
// other BBS terminals, the Linux console (whose mouse is its selection
// daemon's), under a CP437 locale (a relay or an old terminal) or inside GNU
// screen (as above), which then holds a lone Esc back until the next key.
TerminalProfile choose_profile(const TerminalDescription& description);

}  // namespace console
