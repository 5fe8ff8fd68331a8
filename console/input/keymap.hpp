// The PC keyboard as the decoder gives it: what a key yields (nothing, a
// code, 0 and a scan code, or the break request), the modifiers, the keys
// that type no character, and the tables that turn a key with its modifiers,
// a control byte or a code point into the PC's codes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "console/keys.hpp"

namespace console::input {

// What a key gives: nothing, one code, 0 and a scan code, or the break request.
struct Code {
    enum class Kind : std::uint8_t { none, plain, extended, break_request };
    Kind kind = Kind::none;
    std::uint8_t value = 0;
};
constexpr Code no_code() { return {}; }
constexpr Code plain(std::uint8_t value) { return {Code::Kind::plain, value}; }
constexpr Code extended(std::uint8_t scan) { return {Code::Kind::extended, scan}; }
constexpr Code break_request() { return {Code::Kind::break_request, 0}; }

using Modifiers = std::uint8_t;
constexpr Modifiers NO_MODIFIERS = 0;
constexpr Modifiers SHIFT = 1;
constexpr Modifiers ALT = 2;
constexpr Modifiers CTRL = 4;

// The keys that do not type a character.
// clang-format off
enum class NamedKey : std::uint8_t {
    up, down, left, right, home, end, page_up, page_down, insert, delete_key,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    tab, enter, backspace, escape,
};
// clang-format on

// A key as a sequence names it: a named key, or the key that types `character`
// (a code page 437 byte).
struct Key {
    bool is_named = false;
    NamedKey name = NamedKey::up;
    std::uint8_t character = 0;
};
constexpr Key named(NamedKey name) { return {true, name, 0}; }
constexpr Key character(char value) { return {false, NamedKey::up, static_cast<std::uint8_t>(value)}; }

// The PC code of `key` with `modifiers` held. Ctrl wins over Alt, Alt over
// Shift. Ctrl with a key that has no Ctrl code gives nothing, as on the PC;
// Alt with a character the PC keyboard cannot type leaves the character alone.
Code resolve(Key key, Modifiers modifiers);

struct KeyWithModifiers {
    Key key;
    Modifiers modifiers;
};

// The key that sends `byte`, a control byte (0-31 or 127).
KeyWithModifiers control_key(std::uint8_t byte);
bool is_control_byte(std::uint8_t byte);

// The key that types `code_point`, as xterm's modifyOtherKeys and the
// "CSI code u" form name keys; nothing where the PC has none.
std::optional<Key> code_point_key(int code_point);

// Appends the events of `code`, and of `key` with `modifiers` held.
void emit(Code code, std::vector<KeyEvent>& out);
void emit_key(Key key, Modifiers modifiers, std::vector<KeyEvent>& out);

}  // namespace console::input
