#include "console/key_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

#include "console/cp437.hpp"

namespace console {
namespace {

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
enum class NamedKey : std::uint8_t {
    up, down, left, right, home, end, page_up, page_down, insert, delete_key,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    tab, enter, backspace, escape,
};

struct NamedKeyCodes {
    NamedKey key;
    Code plain;
    Code shift;
    Code ctrl;
    Code alt;
};

// The PC BIOS codes of each named key, alone and with one modifier held.
// Shift leaves the cursor and editing keys as they are.
constexpr NamedKeyCodes NAMED_KEYS[] = {
    {NamedKey::up,         extended(72),  extended(72),  extended(141), extended(152)},
    {NamedKey::down,       extended(80),  extended(80),  extended(145), extended(160)},
    {NamedKey::left,       extended(75),  extended(75),  extended(115), extended(155)},
    {NamedKey::right,      extended(77),  extended(77),  extended(116), extended(157)},
    {NamedKey::home,       extended(71),  extended(71),  extended(119), extended(151)},
    {NamedKey::end,        extended(79),  extended(79),  extended(117), extended(159)},
    {NamedKey::page_up,    extended(73),  extended(73),  extended(132), extended(153)},
    {NamedKey::page_down,  extended(81),  extended(81),  extended(118), extended(161)},
    {NamedKey::insert,     extended(82),  extended(82),  extended(146), extended(162)},
    {NamedKey::delete_key, extended(83),  extended(83),  extended(147), extended(163)},
    {NamedKey::f1,         extended(59),  extended(84),  extended(94),  extended(104)},
    {NamedKey::f2,         extended(60),  extended(85),  extended(95),  extended(105)},
    {NamedKey::f3,         extended(61),  extended(86),  extended(96),  extended(106)},
    {NamedKey::f4,         extended(62),  extended(87),  extended(97),  extended(107)},
    {NamedKey::f5,         extended(63),  extended(88),  extended(98),  extended(108)},
    {NamedKey::f6,         extended(64),  extended(89),  extended(99),  extended(109)},
    {NamedKey::f7,         extended(65),  extended(90),  extended(100), extended(110)},
    {NamedKey::f8,         extended(66),  extended(91),  extended(101), extended(111)},
    {NamedKey::f9,         extended(67),  extended(92),  extended(102), extended(112)},
    {NamedKey::f10,        extended(68),  extended(93),  extended(103), extended(113)},
    {NamedKey::f11,        extended(133), extended(135), extended(137), extended(139)},
    {NamedKey::f12,        extended(134), extended(136), extended(138), extended(140)},
    {NamedKey::tab,        plain(9),      extended(15),  extended(148), extended(165)},
    {NamedKey::enter,      plain(13),     plain(13),     plain(10),     extended(28)},
    {NamedKey::backspace,  plain(8),      plain(8),      plain(127),    extended(14)},
    {NamedKey::escape,     plain(27),     plain(27),     plain(27),     extended(1)},
};

constexpr bool named_keys_in_order() {
    for (std::size_t index = 0; index < std::size(NAMED_KEYS); ++index) {
        if (static_cast<std::size_t>(NAMED_KEYS[index].key) != index) return false;
    }
    return true;
}
static_assert(named_keys_in_order(), "NAMED_KEYS is indexed by NamedKey");

struct CharacterKeyCodes {
    char unshifted;
    char shifted;
    Code ctrl;
    Code alt;
};

// The keys of the main block that type a character: what Ctrl and Alt make of
// them. Alt gives the key's scan code whether Shift is held or not.
constexpr CharacterKeyCodes CHARACTER_KEYS[] = {
    {'`', '~', no_code(), extended(41)},
    {'1', '!', no_code(), extended(120)},
    {'2', '@', extended(3), extended(121)},
    {'3', '#', no_code(), extended(122)},
    {'4', '$', no_code(), extended(123)},
    {'5', '%', no_code(), extended(124)},
    {'6', '^', plain(30), extended(125)},
    {'7', '&', no_code(), extended(126)},
    {'8', '*', no_code(), extended(127)},
    {'9', '(', no_code(), extended(128)},
    {'0', ')', no_code(), extended(129)},
    {'-', '_', plain(31), extended(130)},
    {'=', '+', no_code(), extended(131)},
    {'q', 'Q', plain(17), extended(16)},
    {'w', 'W', plain(23), extended(17)},
    {'e', 'E', plain(5), extended(18)},
    {'r', 'R', plain(18), extended(19)},
    {'t', 'T', plain(20), extended(20)},
    {'y', 'Y', plain(25), extended(21)},
    {'u', 'U', plain(21), extended(22)},
    {'i', 'I', plain(9), extended(23)},
    {'o', 'O', plain(15), extended(24)},
    {'p', 'P', plain(16), extended(25)},
    {'[', '{', plain(27), extended(26)},
    {']', '}', plain(29), extended(27)},
    {'\\', '|', break_request(), extended(43)},  // Ctrl-\ is the terminal's quit key
    {'a', 'A', plain(1), extended(30)},
    {'s', 'S', plain(19), extended(31)},
    {'d', 'D', plain(4), extended(32)},
    {'f', 'F', plain(6), extended(33)},
    {'g', 'G', plain(7), extended(34)},
    {'h', 'H', plain(8), extended(35)},
    {'j', 'J', plain(10), extended(36)},
    {'k', 'K', plain(11), extended(37)},
    {'l', 'L', plain(12), extended(38)},
    {';', ':', no_code(), extended(39)},
    {'\'', '"', no_code(), extended(40)},
    {'z', 'Z', plain(26), extended(44)},
    {'x', 'X', plain(24), extended(45)},
    {'c', 'C', plain(3), extended(46)},
    {'v', 'V', plain(22), extended(47)},
    {'b', 'B', plain(2), extended(48)},
    {'n', 'N', plain(14), extended(49)},
    {'m', 'M', plain(13), extended(50)},
    {',', '<', no_code(), extended(51)},
    {'.', '>', no_code(), extended(52)},
    {'/', '?', no_code(), extended(53)},
    // Terminals send NUL for Ctrl-Space; Alt-Space types a space on the PC.
    {' ', ' ', extended(3), plain(32)},
};

const CharacterKeyCodes* find_character_key(std::uint8_t character) {
    for (const CharacterKeyCodes& row : CHARACTER_KEYS) {
        if (static_cast<std::uint8_t>(row.unshifted) == character ||
            static_cast<std::uint8_t>(row.shifted) == character) {
            return &row;
        }
    }
    return nullptr;
}

// A key as a sequence names it: a named key, or the key that types `character`
// (a code page 437 byte).
struct Key {
    bool is_named = false;
    NamedKey name = NamedKey::up;
    std::uint8_t character = 0;
};
constexpr Key named(NamedKey name) { return {true, name, 0}; }
constexpr Key character(char value) { return {false, NamedKey::up, static_cast<std::uint8_t>(value)}; }

// Ctrl wins over Alt, Alt over Shift. Ctrl with a key that has no Ctrl code
// gives nothing, as on the PC; Alt with a character the PC keyboard cannot
// type leaves the character alone.
Code resolve(Key key, Modifiers modifiers) {
    if (key.is_named) {
        const NamedKeyCodes& row = NAMED_KEYS[static_cast<std::size_t>(key.name)];
        if (modifiers & CTRL) return row.ctrl;
        if (modifiers & ALT) return row.alt;
        if (modifiers & SHIFT) return row.shift;
        return row.plain;
    }
    const CharacterKeyCodes* row = find_character_key(key.character);
    if (modifiers & CTRL) return row != nullptr ? row->ctrl : no_code();
    if (modifiers & ALT) return row != nullptr ? row->alt : plain(key.character);
    if ((modifiers & SHIFT) && row != nullptr && key.character == static_cast<std::uint8_t>(row->unshifted)) {
        return plain(static_cast<std::uint8_t>(row->shifted));
    }
    return plain(key.character);
}

struct KeyWithModifiers {
    Key key;
    Modifiers modifiers;
};

struct ControlByte {
    std::uint8_t byte;
    KeyWithModifiers key;
};

// Control bytes that are not simply Ctrl and a letter. LF alone is Enter, as a
// terminal in raw mode may send it for the Enter key.
constexpr ControlByte CONTROL_BYTES[] = {
    {0, {character('2'), CTRL}},
    {8, {named(NamedKey::backspace), NO_MODIFIERS}},
    {9, {named(NamedKey::tab), NO_MODIFIERS}},
    {10, {named(NamedKey::enter), NO_MODIFIERS}},
    {13, {named(NamedKey::enter), NO_MODIFIERS}},
    {27, {named(NamedKey::escape), NO_MODIFIERS}},
    {28, {character('\\'), CTRL}},
    {29, {character(']'), CTRL}},
    {30, {character('6'), CTRL}},
    {31, {character('-'), CTRL}},
    {127, {named(NamedKey::backspace), NO_MODIFIERS}},
};

// The key that sends `byte`, a control byte (0-31 or 127).
KeyWithModifiers control_key(std::uint8_t byte) {
    for (const ControlByte& row : CONTROL_BYTES) {
        if (row.byte == byte) return row.key;
    }
    return {character(static_cast<char>('a' + byte - 1)), CTRL};
}

bool is_control_byte(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

struct FinalKey {
    char final_byte;
    Key key;
    Modifiers modifiers = NO_MODIFIERS;
    // Only as CSI 1;m with m from 2 to 16: without a modifier the sequence is
    // a cursor position report.
    bool needs_modifier = false;
};

// CSI final, alone or as CSI 1;m final.
constexpr FinalKey CSI_FINALS[] = {
    {'A', named(NamedKey::up)},
    {'B', named(NamedKey::down)},
    {'C', named(NamedKey::right)},
    {'D', named(NamedKey::left)},
    {'H', named(NamedKey::home)},
    {'F', named(NamedKey::end)},
    {'P', named(NamedKey::f1)},  // xterm, modified F1-F4
    {'Q', named(NamedKey::f2)},
    {'R', named(NamedKey::f3), NO_MODIFIERS, true},
    {'S', named(NamedKey::f4)},
    {'Z', named(NamedKey::tab), SHIFT},  // back-tab, xterm and most others
    {'a', named(NamedKey::up), SHIFT},   // rxvt: Shift with the arrows
    {'b', named(NamedKey::down), SHIFT},
    {'c', named(NamedKey::right), SHIFT},
    {'d', named(NamedKey::left), SHIFT},
};

// SS3 final, alone or with modifier digits (ESC O 5 A, ESC O 1;5 A).
constexpr FinalKey SS3_FINALS[] = {
    {'A', named(NamedKey::up)},  // cursor keys in application mode
    {'B', named(NamedKey::down)},
    {'C', named(NamedKey::right)},
    {'D', named(NamedKey::left)},
    {'H', named(NamedKey::home)},
    {'F', named(NamedKey::end)},
    {'P', named(NamedKey::f1)},  // VT100 PF1-PF4, xterm F1-F4
    {'Q', named(NamedKey::f2)},
    {'R', named(NamedKey::f3)},
    {'S', named(NamedKey::f4)},
    {'a', named(NamedKey::up), CTRL},  // rxvt: Ctrl with the arrows
    {'b', named(NamedKey::down), CTRL},
    {'c', named(NamedKey::right), CTRL},
    {'d', named(NamedKey::left), CTRL},
    // VT100 application keypad, which a terminal may be left in.
    {'M', named(NamedKey::enter)},
    {'X', character('=')},
    {'j', character('*')},
    {'k', character('+')},
    {'l', character(',')},
    {'m', character('-')},
    {'n', character('.')},
    {'o', character('/')},
    {'p', character('0')},
    {'q', character('1')},
    {'r', character('2')},
    {'s', character('3')},
    {'t', character('4')},
    {'u', character('5')},
    {'v', character('6')},
    {'w', character('7')},
    {'x', character('8')},
    {'y', character('9')},
};

// ESC [ [ final: the Linux console's F1-F5.
constexpr FinalKey LINUX_FINALS[] = {
    {'A', named(NamedKey::f1)},
    {'B', named(NamedKey::f2)},
    {'C', named(NamedKey::f3)},
    {'D', named(NamedKey::f4)},
    {'E', named(NamedKey::f5)},
};

const FinalKey* find_final(const auto& table, std::uint8_t final_byte) {
    for (const FinalKey& row : table) {
        if (static_cast<std::uint8_t>(row.final_byte) == final_byte) return &row;
    }
    return nullptr;
}

struct NumberKey {
    int number;
    Key key;
    Modifiers modifiers = NO_MODIFIERS;
};

// CSI n ~ and its modified forms.
constexpr NumberKey CSI_NUMBERS[] = {
    {1, named(NamedKey::home)},  // VT220 Find; Linux console, tmux and screen Home
    {2, named(NamedKey::insert)},
    {3, named(NamedKey::delete_key)},
    {4, named(NamedKey::end)},  // VT220 Select; Linux console, tmux and screen End
    {5, named(NamedKey::page_up)},
    {6, named(NamedKey::page_down)},
    {7, named(NamedKey::home)},  // rxvt
    {8, named(NamedKey::end)},   // rxvt
    {11, named(NamedKey::f1)},   // rxvt and old xterm
    {12, named(NamedKey::f2)},
    {13, named(NamedKey::f3)},
    {14, named(NamedKey::f4)},
    {15, named(NamedKey::f5)},
    {17, named(NamedKey::f6)},
    {18, named(NamedKey::f7)},
    {19, named(NamedKey::f8)},
    {20, named(NamedKey::f9)},
    {21, named(NamedKey::f10)},
    {23, named(NamedKey::f11)},
    {24, named(NamedKey::f12)},
    // F13-F20 of the VT220 keyboard, which the Linux console sends for Shift
    // with its function keys.
    {25, named(NamedKey::f1), SHIFT},
    {26, named(NamedKey::f2), SHIFT},
    {28, named(NamedKey::f3), SHIFT},
    {29, named(NamedKey::f4), SHIFT},
    {31, named(NamedKey::f5), SHIFT},
    {32, named(NamedKey::f6), SHIFT},
    {33, named(NamedKey::f7), SHIFT},
    {34, named(NamedKey::f8), SHIFT},
};

struct NumberSuffix {
    char final_byte;
    Modifiers modifiers;
};

// How CSI n ends: ~ in general, the others from rxvt.
constexpr NumberSuffix NUMBER_SUFFIXES[] = {
    {'~', NO_MODIFIERS},
    {'$', SHIFT},
    {'^', CTRL},
    {'@', CTRL | SHIFT},
};

// xterm's modifyOtherKeys (CSI 27;m;code ~) and the "CSI code;m u" form name
// a key by the code point it types; these name the keys that type controls.
struct CodePointKey {
    char32_t code_point;
    NamedKey key;
};
constexpr CodePointKey CODE_POINT_KEYS[] = {
    {8, NamedKey::backspace},
    {9, NamedKey::tab},
    {13, NamedKey::enter},
    {27, NamedKey::escape},
    {127, NamedKey::backspace},
};

// The keypad's keys in the keyboard protocol's "CSI code u" form (kitty,
// foot, WezTerm and others send them so once escape codes are disambiguated):
// each as the key of the main block, or the cursor key, it stands for.
struct KeypadKey {
    int code_point;
    Key key;
};
constexpr KeypadKey KEYPAD_KEYS[] = {
    {57399, character('0')}, {57400, character('1')}, {57401, character('2')}, {57402, character('3')},
    {57403, character('4')}, {57404, character('5')}, {57405, character('6')}, {57406, character('7')},
    {57407, character('8')}, {57408, character('9')}, {57409, character('.')}, {57410, character('/')},
    {57411, character('*')}, {57412, character('-')}, {57413, character('+')}, {57414, named(NamedKey::enter)},
    {57415, character('=')}, {57416, character(',')}, {57417, named(NamedKey::left)},
    {57418, named(NamedKey::right)}, {57419, named(NamedKey::up)}, {57420, named(NamedKey::down)},
    {57421, named(NamedKey::page_up)}, {57422, named(NamedKey::page_down)}, {57423, named(NamedKey::home)},
    {57424, named(NamedKey::end)}, {57425, named(NamedKey::insert)}, {57426, named(NamedKey::delete_key)},
};

std::optional<Key> code_point_key(int code_point) {
    if (code_point < 0) return std::nullopt;
    for (const CodePointKey& row : CODE_POINT_KEYS) {
        if (row.code_point == static_cast<char32_t>(code_point)) return named(row.key);
    }
    for (const KeypadKey& row : KEYPAD_KEYS) {
        if (row.code_point == code_point) return row.key;
    }
    if (code_point < 0x20 || code_point == 0x7F) return std::nullopt;
    std::optional<std::uint8_t> byte = unicode_to_cp437(static_cast<char32_t>(code_point));
    if (!byte) return std::nullopt;
    return Key{false, NamedKey::up, *byte};
}

// The numeric parameters of a sequence: fields split by ';', each with an
// optional ':' sub-value. Private markers and intermediates make it no key.
struct Parameters {
    static constexpr int CAPACITY = 4;
    int count = 0;
    std::array<int, CAPACITY> values{};     // -1 where the field was empty
    std::array<int, CAPACITY> sub_values{};  // the first sub-value, or -1
};

std::optional<Parameters> parse_parameters(std::string_view text) {
    Parameters parameters;
    if (text.empty()) return parameters;
    parameters.count = 1;
    parameters.values.fill(-1);
    parameters.sub_values.fill(-1);
    int sub_index = 0;
    // Large enough for any code point; bounded so that no number overflows.
    constexpr int NUMBER_LIMIT = 10'000'000;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            int* target = nullptr;
            std::size_t field = static_cast<std::size_t>(parameters.count - 1);
            if (sub_index == 0) target = &parameters.values[field];
            if (sub_index == 1) target = &parameters.sub_values[field];
            if (target != nullptr) {
                int digit = c - '0';
                *target = *target < 0 ? digit : std::min(*target * 10 + digit, NUMBER_LIMIT);
            }
        } else if (c == ';') {
            if (parameters.count == Parameters::CAPACITY) return std::nullopt;
            ++parameters.count;
            sub_index = 0;
        } else if (c == ':') {
            ++sub_index;
        } else {
            return std::nullopt;
        }
    }
    return parameters;
}

// m = 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); Meta counts as Alt. Higher bits
// (Caps Lock and the like in some terminals) are ignored. An empty field is 1.
std::optional<Modifiers> decode_modifiers(int value) {
    if (value < 0) return NO_MODIFIERS;
    if (value < 1) return std::nullopt;
    int bits = value - 1;
    Modifiers modifiers = NO_MODIFIERS;
    if (bits & 1) modifiers |= SHIFT;
    if (bits & (2 | 8)) modifiers |= ALT;
    if (bits & 4) modifiers |= CTRL;
    return modifiers;
}

bool is_plain_number(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) { return byte >= low && byte <= high; }

void emit(Code code, std::vector<KeyEvent>& out) {
    switch (code.kind) {
        case Code::Kind::none:
            break;
        case Code::Kind::plain:
            out.push_back({KeyEvent::Kind::code, code.value});
            break;
        case Code::Kind::extended:
            out.push_back({KeyEvent::Kind::code, KEY_EXTENDED});
            out.push_back({KeyEvent::Kind::code, code.value});
            break;
        case Code::Kind::break_request:
            out.push_back({KeyEvent::Kind::ctrl_break, 0});
            break;
    }
}

void emit_key(Key key, Modifiers modifiers, std::vector<KeyEvent>& out) { emit(resolve(key, modifiers), out); }

// The button field of a mouse report: bits 0-1 the button (3: released, in
// the X10 form), 2-4 Shift, Alt and Ctrl, 5 motion, 6 the wheel. A press of
// the primary button and a step of the wheel (64 up, 65 down) are actions,
// with any modifier; nothing else is.
std::optional<MouseEvent::Action> mouse_action(int button, bool pressed) {
    constexpr int MODIFIER_BITS = 4 | 8 | 16;
    switch (button & ~MODIFIER_BITS) {
        case 0: return pressed ? std::optional(MouseEvent::Action::press) : std::nullopt;
        case 64: return MouseEvent::Action::wheel_up;
        case 65: return MouseEvent::Action::wheel_down;
        default: return std::nullopt;
    }
}

void emit_mouse(int button, bool pressed, int column, int row, std::vector<KeyEvent>& out) {
    std::optional<MouseEvent::Action> action = mouse_action(button, pressed);
    if (action && column >= 1 && row >= 1) out.push_back({KeyEvent::Kind::mouse, 0, MouseEvent{*action, column, row}});
}

// The clock's value is opaque to the decoder, so time arithmetic saturates at
// the ends of the 64-bit range instead of overflowing.
std::int64_t elapsed_ms(std::int64_t since_ms, std::int64_t now_ms) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(now_ms, since_ms, &difference))
        return now_ms > since_ms ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

