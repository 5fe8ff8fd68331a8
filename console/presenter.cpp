#include "console/presenter.hpp"

#include <algorithm>
#include <cstdio>

#include "console/cp437.hpp"

namespace console {

const std::array<std::uint32_t, 16> VGA_PALETTE = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

// PC colour order (blue is 1, red 4) to the ANSI SGR order (red is 1, blue 4).
constexpr std::array<int, 8> PC_TO_ANSI = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr const char* ESC = "\x1b[";

bool is_blank(std::uint8_t character) { return character == ' ' || character == 0 || character == 255; }

// Two cells look the same on the terminal: a blank's foreground is invisible.
bool looks_same(const Cell& a, const Cell& b) {
    if (a == b) return true;
    return is_blank(a.character) && is_blank(b.character) && (a.attribute & 0xF0) == (b.attribute & 0xF0);
}

void append_number(std::string& out, int number) {
    char digits[12];
    int length = std::snprintf(digits, sizeof digits, "%d", number);
    out.append(digits, static_cast<std::size_t>(length));
}

int digit_count(int number) { return number >= 10 ? 2 : 1; }

void append_rgb(std::string& out, int selector, std::uint32_t rgb) {
    append_number(out, selector);
    out += ";2;";
    append_number(out, static_cast<int>(rgb >> 16));
    out += ';';
    append_number(out, static_cast<int>((rgb >> 8) & 0xFF));
    out += ';';
    append_number(out, static_cast<int>(rgb & 0xFF));
}

}  // namespace

int Presenter::glyph_length(std::uint8_t character) const {
    if (profile_.charset == TerminalProfile::Charset::cp437 || is_blank(character) || character < 0x80) {
        // ASCII, blanks and raw CP437 bytes are one byte; 1-31 and 127 show as glyphs of three.
        if (profile_.charset == TerminalProfile::Charset::utf8 && (character < 32 || character == 127) &&
            !is_blank(character))
            return 3;
        return 1;
    }
    char buffer[4];
    return append_utf8(CP437_TO_UNICODE[character], buffer);
}

void Presenter::put_glyph(std::uint8_t character, std::string& out) const {
    if (is_blank(character)) {
        out += ' ';
        return;
    }
    if (profile_.charset == TerminalProfile::Charset::cp437) {
        // Codes below 32 and 127 would act as controls on a CP437 terminal; show a stand-in.
        out += (character < 32 || character == 127) ? '?' : static_cast<char>(character);
        return;
    }
    char buffer[4];
    out.append(buffer, static_cast<std::size_t>(append_utf8(CP437_TO_UNICODE[character], buffer)));
}

void Presenter::set_attribute(Attribute attribute, std::string& out) {
    if (attribute_known_ && attribute == current_attribute_) return;
    const int foreground = foreground_of(attribute);
    const int background = background_of(attribute);
    const bool blink = blinks(attribute);
    const bool full = !attribute_known_;
    const int old_foreground = foreground_of(current_attribute_);

    std::string parameters;
    auto add = [&parameters](auto&& writer) {
        if (!parameters.empty()) parameters += ';';
        writer(parameters);
    };
    if (full) add([](std::string& text) { text += '0'; });

    switch (profile_.colors) {
    case TerminalProfile::Colors::eight: {
        const bool bright = foreground >= 8;
        if (full ? bright : bright != (old_foreground >= 8))
            add([bright](std::string& text) { text += bright ? "1" : "22"; });
        if (full || (foreground & 7) != (old_foreground & 7))
            add([&](std::string& text) { append_number(text, 30 + PC_TO_ANSI[static_cast<std::size_t>(foreground & 7)]); });
        break;
    }
    case TerminalProfile::Colors::sixteen:
        if (full || foreground != old_foreground)
            add([&](std::string& text) {
                append_number(text, (foreground >= 8 ? 90 : 30) + PC_TO_ANSI[static_cast<std::size_t>(foreground & 7)]);
            });
        break;
    case TerminalProfile::Colors::truecolor:
        if (full || foreground != old_foreground)
            add([&](std::string& text) { append_rgb(text, 38, VGA_PALETTE[static_cast<std::size_t>(foreground)]); });
        break;
    }
    if (full || background != background_of(current_attribute_)) {
        if (profile_.colors == TerminalProfile::Colors::truecolor)
            add([&](std::string& text) { append_rgb(text, 48, VGA_PALETTE[static_cast<std::size_t>(background)]); });
        else
            add([&](std::string& text) { append_number(text, 40 + PC_TO_ANSI[static_cast<std::size_t>(background)]); });
    }
    if (full ? blink : blink != blinks(current_attribute_))
        add([blink](std::string& text) { text += blink ? "5" : "25"; });

    out += ESC;
    out += parameters;
    out += 'm';
    current_attribute_ = attribute;
    attribute_known_ = true;
}

