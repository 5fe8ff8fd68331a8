// What the terminal the frames are drawn for can do: how it shows characters
// and colours, and which of its controls may be used to save bytes.
#pragma once

namespace console {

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
    // HPA and VPA (CSI n G, CSI n d) move to a column or a row alone.
    bool line_and_column = false;
    // After a glyph in the last column the cursor waits in that column until the
    // next glyph (so the bottom-right cell can be written without a scroll).
    bool late_wrap = false;
    // SGR 22 and 25 end bold and blink; without them a reset is sent instead.
    bool normal_intensity = true;
    // xterm's mode 1049: an alternate screen, cleared on each entry, and the
    // normal screen shown again as it was left, on leaving.
    bool alternate_screen = false;
};

}  // namespace console
