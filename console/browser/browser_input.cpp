#include "console/browser/browser_input.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "console/cp437.hpp"

namespace console {

namespace {

// The keys with a name in KeyboardEvent.key and a code of the PC's: one
// code, or KEY_EXTENDED and a scan code.
struct NamedKey {
    std::string_view name;
    bool extended;
    std::uint8_t code;
};
constexpr NamedKey NAMED_KEYS[] = {
    {"ArrowUp", true, SCAN_UP},        {"ArrowDown", true, SCAN_DOWN},
    {"ArrowLeft", true, SCAN_LEFT},    {"ArrowRight", true, SCAN_RIGHT},
    {"PageUp", true, SCAN_PAGE_UP},    {"PageDown", true, SCAN_PAGE_DOWN},
    {"Home", true, SCAN_HOME},         {"End", true, SCAN_END},
    {"Insert", true, 82},              {"Delete", true, 83},
    {"Enter", false, KEY_ENTER},       {"Escape", false, KEY_ESCAPE},
    {"Backspace", false, KEY_BACKSPACE},
};

// Ctrl with these letters opens, closes or reloads a window or tab, or goes
// to the address bar: the browser keeps them, the programs never read them.
constexpr std::string_view BROWSER_CONTROL_LETTERS = "lnqrtw";
constexpr char BREAK_CHARACTER = '\\';
constexpr std::uint8_t CONTROL_CODE_MASK = 0x1F;

// The code point of `text` when it is exactly one UTF-8 character.
std::optional<char32_t> single_character(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto lead = static_cast<std::uint8_t>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || text.size() != length) return std::nullopt;
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t index = 1; index < length; ++index) {
        auto next = static_cast<std::uint8_t>(text[index]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return code_point;
}

}  // namespace

KeyUse BrowserInput::press_key(std::string_view key, unsigned modifiers) {
    bool ctrl = (modifiers & MODIFIER_CTRL) != 0;
    bool alt = (modifiers & MODIFIER_ALT) != 0;
    bool shift = (modifiers & MODIFIER_SHIFT) != 0;
    bool meta = (modifiers & MODIFIER_META) != 0;
    bool alt_graph = ctrl && alt;

    const auto* named = std::find_if(std::begin(NAMED_KEYS), std::end(NAMED_KEYS),
                                     [key](const NamedKey& entry) { return entry.name == key; });
    if (named != std::end(NAMED_KEYS)) {
        if (ctrl || alt || meta) return KeyUse::browser;
        if (named->extended)
            push_extended(named->code);
        else
            push_code(named->code);
        return KeyUse::taken;
    }

    std::optional<char32_t> character = single_character(key);
    if (!character || *character < FIRST_CHARACTER_CODE || meta) return KeyUse::browser;
    if (ctrl && !alt_graph) {
        if (shift || *character > 0x7F) return KeyUse::browser;
        auto letter = static_cast<char>(*character | 0x20);  // either case
        if (*character == BREAK_CHARACTER) {
            break_pressed_ = true;
            return KeyUse::taken;
        }
        if (letter < 'a' || letter > 'z' || BROWSER_CONTROL_LETTERS.find(letter) != std::string_view::npos)
            return KeyUse::browser;
        push_code(static_cast<std::uint8_t>(letter & CONTROL_CODE_MASK));
        return KeyUse::taken;
    }
    if (alt && !alt_graph) return KeyUse::browser;
    std::optional<std::uint8_t> code = unicode_to_cp437(*character);
    if (!code) return KeyUse::ignored;
    push_code(*code);
    return KeyUse::taken;
}

bool BrowserInput::click(int column, int row, const CellGrid& shown) {
    if (!menu_look_ || column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS) return false;
    const MenuLook& look = *menu_look_;
    int last_column = std::min(SCREEN_COLUMNS, look.label_column + look.label_width - 1);
    auto cell = [&shown](int cell_column, int cell_row) {
        return shown[static_cast<std::size_t>((cell_row - 1) * SCREEN_COLUMNS + cell_column - 1)];
    };
    // The last label column of `label_row` that shows a glyph in `attribute`, or 0.
    auto label_end = [&](int label_row, Attribute attribute) {
        int end = 0;
        for (int label_column = look.label_column; label_column <= last_column; ++label_column) {
            Cell at = cell(label_column, label_row);
            if (!shows_no_glyph(at.character) && at.attribute == attribute) end = label_column;
        }
        return end;
    };
    int bar_row = 0;
    for (int candidate = 1; candidate <= SCREEN_ROWS && bar_row == 0; ++candidate)
        if (label_end(candidate, look.bar) != 0) bar_row = candidate;
    if (bar_row == 0 || column < look.label_column) return false;  // no menu shows
    int end = std::max(label_end(row, look.label), label_end(row, look.bar));
    if (column > end) return false;

    for (int step = bar_row; step < row; ++step) push_extended(SCAN_DOWN);
    for (int step = bar_row; step > row; --step) push_extended(SCAN_UP);
    push_code(KEY_ENTER);
    return true;
}

void BrowserInput::scroll(int lines) {
    for (int step = 0; step < std::abs(lines); ++step) push_extended(lines > 0 ? SCAN_DOWN : SCAN_UP);
}

void BrowserInput::back() { push_code(KEY_ESCAPE); }

KeyEvent BrowserInput::take() {
    if (break_pressed_) return KeyEvent{KeyEvent::Kind::ctrl_break, 0};
    std::uint8_t code = codes_.front();
    codes_.pop_front();
    return KeyEvent{KeyEvent::Kind::code, code};
}

}  // namespace console