void Presenter::move_to(int column, int row, std::string& out) {
    if (cursor_.column == column && cursor_.row == row) return;
    if (cursor_.row == row && cursor_.column != 0 && column == 1) {
        out += '\r';
    } else if (cursor_.row == row && cursor_.column != 0 && column > cursor_.column) {
        int gap = column - cursor_.column;
        out += ESC;
        if (gap > 1) append_number(out, gap);
        out += 'C';
    } else if (row == 1 && column == 1) {
        out += "\x1b[H";
    } else {
        out += ESC;
        append_number(out, row);
        if (column > 1) {
            out += ';';
            append_number(out, column);
        }
        out += 'H';
    }
    cursor_ = {column, row};
}

void Presenter::draw_cell(int column, int row, const Cell& cell, std::string& out) {
    // Between the cursor and this cell, rewriting a few unchanged cells in the
    // current colours is cheaper than a cursor movement.
    if (cursor_.row == row && cursor_.column != 0 && column > cursor_.column && attribute_known_) {
        int gap = column - cursor_.column;
        int movement_cost = gap == 1 ? 3 : 3 + digit_count(gap);
        int rewrite_cost = 0;
        for (int between = cursor_.column; between < column && rewrite_cost <= movement_cost; ++between) {
            std::size_t index = static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + between - 1);
            const Cell& shown = shown_[index];
            if (stale_[index] || !looks_same(shown, Cell{shown.character, current_attribute_}))
                rewrite_cost = movement_cost + 1;
            else
                rewrite_cost += glyph_length(shown.character);
        }
        if (rewrite_cost <= movement_cost) {
            for (int between = cursor_.column; between < column; ++between)
                put_glyph(shown_[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + between - 1)].character, out);
            cursor_.column = column;
        }
    }
    move_to(column, row, out);
    std::size_t index = static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + column - 1);
    // A blank takes the current foreground when its background matches: same look, fewer bytes.
    Attribute attribute = cell.attribute;
    if (is_blank(cell.character) && attribute_known_ && (current_attribute_ & 0xF0) == (attribute & 0xF0))
        attribute = current_attribute_;
    set_attribute(attribute, out);
    put_glyph(cell.character, out);
    shown_[index] = Cell{cell.character, attribute};
    stale_[index] = false;
    // After the last column the cursor either waits there or has wrapped,
    // depending on the terminal: treat it as unknown.
    cursor_ = column == SCREEN_COLUMNS ? Position{} : Position{column + 1, row};
}

void Presenter::draw_bottom_right(const Screen& screen, std::string& out) {
    // Writing the last cell of the screen scrolls terminals that wrap at once.
    // Write it one column early and push it into place with an insert.
    const Cell& last = screen.at(SCREEN_COLUMNS, SCREEN_ROWS);
    const Cell& before = screen.at(SCREEN_COLUMNS - 1, SCREEN_ROWS);
    move_to(SCREEN_COLUMNS - 1, SCREEN_ROWS, out);
    set_attribute(last.attribute, out);
    put_glyph(last.character, out);
    out += "\x1b[D\x1b[@";
    set_attribute(before.attribute, out);
    put_glyph(before.character, out);
    std::size_t index = SCREEN_CELLS - 1;
    shown_[index] = last;
    shown_[index - 1] = before;
    stale_[index] = stale_[index - 1] = false;
    cursor_ = {SCREEN_COLUMNS, SCREEN_ROWS};
}