std::int64_t later_ms(std::int64_t at_ms, std::int64_t delay_ms) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(at_ms, delay_ms, &sum)) return std::numeric_limits<std::int64_t>::max();
    return sum;
}

}  // namespace

KeyDecoder::KeyDecoder(InputEncoding encoding) : encoding_(encoding) {}

void KeyDecoder::take_cursor_reports(std::vector<CursorReport>& out) {
    out.insert(out.end(), cursor_reports_.begin(), cursor_reports_.end());
    cursor_reports_.clear();
}

void KeyDecoder::take_mode_reports(std::vector<ModeReport>& out) {
    out.insert(out.end(), mode_reports_.begin(), mode_reports_.end());
    mode_reports_.clear();
}

void KeyDecoder::take_keyboard_flags_reports(std::vector<int>& out) {
    out.insert(out.end(), keyboard_flags_reports_.begin(), keyboard_flags_reports_.end());
    keyboard_flags_reports_.clear();
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out) {
    advance(now_ms, out);
    feed_following(bytes, now_ms, out);
}

void KeyDecoder::feed_following(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out) {
    for (char byte : bytes) take(static_cast<std::uint8_t>(byte), now_ms, out);
    if (!bytes.empty()) last_byte_ms_ = now_ms;
}

void KeyDecoder::advance(std::int64_t now_ms, std::vector<KeyEvent>& out) {
    // The same sum as `deadline`, so that advancing to the deadline always settles.
    if (state_ != State::ground && now_ms >= later_ms(last_byte_ms_, pending_timeout_ms())) settle(out);
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
    if (state_ == State::ground) return std::nullopt;
    return later_ms(last_byte_ms_, pending_timeout_ms());
}

