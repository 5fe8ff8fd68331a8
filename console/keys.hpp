// The key codes the console hands out, as a PC keyboard gives them: a plain
// key is one code, an extended key is KEY_EXTENDED followed by its scan code.
#pragma once

#include <cstdint>

namespace console {

// Codes of plain keys.
inline constexpr std::uint8_t KEY_EXTENDED = 0;
inline constexpr std::uint8_t KEY_CTRL_A = 1;
inline constexpr std::uint8_t KEY_CTRL_C = 3;
inline constexpr std::uint8_t KEY_CTRL_D = 4;
inline constexpr std::uint8_t KEY_CTRL_F = 6;
inline constexpr std::uint8_t KEY_BACKSPACE = 8;
inline constexpr std::uint8_t KEY_ENTER = 13;
inline constexpr std::uint8_t KEY_CTRL_S = 19;
inline constexpr std::uint8_t KEY_ESCAPE = 27;
// The first code that is a character rather than a control key.
inline constexpr std::uint8_t FIRST_CHARACTER_CODE = 32;

// Second codes of extended keys.
inline constexpr std::uint8_t SCAN_HOME = 71;
inline constexpr std::uint8_t SCAN_UP = 72;
inline constexpr std::uint8_t SCAN_PAGE_UP = 73;
inline constexpr std::uint8_t SCAN_LEFT = 75;
inline constexpr std::uint8_t SCAN_RIGHT = 77;
inline constexpr std::uint8_t SCAN_END = 79;
inline constexpr std::uint8_t SCAN_DOWN = 80;
inline constexpr std::uint8_t SCAN_PAGE_DOWN = 81;

// A mouse action, where the terminal reports the mouse: a press of the
// primary button on a cell, or one step of the wheel with the pointer on a
// cell. Cells are the terminal's, 1-based from its top-left corner, where the
// screen's 80x25 area starts. Releases, other buttons and motion are no actions.
struct MouseEvent {
    enum class Action : std::uint8_t { press, wheel_up, wheel_down };
    Action action = Action::press;
    int column = 0;
    int row = 0;
    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// What a read of the input gives: a key code, the user's request to break
// off, or a mouse action (never a code: the keyboard's codes stay as they are).
struct KeyEvent {
    enum class Kind { code, ctrl_break, mouse };
    Kind kind = Kind::code;
    std::uint8_t code = 0;
    MouseEvent mouse{};
};

}  // namespace console