void Presenter::scroll_band(int top, int bottom, int shift, std::string& out) {
    out += ESC;
    append_number(out, top);
    out += ';';
    append_number(out, bottom);
    out += 'r';
    if (shift > 0) {
        // Line feeds at the band's bottom row move its content up.
        out += ESC;
        append_number(out, bottom);
        out += 'H';
        out.append(static_cast<std::size_t>(shift), '\n');
    } else {
        // Reverse index at the band's top row moves its content down.
        out += ESC;
        append_number(out, top);
        out += 'H';
        for (int count = 0; count < -shift; ++count) out += "\x1bM";
    }
    out += "\x1b[r";  // the whole screen again; the cursor goes home
    cursor_ = {1, 1};

    auto row_begin = [this](int row) { return shown_.begin() + (row - 1) * SCREEN_COLUMNS; };
    auto stale_begin = [this](int row) { return stale_.begin() + (row - 1) * SCREEN_COLUMNS; };
    if (shift > 0) {
        std::copy(row_begin(top + shift), row_begin(bottom + 1), row_begin(top));
        std::copy(stale_begin(top + shift), stale_begin(bottom + 1), stale_begin(top));
        std::fill(stale_begin(bottom - shift + 1), stale_begin(bottom + 1), true);
    } else {
        std::copy_backward(row_begin(top), row_begin(bottom + shift + 1), row_begin(bottom + 1));
        std::copy_backward(stale_begin(top), stale_begin(bottom + shift + 1), stale_begin(bottom + 1));
        std::fill(stale_begin(top), stale_begin(top - shift), true);
    }
}

void Presenter::scroll_bands(const Screen& screen, std::string& out) {
    auto row_matches = [&](int model_row, int shown_row) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            std::size_t index = static_cast<std::size_t>((shown_row - 1) * SCREEN_COLUMNS + column - 1);
            if (stale_[index] || !looks_same(screen.at(column, model_row), shown_[index])) return false;
        }
        return true;
    };
    // Find the shift and run of rows that a scroll would fix the most rows of.
    int best_gain = 0, best_top = 0, best_bottom = 0, best_shift = 0;
    for (int shift = -(SCREEN_ROWS - 1); shift <= SCREEN_ROWS - 1; ++shift) {
        if (shift == 0) continue;
        int run_start = 0, gain = 0;
        for (int row = 1; row <= SCREEN_ROWS + 1; ++row) {
            int source = row + shift;
            bool inside = row <= SCREEN_ROWS && source >= 1 && source <= SCREEN_ROWS;
            if (inside && row_matches(row, source)) {
                if (run_start == 0) run_start = row, gain = 0;
                if (!row_matches(row, row)) ++gain;
                continue;
            }
            if (run_start != 0 && gain > best_gain) {
                best_gain = gain;
                best_shift = shift;
                // The band covers the rows that move and the rows they come from.
                best_top = shift > 0 ? run_start : run_start + shift;
                best_bottom = shift > 0 ? row - 1 + shift : row - 1;
            }
            run_start = 0;
        }
    }
    // A scroll costs about twenty bytes; a redrawn row costs eighty or more.
    if (best_gain >= 2) scroll_band(best_top, best_bottom, best_shift, out);
}

void Presenter::present(Screen& screen, std::string& out) {
    if (!known_) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        attribute_known_ = false;
        cursor_ = {1, 1};
        stale_.fill(true);
        known_ = true;
    } else if (profile_.scroll_regions) {
        scroll_bands(screen, out);
    }
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            if (row == SCREEN_ROWS && column == SCREEN_COLUMNS) continue;
            std::size_t index = static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + column - 1);
            if (stale_[index] || !looks_same(shown_[index], screen.cells[index]))
                draw_cell(column, row, screen.cells[index], out);
        }
    }
    if (stale_[SCREEN_CELLS - 1] || !looks_same(shown_[SCREEN_CELLS - 1], screen.cells[SCREEN_CELLS - 1]))
        draw_bottom_right(screen, out);
    // A burst of bells sounds as a few, not as a flood.
    out.append(static_cast<std::size_t>(std::min(screen.bells_pending, 3)), '\a');
    screen.bells_pending = 0;
    move_to(screen.cursor_column, screen.cursor_row, out);
}

void Presenter::finish(std::string& out) {
    out += "\x1b[0m";
    attribute_known_ = false;
}

}  // namespace console