std::int64_t KeyDecoder::pending_timeout_ms() const {
    return last_byte_ms_ < answers_until_ms_ && pending_can_be_answer() ? ANSWER_TIMEOUT_MS : ESCAPE_TIMEOUT_MS;
}

bool KeyDecoder::pending_can_be_answer() const {
    switch (state_) {
        case State::escape:
        case State::escape_escape:
        case State::control_string:
        case State::control_string_escape:
            return true;
        case State::control_sequence:
            // A cursor position report (row ; column R) or a mode report (? mode ; state $ y) so far.
            return !sequence_broken_ && std::all_of(parameters_.begin(), parameters_.end(), [](char c) {
                       return (c >= '0' && c <= '9') || c == ';' || c == '?' || c == '$';
                   });
        case State::ground:
        case State::linux_function:
        case State::single_shift:
        case State::mouse_report:
            return false;
    }
    return false;
}

void KeyDecoder::begin_sequence(State state, bool alt) {
    state_ = state;
    sequence_alt_ = alt;
    sequence_broken_ = false;
    intermediate_seen_ = false;
    parameters_.clear();
    string_has_content_ = false;
}

bool KeyDecoder::collect_sequence_byte(std::uint8_t byte) {
    // ECMA-48: parameter bytes 0x30-0x3F, then intermediate bytes 0x20-0x2F.
    if (in_range(byte, 0x30, 0x3F)) {
        if (intermediate_seen_) sequence_broken_ = true;
    } else if (in_range(byte, 0x20, 0x2F)) {
        intermediate_seen_ = true;
    } else {
        return false;
    }
    if (parameters_.size() >= PARAMETER_LIMIT)
        sequence_broken_ = true;
    else
        parameters_.push_back(static_cast<char>(byte));
    return true;
}

