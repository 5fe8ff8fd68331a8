// A terminal no more forgiving than the least forgiving terminal a profile
// stands for, for the presenter's tests. Told the console::TerminalProfile the
// frames are drawn for, it
// - records as a violation every control the profile does not have (ECH, REP,
//   IL and DL counted or single, DECSTBM, RI, SU and SD, CHA and VPA, the
//   alternate screen, SGR 22 and 25, bold or bright colours the profile's
//   colours do not use, 24-bit and 256 colours), REP that does not directly
//   follow a glyph, or follows one of several bytes where the profile repeats
//   one-byte glyphs only, bytes that are no glyph in the profile's character
//   set (UTF-8 or raw CP437), a position (CUP, CHA, VPA) past its last row
//   or column, which relies on the terminal taking it as that row or column,
//   and any control it does not know;
// - wraps as the profile's terminals wrap: at once where the profile has no
//   late wrap (a glyph in the last column takes the cursor to the start of the
//   next row, scrolling at the bottom margin); late, as xterm does, where it
//   has, and then follows both xterm's rule and tmux's for the moves made while
//   the wrap is pending (xterm counts them from the last column, tmux from one
//   past it): a glyph, an erase or an insert where the two rules put the
//   cursor in different places, and an erase or an insert while the wrap is
//   pending (xterm erases the last column, tmux nothing), is a violation;
// - erases as they erase: without background erase a cell erased (ECH, EL, ED),
//   inserted (ICH, IL) or scrolled in (SU, SD, DL, a line feed or reverse index
//   at a margin) takes the terminal's own colours, not the current background.
// - where the profile says a line feed may not keep the column (BBS software
//   between the program and the terminal may turn LF into CR LF), takes a
//   line feed as CR LF, and one away from column 1 is a violation.
// ICH, which the profile does not name, is taken as every terminal's.
//
// Each violation is recorded with the bytes that made it and those just
// before; a test fails where violations() is not empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/output/terminal_profile.hpp"
#include "harness/seen_cells.hpp"

namespace testing_support {

class StrictTerminal : public SeenScreen {
public:
    explicit StrictTerminal(const console::TerminalProfile& profile, int columns = console::SCREEN_COLUMNS,
                            int rows = console::SCREEN_ROWS);

    void feed(std::string_view bytes);
    // Empty where every byte fed so far is one the profile's terminals show as
    // modelled; else the first few violations, each with its bytes, and how
    // many there were. Also where the cursor now stands where xterm's and
    // tmux's rules for the pending wrap differ.
    std::string violations() const;

    SeenCell cell(int column, int row) const override;
    int columns() const override { return columns_; }
    int rows() const override { return rows_; }
    // 1-based; with the wrap pending, the last column.
    int cursor_column() const { return cursor_.column; }
    int cursor_row() const { return cursor_.row; }
    // Rows scrolled off the top of the normal screen.
    int scrolled_off() const { return scrolled_off_; }
    int bells() const { return bells_; }
    bool on_alternate_screen() const { return on_alternate_; }
    // The scroll region (DECSTBM) is the whole screen: what a shell expects.
    bool whole_screen_region() const { return region_top_ == 1 && region_bottom_ == rows_; }

private:
    // Colours: -1 the terminal's own, 0-15 the PC's, OTHER_COLOUR any other.
    static constexpr int OTHER_COLOUR = 16;
    struct Pen {
        int foreground = -1;
        int background = -1;
        bool bold = false;
        bool blink = false;
    };
    struct Shown {
        std::uint8_t code = ' ';
        Pen pen;
    };
    struct Cursor {
        int column = 1;
        int row = 1;
        bool pending = false;  // xterm's: a glyph was written in the last column
        // Where tmux has the cursor's column: one past the last while its wrap is pending.
        int tmux_column = 1;
    };
    enum class Parse { ground, escape, control_sequence, utf8 };

    void byte(std::uint8_t code);
    void control_character(std::uint8_t code);
    void escape_final(std::uint8_t code);
    void control_sequence_final(std::uint8_t final_byte);
    void rendition(const std::vector<int>& parameters);
    void glyph(std::uint8_t code, bool one_byte);
    void violation(std::string_view what);

    // Whether the cursor is sure (xterm's and tmux's rules agree) for an
    // operation at it; `erases`: one that acts at the cursor's column other
    // than a glyph, which with the wrap pending is not sure either.
    bool cursor_sure(std::string_view operation, bool erases);
    void set_column(int column);  // an absolute column: both rules agree, no wrap pending
    void line_feed();
    void reverse_index();
    void scroll_up(int top, int bottom, int count);
    void scroll_down(int top, int bottom, int count);
    Shown blank() const;
    Shown& at(int column, int row);
    const Shown& at(int column, int row) const;
    std::vector<Shown>& screen() { return on_alternate_ ? alternate_cells_ : normal_cells_; }
    const std::vector<Shown>& screen() const { return on_alternate_ ? alternate_cells_ : normal_cells_; }

    console::TerminalProfile profile_;
    int columns_;
    int rows_;
    std::vector<Shown> normal_cells_;
    std::vector<Shown> alternate_cells_;
    bool on_alternate_ = false;
    Cursor cursor_;
    Cursor saved_cursor_;
    Pen pen_;
    Pen saved_pen_;
    int region_top_ = 1;
    int region_bottom_;
    int scrolled_off_ = 0;
    int bells_ = 0;

    // The parser: its state, the bytes of what it is reading, those before them.
    Parse parse_ = Parse::ground;
    std::string current_;
    std::string recent_;
    std::size_t offset_ = 0;      // bytes fed before current_
    char32_t code_point_ = 0;     // of the UTF-8 character being read
    int continuation_bytes_ = 0;  // that it still needs
    // The last thing written was a glyph (REP may follow), and whether its bytes were one.
    bool after_glyph_ = false;
    bool glyph_before_sequence_ = false;
    std::uint8_t last_glyph_ = ' ';
    bool last_glyph_one_byte_ = true;

    std::string violations_;
    int violation_count_ = 0;
};

}  // namespace testing_support
