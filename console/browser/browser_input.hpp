// The keyboard and the pointer of the browser page, turned into the key codes
// the programs read, as the terminal edge gives them: the page hands over each
// key press (the KeyboardEvent's `key` and its modifiers), each click or tap
// on a cell, each wheel or swipe step and each press of its back control.
// No browser code: the page's glue (browser_device.hpp) feeds it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "console/keys.hpp"
#include "console/screen.hpp"

namespace console {

// The modifiers held with a key, as bits.
inline constexpr unsigned MODIFIER_CTRL = 1;
inline constexpr unsigned MODIFIER_ALT = 2;
inline constexpr unsigned MODIFIER_SHIFT = 4;
inline constexpr unsigned MODIFIER_META = 8;

// What became of a key press. `browser`: the programs have no use for it and
// the browser keeps it (its shortcuts, Tab out of the page, the function
// keys); the page must not prevent its default action. `ignored`: a key of
// the programs that gives no code (a character code page 437 lacks): the page
// takes it and nothing is typed. `taken`: its codes (or the Ctrl-Break) wait
// for the program.
enum class KeyUse { browser, ignored, taken };

// How a light-bar menu of the program looks on the screen: its labels stand
// from `label_column` for at most `label_width` columns, in `label`; the
// selected one in `bar`. A click is read against the cells as last shown.
struct MenuLook {
    int label_column;
    int label_width;
    Attribute label;
    Attribute bar;
};

class BrowserInput {
public:
    explicit BrowserInput(std::optional<MenuLook> menu_look = std::nullopt) : menu_look_(menu_look) {}

    // A key press. Named keys (arrows, PgUp, PgDn, Home, End, Insert, Delete,
    // Enter, Esc, Backspace) give the PC codes with or without Shift; with
    // Ctrl, Alt or Meta they are the browser's. Ctrl with a letter gives its
    // control code, except the letters of the browser's own window and tab
    // shortcuts (L, N, Q, R, T, W); Ctrl-\ is the Ctrl-Break. A key that types
    // one character (also with AltGr, which browsers report as Ctrl and Alt)
    // gives its code page 437 code, or is ignored where the code page lacks it.
    KeyUse press_key(std::string_view key, unsigned modifiers);
    // A click or tap on cell (`column`, `row`), 1-based, of `shown`. On a label
    // of a menu drawn as `menu_look` says, it gives the codes that take the
    // bar there (Up or Down, one a row) and Enter, as a person would type
    // them; elsewhere nothing. True where it gave codes.
    bool click(int column, int row, const CellGrid& shown);
    // `lines` steps of the wheel or a swipe: Down for each line down (positive),
    // Up for each line up.
    void scroll(int lines);
    // The page's back control: Esc.
    void back();

    // True when a code or the Ctrl-Break waits.
    bool has_event() const { return break_pressed_ || !codes_.empty(); }
    // The next code, or the Ctrl-Break once pressed (before any code still waiting).
    KeyEvent take();
    bool break_pending() const { return break_pressed_; }
    // Empties the keyboard buffer; a Ctrl-Break pressed stays pending.
    void discard() { codes_.clear(); }

private:
    void push_code(std::uint8_t code) { codes_.push_back(code); }
    void push_extended(std::uint8_t scan) {
        codes_.push_back(KEY_EXTENDED);
        codes_.push_back(scan);
    }

    std::optional<MenuLook> menu_look_;
    std::deque<std::uint8_t> codes_;
    bool break_pressed_ = false;
};

}  // namespace console