void KeyDecoder::take(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyEvent>& out) {
    switch (state_) {
        case State::ground:
            take_ground(byte, now_ms, out);
            return;

        case State::escape:
            take_after_escape(byte, now_ms, out);
            return;

        case State::escape_escape:
            // rxvt puts an ESC in front of a whole sequence for Alt; before
            // anything else the two ESCs were the Esc key pressed twice.
            if (byte == '[') {
                begin_sequence(State::control_sequence, true);
            } else if (byte == 'O') {
                begin_sequence(State::single_shift, true);
            } else {
                state_ = State::ground;
                emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
                emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
                take_ground(byte, now_ms, out);
            }
            return;

        case State::control_sequence: {
            bool nothing_yet = parameters_.empty() && !intermediate_seen_;
            if (nothing_yet && byte == '[') {
                state_ = State::linux_function;
            } else if (nothing_yet && byte == 'M') {
                state_ = State::mouse_report;
                mouse_bytes_left_ = 3;
            } else if (byte == '$' && !intermediate_seen_ && is_plain_number(parameters_)) {
                // rxvt ends CSI n with '$' for Shift, where ECMA-48 would read
                // an intermediate; a reply that uses '$' has more than one number.
                state_ = State::ground;
                finish_control_sequence(byte, out);
            } else if (!collect_sequence_byte(byte)) {
                state_ = State::ground;
                if (in_range(byte, 0x40, 0x7E))
                    finish_control_sequence(byte, out);
                else
                    // Not part of any sequence: the broken sequence is dropped and
                    // the byte stands on its own (an ESC starts the next sequence).
                    take_ground(byte, now_ms, out);
            }
            return;
        }

        case State::linux_function:
            state_ = State::ground;
            if (in_range(byte, 0x20, 0x7E)) {
                if (const FinalKey* row = find_final(LINUX_FINALS, byte)) {
                    emit_key(row->key, row->modifiers | (sequence_alt_ ? ALT : NO_MODIFIERS), out);
                }
            } else {
                take_ground(byte, now_ms, out);
            }
            return;

        case State::single_shift:
            if (!collect_sequence_byte(byte)) {
                state_ = State::ground;
                if (in_range(byte, 0x40, 0x7E))
                    finish_single_shift(byte, out);
                else
                    take_ground(byte, now_ms, out);
            }
            return;

        case State::control_string:
            if (byte == 0x07) {
                state_ = State::ground;
            } else if (byte == 0x1B) {
                state_ = State::control_string_escape;
            } else {
                string_has_content_ = true;
            }
            return;

        case State::control_string_escape:
            if (byte == '\\') {
                state_ = State::ground;
            } else {
                // An ESC that is not the start of ST cuts the string short and
                // begins a sequence of its own.
                state_ = State::escape;
                take_after_escape(byte, now_ms, out);
            }
            return;

        case State::mouse_report:
            // Three raw bytes: button and column and row, each plus 32.
            x10_report_[static_cast<std::size_t>(3 - mouse_bytes_left_)] = byte;
            if (--mouse_bytes_left_ == 0) {
                state_ = State::ground;
                if (sequence_alt_) emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
                emit_mouse(x10_report_[0] - 32, (x10_report_[0] & 3) != 3, x10_report_[1] - 32, x10_report_[2] - 32, out);
            }
            return;
    }
}

void KeyDecoder::take_ground(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyEvent>& out) {
    if (after_carriage_return_) {
        after_carriage_return_ = false;
        // Telnet sends CR LF or CR NUL for Enter.
        if ((byte == '\n' || byte == 0) && elapsed_ms(carriage_return_ms_, now_ms) < ESCAPE_TIMEOUT_MS) return;
    }
    if (utf8_bytes_left_ > 0) {
        if ((byte & 0xC0) == 0x80) {
            utf8_code_point_ = (utf8_code_point_ << 6) | (byte & 0x3F);
            if (--utf8_bytes_left_ == 0) {
                bool valid = utf8_code_point_ >= utf8_minimum_ && utf8_code_point_ <= 0x10FFFF &&
                             !(utf8_code_point_ >= 0xD800 && utf8_code_point_ <= 0xDFFF);
                if (valid && !utf8_alt_) {
                    // A glyph the PC shows for a control code (← for Esc, ☺ for
                    // Ctrl-A) is typed text, never that control: it is ignored.
                    std::optional<std::uint8_t> code = unicode_to_cp437(utf8_code_point_);
                    if (code && *code >= 32 && *code != 127) emit(plain(*code), out);
                }
            }
            return;
        }
        utf8_bytes_left_ = 0;  // the character was cut short: dropped
    }
    utf8_alt_ = false;
    if (byte == 0x1B) {
        state_ = State::escape;
        return;
    }
    if (is_control_byte(byte)) {
        KeyWithModifiers key = control_key(byte);
        emit_key(key.key, key.modifiers, out);
        if (byte == '\r') {
            after_carriage_return_ = true;
            carriage_return_ms_ = now_ms;
        }
        return;
    }
    take_text_byte(byte, out);
}

void KeyDecoder::take_text_byte(std::uint8_t byte, std::vector<KeyEvent>& out) {
    if (byte < 0x80 || encoding_ == InputEncoding::cp437) {
        emit(plain(byte), out);
        return;
    }
    if (in_range(byte, 0xC2, 0xDF)) {
        utf8_bytes_left_ = 1;
        utf8_code_point_ = byte & 0x1F;
        utf8_minimum_ = 0x80;
    } else if (in_range(byte, 0xE0, 0xEF)) {
        utf8_bytes_left_ = 2;
        utf8_code_point_ = byte & 0x0F;
        utf8_minimum_ = 0x800;
    } else if (in_range(byte, 0xF0, 0xF4)) {
        utf8_bytes_left_ = 3;
        utf8_code_point_ = byte & 0x07;
        utf8_minimum_ = 0x10000;
    }
    // Anything else (a stray continuation byte, C0, C1, F5-FF) is dropped.
}

void KeyDecoder::take_after_escape(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyEvent>& out) {
    switch (byte) {
        case 0x1B:
            state_ = State::escape_escape;
            return;
        case '[':
            begin_sequence(State::control_sequence, false);
            return;
        case 'O':
            begin_sequence(State::single_shift, false);
            return;
        case ']':  // OSC
        case 'P':  // DCS
        case 'X':  // SOS
        case '^':  // PM
        case '_':  // APC
            begin_sequence(State::control_string, false);
            introducer_ = byte;
            return;
        default:
            break;
    }
    state_ = State::ground;
    if (is_control_byte(byte)) {
        KeyWithModifiers key = control_key(byte);
        emit_key(key.key, key.modifiers | ALT, out);
        if (byte == '\r') {
            after_carriage_return_ = true;
            carriage_return_ms_ = now_ms;
        }
    } else if (byte < 0x80) {
        emit_key(character(static_cast<char>(byte)), ALT, out);
    } else if (encoding_ == InputEncoding::utf8) {
        // Alt with a character beyond ASCII (a national key): the PC has no
        // code for it, so the whole character, however many bytes, gives nothing.
        take_text_byte(byte, out);
        utf8_alt_ = utf8_bytes_left_ > 0;
    }
    // In code page 437 that character is this one byte: it gives nothing either.
}

void KeyDecoder::finish_control_sequence(std::uint8_t final_byte, std::vector<KeyEvent>& out) {
    if (sequence_broken_) return;
    if ((final_byte == 'M' || final_byte == 'm') && parameters_.starts_with('<')) {
        // An SGR mouse report: < button ; column ; row, M pressed, m released.
        std::optional<Parameters> report = parse_parameters(std::string_view(parameters_).substr(1));
        if (report && report->count == 3 && report->sub_values[0] < 0) {
            if (sequence_alt_) emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
            emit_mouse(report->values[0], final_byte == 'M', report->values[1], report->values[2], out);
        }
        return;
    }
    if (final_byte == 'u' && parameters_.starts_with('?')) {
        // The keyboard protocol's flags: ? flags u.
        std::optional<Parameters> report = parse_parameters(std::string_view(parameters_).substr(1));
        if (report && report->count == 1 && report->values[0] >= 0 && report->sub_values[0] < 0) {
            if (sequence_alt_) emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
            keyboard_flags_reports_.push_back(report->values[0]);
        }
        return;
    }
    if (final_byte == 'y' && parameters_.starts_with('?') && parameters_.ends_with('$')) {
        // A private mode report: ? mode ; state $ y.
        std::optional<Parameters> report =
            parse_parameters(std::string_view(parameters_).substr(1, parameters_.size() - 2));
        if (report && report->count == 2 && report->values[0] >= 0 && report->values[1] >= 0 &&
            report->sub_values[0] < 0 && report->sub_values[1] < 0) {
            if (sequence_alt_) emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
            mode_reports_.push_back({report->values[0], report->values[1]});
        }
        return;
    }
    std::optional<Parameters> parsed = parse_parameters(parameters_);
    if (!parsed) return;
    const Parameters& parameters = *parsed;
    Modifiers prefix = sequence_alt_ ? ALT : NO_MODIFIERS;

    for (const NumberSuffix& suffix : NUMBER_SUFFIXES) {
        if (static_cast<std::uint8_t>(suffix.final_byte) != final_byte) continue;
        if (parameters.count == 0) return;
        if (final_byte == '~' && parameters.values[0] == 27) {
            // xterm modifyOtherKeys: CSI 27 ; m ; code ~
            if (parameters.count != 3) return;
            std::optional<Key> key = code_point_key(parameters.values[2]);
            std::optional<Modifiers> modifiers = decode_modifiers(parameters.values[1]);
            if (key && modifiers) emit_key(*key, *modifiers | prefix, out);
            return;
        }
        const NumberKey* found = nullptr;
        for (const NumberKey& row : CSI_NUMBERS) {
            if (row.number == parameters.values[0]) found = &row;
        }
        if (found == nullptr) return;
        Modifiers modifiers = found->modifiers | suffix.modifiers | prefix;
        if (parameters.count == 2 && final_byte == '~') {
            std::optional<Modifiers> sent = decode_modifiers(parameters.values[1]);
            if (!sent) return;
            modifiers |= *sent;
        } else if (parameters.count != 1) {
            return;
        }
        emit_key(found->key, modifiers, out);
        return;
    }

    if (final_byte == 'u') {
        // CSI code ; m[:event] u, with a release event (3) not being a key press.
        if (parameters.count < 1 || parameters.count > 3) return;
        if (parameters.count >= 2 && parameters.sub_values[1] == 3) return;
        std::optional<Key> key = code_point_key(parameters.values[0]);
        std::optional<Modifiers> modifiers = decode_modifiers(parameters.count >= 2 ? parameters.values[1] : -1);
        if (key && modifiers) emit_key(*key, *modifiers | prefix, out);
        return;
    }

    if (final_byte == 'R' && parameters.count == 2 && parameters.values[0] >= 2 && parameters.values[1] >= 1 &&
        parameters.sub_values[0] < 0 && parameters.sub_values[1] < 0) {
        // A cursor position report from below row 1: no key has this form, so
        // an Esc just before it was the Esc key, typed as the report came.
        if (sequence_alt_) emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
        cursor_reports_.push_back({parameters.values[0], parameters.values[1]});
        return;
    }

    const FinalKey* row = find_final(CSI_FINALS, final_byte);
    if (row == nullptr) return;
    Modifiers modifiers = row->modifiers | prefix;
    if (parameters.count == 0) {
        if (row->needs_modifier) return;
    } else if (parameters.count == 2 && (parameters.values[0] == 1 || parameters.values[0] < 0)) {
        int value = parameters.values[1];
        if (row->needs_modifier && (value < 2 || value > 16)) return;
        std::optional<Modifiers> sent = decode_modifiers(value);
        if (!sent) return;
        modifiers |= *sent;
    } else {
        return;
    }
    emit_key(row->key, modifiers, out);
}

void KeyDecoder::finish_single_shift(std::uint8_t final_byte, std::vector<KeyEvent>& out) {
    if (sequence_broken_) return;
    std::optional<Parameters> parameters = parse_parameters(parameters_);
    if (!parameters) return;
    const FinalKey* row = find_final(SS3_FINALS, final_byte);
    if (row == nullptr) return;
    int modifier_value = -1;
    if (parameters->count == 1) {
        modifier_value = parameters->values[0];
    } else if (parameters->count == 2 && parameters->values[0] == 1) {
        modifier_value = parameters->values[1];
    } else if (parameters->count != 0) {
        return;
    }
    std::optional<Modifiers> modifiers = decode_modifiers(modifier_value);
    if (!modifiers) return;
    emit_key(row->key, row->modifiers | *modifiers | (sequence_alt_ ? ALT : NO_MODIFIERS), out);
}

void KeyDecoder::settle(std::vector<KeyEvent>& out) {
    State settled = state_;
    state_ = State::ground;
    bool nothing_after_introducer = parameters_.empty() && !intermediate_seen_;
    switch (settled) {
        case State::escape:
            emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
            return;
        case State::escape_escape:
            emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
            emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
            return;
        case State::control_sequence:
        case State::single_shift:
            // ESC [ or ESC O and then silence: Alt-[ or Alt-O.
            if (!nothing_after_introducer) return;
            if (sequence_alt_) emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
            emit_key(character(settled == State::control_sequence ? '[' : 'O'), ALT, out);
            return;
        case State::control_string:
            if (!string_has_content_) emit_key(character(static_cast<char>(introducer_)), ALT, out);
            return;
        case State::ground:
        case State::linux_function:
        case State::control_string_escape:
        case State::mouse_report:
            return;
    }
}

}  // namespace console
