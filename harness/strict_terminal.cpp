#include "harness/strict_terminal.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "console/cp437.hpp"
#include "console/output/sgr.hpp"

namespace testing_support {

namespace {

using console::TerminalProfile;

// ANSI colour index (red is 1) to PC colour number (blue is 1).
constexpr std::array<int, 8> ANSI_TO_PC = {0, 4, 2, 6, 1, 5, 3, 7};

// Violations kept in full; the rest are counted.
constexpr int VIOLATIONS_KEPT = 8;
// Bytes kept before the ones being read, to show where a violation came.
constexpr std::size_t CONTEXT_BYTES = 40;
// Parameters an SGR may carry before some terminals drop it whole.
constexpr std::size_t SGR_PARAMETER_LIMIT = 10;

// Bytes as they can be read in a test's output: ESC spelt out, other
// controls and bytes from 0x80 up in hexadecimal.
std::string readable(std::string_view bytes) {
    std::string text;
    for (char byte : bytes) {
        const auto code = static_cast<std::uint8_t>(byte);
        if (code == 0x1B) {
            text += "ESC";
        } else if (code < 0x20 || code >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", code);
            text += hex;
        } else {
            text += byte;
        }
    }
    return text;
}

// The PC colour of a 24-bit colour, OTHER where the VGA palette has none.
int vga_colour(int red, int green, int blue, int other) {
    const auto rgb = static_cast<std::uint32_t>((red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF));
    for (int number = 0; number < 16; ++number)
        if (console::VGA_PALETTE[static_cast<std::size_t>(number)] == rgb) return number;
    return other;
}

}  // namespace

StrictTerminal::StrictTerminal(const console::TerminalProfile& profile, int columns, int rows)
    : profile_(profile),
      columns_(columns),
      rows_(rows),
      normal_cells_(static_cast<std::size_t>(columns * rows)),
      alternate_cells_(static_cast<std::size_t>(columns * rows)),
      region_bottom_(rows) {}

void StrictTerminal::feed(std::string_view bytes) {
    for (char byte : bytes) this->byte(static_cast<std::uint8_t>(byte));
}

std::string StrictTerminal::violations() const {
    std::string text = violations_;
    if (violation_count_ > VIOLATIONS_KEPT) text += "... " + std::to_string(violation_count_) + " violations\n";
    const int xterm_column = cursor_.pending ? columns_ + 1 : cursor_.column;
    if (profile_.late_wrap && xterm_column != cursor_.tmux_column)
        text += "the cursor stands where the rules for the pending wrap differ: xterm's in column " +
                std::to_string(xterm_column) + ", tmux's in column " + std::to_string(cursor_.tmux_column) + "\n";
    return text;
}

SeenCell StrictTerminal::cell(int column, int row) const {
    const Shown& shown = at(column, row);
    int foreground = shown.pen.foreground;
    // Bold brightens the eight colours: the profile that uses bold means it so.
    if (shown.pen.bold && foreground >= 0 && foreground < 8) foreground += 8;
    const int background = shown.pen.background;
    SeenCell seen;
    seen.code = shown.code == 0 || shown.code == 255 ? std::uint8_t{' '} : shown.code;
    seen.default_foreground = foreground < 0;
    seen.default_background = background < 0;
    seen.pc_background = background >= 0 && background <= 7;
    seen.default_colors = foreground < 0 || foreground > 15 || !seen.pc_background;
    seen.attribute = console::make_attribute(foreground >= 0 && foreground <= 15 ? foreground : 0,
                                             seen.pc_background ? background : 0);
    if (shown.pen.blink) seen.attribute = static_cast<console::Attribute>(seen.attribute | 0x80);
    return seen;
}

StrictTerminal::Shown& StrictTerminal::at(int column, int row) {
    return screen()[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

const StrictTerminal::Shown& StrictTerminal::at(int column, int row) const {
    return screen()[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

StrictTerminal::Shown StrictTerminal::blank() const {
    Shown shown;
    if (profile_.background_erase) shown.pen.background = pen_.background;
    return shown;
}

void StrictTerminal::violation(std::string_view what) {
    if (++violation_count_ > VIOLATIONS_KEPT) return;
    violations_ += "byte " + std::to_string(offset_) + ": " + std::string(what) + ": " + readable(current_) +
                   " (after " + readable(recent_) + ")\n";
}

void StrictTerminal::byte(std::uint8_t code) {
    current_ += static_cast<char>(code);
    bool finished = true;
    switch (parse_) {
    case Parse::ground:
        if (code == 0x1B) {
            glyph_before_sequence_ = after_glyph_;
            after_glyph_ = false;
            parse_ = Parse::escape;
            finished = false;
        } else if (code < 0x20 || code == 0x7F) {
            after_glyph_ = false;
            control_character(code);
        } else if (code < 0x80 || profile_.charset == TerminalProfile::Charset::cp437) {
            glyph(code, true);
        } else if (code >= 0xC2 && code <= 0xF4) {
            continuation_bytes_ = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : 1;
            code_point_ = code & (code >= 0xF0 ? 0x07 : code >= 0xE0 ? 0x0F : 0x1F);
            parse_ = Parse::utf8;
            finished = false;
        } else {
            violation("a byte that starts no UTF-8 character");
            glyph('?', false);
        }
        break;
    case Parse::utf8:
        if ((code & 0xC0) != 0x80) {
            current_.pop_back();
            violation("a UTF-8 character cut short");
            glyph('?', false);
            parse_ = Parse::ground;
            recent_ += current_;
            offset_ += current_.size();
            current_.clear();
            byte(code);
            return;
        }
        code_point_ = code_point_ << 6 | (code & 0x3F);
        if (--continuation_bytes_ > 0) {
            finished = false;
            break;
        }
        parse_ = Parse::ground;
        if (code_point_ >= 0x80 && code_point_ < 0xA0) {
            after_glyph_ = false;
            violation("a C1 control in UTF-8");
        } else if (const std::optional<std::uint8_t> glyph_code = console::unicode_to_cp437(code_point_);
                   glyph_code && code_point_ >= 0x80) {
            glyph(*glyph_code, false);
        } else {
            violation("a character that is no CP437 glyph");
            glyph('?', false);
        }
        break;
    case Parse::escape:
        if (code == '[') {
            parse_ = Parse::control_sequence;
            finished = false;
            break;
        }
        parse_ = Parse::ground;
        escape_final(code);
        break;
    case Parse::control_sequence:
        if (code >= 0x20 && code <= 0x3F) {
            finished = false;
        } else if (code >= 0x40 && code <= 0x7E) {
            parse_ = Parse::ground;
            control_sequence_final(code);
        } else {
            parse_ = Parse::ground;
            violation("a control sequence broken off");
        }
        break;
    }
    if (!finished) return;
    if (!profile_.late_wrap) cursor_.tmux_column = cursor_.column;
    recent_ += current_;
    if (recent_.size() > CONTEXT_BYTES) recent_.erase(0, recent_.size() - CONTEXT_BYTES);
    offset_ += current_.size();
    current_.clear();
}

void StrictTerminal::control_character(std::uint8_t code) {
    switch (code) {
    case '\a': ++bells_; break;
    case '\b':
        // xterm counts from the last column, tmux from one past it.
        cursor_.column = std::max(1, cursor_.column - 1);
        cursor_.pending = false;
        cursor_.tmux_column = std::max(1, cursor_.tmux_column - 1);
        break;
    case '\r': set_column(1); break;
    case '\n':
        // Behind BBS software that may turn it into CR LF a line feed lands
        // alike only from column 1; it is taken as CR LF.
        if (!profile_.line_feed_keeps_column) {
            if (cursor_.column != 1 || cursor_.pending)
                violation("a line feed away from column 1, which a BBS may turn into CR LF");
            set_column(1);
        }
        // xterm's pending wrap ends; tmux keeps its column, one past the last.
        line_feed();
        cursor_.pending = false;
        break;
    default: violation("a control character outside the presenter's vocabulary"); break;
    }
}

void StrictTerminal::escape_final(std::uint8_t code) {
    if (code != 'M') {
        violation("an escape sequence the strict terminal does not know");
        return;
    }
    if (!profile_.scroll_regions) {
        violation("RI where the profile has no scrolling controls");
        return;
    }
    reverse_index();
}

bool StrictTerminal::cursor_sure(std::string_view operation, bool erases) {
    if (!profile_.late_wrap) return true;
    const int xterm_column = cursor_.pending ? columns_ + 1 : cursor_.column;
    if (xterm_column != cursor_.tmux_column) {
        violation(std::string(operation) + " where the rules for the pending wrap differ: xterm's cursor in column " +
                  std::to_string(xterm_column) + ", tmux's in column " + std::to_string(cursor_.tmux_column));
        cursor_.tmux_column = xterm_column;
        return false;
    }
    if (erases && cursor_.pending) {
        violation(std::string(operation) +
                  " with the wrap pending: xterm acts on the last column, tmux on the column past it");
        return false;
    }
    return true;
}

void StrictTerminal::set_column(int column) {
    cursor_.column = std::clamp(column, 1, columns_);
    cursor_.pending = false;
    cursor_.tmux_column = cursor_.column;
}

void StrictTerminal::glyph(std::uint8_t code, bool one_byte) {
    cursor_sure("a glyph", false);
    if (cursor_.pending) {
        cursor_.column = 1;
        cursor_.pending = false;
        line_feed();
    }
    at(cursor_.column, cursor_.row) = Shown{code, pen_};
    if (cursor_.column < columns_) {
        ++cursor_.column;
    } else if (profile_.late_wrap) {
        cursor_.pending = true;
    } else {
        // A terminal without the late wrap goes to the next row at once.
        cursor_.column = 1;
        line_feed();
    }
    cursor_.tmux_column = cursor_.pending ? columns_ + 1 : cursor_.column;
    after_glyph_ = true;
    last_glyph_ = code;
    last_glyph_one_byte_ = one_byte;
}

void StrictTerminal::line_feed() {
    if (cursor_.row == region_bottom_)
        scroll_up(region_top_, region_bottom_, 1);
    else if (cursor_.row < rows_)
        ++cursor_.row;
}

void StrictTerminal::reverse_index() {
    if (cursor_.row == region_top_)
        scroll_down(region_top_, region_bottom_, 1);
    else if (cursor_.row > 1)
        --cursor_.row;
    cursor_.pending = false;
}

void StrictTerminal::scroll_up(int top, int bottom, int count) {
    count = std::min(count, bottom - top + 1);
    if (top == 1 && !on_alternate_) scrolled_off_ += count;
    for (int row = top; row <= bottom; ++row)
        for (int column = 1; column <= columns_; ++column)
            at(column, row) = row + count <= bottom ? at(column, row + count) : blank();
}

void StrictTerminal::scroll_down(int top, int bottom, int count) {
    count = std::min(count, bottom - top + 1);
    for (int row = bottom; row >= top; --row)
        for (int column = 1; column <= columns_; ++column)
            at(column, row) = row - count >= top ? at(column, row - count) : blank();
}

void StrictTerminal::control_sequence_final(std::uint8_t final_byte) {
    // ESC [, an optional private marker, parameters, the final byte.
    std::string_view body = std::string_view(current_).substr(2, current_.size() - 3);
    char marker = 0;
    if (!body.empty() && body.front() >= 0x3C && body.front() <= 0x3F) {
        marker = body.front();
        body.remove_prefix(1);
    }
    std::vector<int> parameters;
    bool well_formed = true;
    if (!body.empty()) {
        int value = -1;
        for (char character : body) {
            if (character >= '0' && character <= '9') {
                value = std::min((value < 0 ? 0 : value) * 10 + (character - '0'), 100000);
            } else if (character == ';') {
                parameters.push_back(value);
                value = -1;
            } else {
                well_formed = false;  // a sub-parameter, an intermediate byte, a marker out of place
            }
        }
        parameters.push_back(value);
    }
    auto count = [&](std::size_t index) {
        return index < parameters.size() && parameters[index] > 0 ? parameters[index] : 1;
    };
    auto mode = [&] { return parameters.empty() || parameters[0] < 0 ? 0 : parameters[0]; };
    auto needs = [&](bool has, std::string_view name) {
        if (!has) violation(std::string(name) + " where the profile has none");
        return has;
    };
    if (!well_formed || (marker != 0 && marker != '?') ||
        (marker == '?' && !((final_byte == 'h' || final_byte == 'l') && parameters == std::vector<int>{1049}))) {
        violation("a control the strict terminal does not know");
        return;
    }
    const int row = cursor_.row;
    auto erase = [&](int first, int last, int in_row) {
        for (int column = std::max(first, 1); column <= std::min(last, columns_); ++column)
            at(column, in_row) = blank();
    };
    using Lines = TerminalProfile::InsertDeleteLines;
    switch (final_byte) {
    case 'A':
        cursor_.row = std::max(row - count(0), row >= region_top_ ? region_top_ : 1);
        cursor_.pending = false;
        cursor_.tmux_column = std::min(cursor_.tmux_column, columns_);
        break;
    case 'B':
        cursor_.row = std::min(row + count(0), row <= region_bottom_ ? region_bottom_ : rows_);
        cursor_.pending = false;
        cursor_.tmux_column = std::min(cursor_.tmux_column, columns_);
        break;
    case 'C':
        // tmux leaves its cursor one past the last column there.
        cursor_.column = std::min(columns_, cursor_.column + count(0));
        cursor_.pending = false;
        if (cursor_.tmux_column <= columns_) cursor_.tmux_column = std::min(columns_, cursor_.tmux_column + count(0));
        break;
    case 'D':
        cursor_.column = std::max(1, cursor_.column - count(0));
        cursor_.pending = false;
        cursor_.tmux_column = std::max(1, cursor_.tmux_column - count(0));
        break;
    case 'G':
        if (!needs(profile_.line_and_column, "CHA")) break;
        if (count(0) > columns_) violation("CHA past the terminal's last column: terminals need not take it as that");
        set_column(count(0));
        break;
    case 'd':
        if (!needs(profile_.line_and_column, "VPA")) break;
        if (count(0) > rows_) violation("VPA past the terminal's last row: terminals need not take it as that row");
        cursor_.row = std::clamp(count(0), 1, rows_);
        cursor_.pending = false;
        cursor_.tmux_column = std::min(cursor_.tmux_column, columns_);
        break;
    case 'H':
        if (count(0) > rows_ || count(1) > columns_)
            violation("CUP past the terminal's last row or column: terminals need not take it as that cell");
        cursor_.row = std::clamp(count(0), 1, rows_);
        set_column(count(1));
        break;
    case 'J':
        if (mode() == 2) {
            for (int each = 1; each <= rows_; ++each) erase(1, columns_, each);
        } else if (mode() <= 1) {
            cursor_sure("ED", true);
            const bool before = mode() == 1;
            for (int each = before ? 1 : row + 1; each <= (before ? row - 1 : rows_); ++each) erase(1, columns_, each);
            erase(before ? 1 : cursor_.column, before ? cursor_.column : columns_, row);
        } else {
            violation("ED of an unknown kind");
        }
        break;
    case 'K':
        cursor_sure("EL", true);
        if (mode() > 2) violation("EL of an unknown kind");
        erase(mode() == 0 ? cursor_.column : 1, mode() == 1 ? cursor_.column : columns_, row);
        break;
    case 'X':
        if (!needs(profile_.erase_characters, "ECH")) break;
        cursor_sure("ECH", true);
        erase(cursor_.column, cursor_.column + count(0) - 1, row);
        break;
    case '@': {
        cursor_sure("ICH", true);
        const int inserted = std::min(count(0), columns_ - cursor_.column + 1);
        for (int column = columns_; column >= cursor_.column; --column)
            at(column, row) = column - inserted >= cursor_.column ? at(column - inserted, row) : blank();
        break;
    }
    case 'L':
    case 'M': {
        const char* name = final_byte == 'L' ? "IL" : "DL";
        if (!needs(profile_.insert_delete_lines != Lines::none, name)) break;
        if (profile_.insert_delete_lines == Lines::single && !parameters.empty())
            violation(std::string(name) + " with a count where the profile has the single form only");
        cursor_sure(name, true);
        if (cursor_.column != 1)
            violation(std::string(name) + " away from column 1: terminals leave the cursor in different columns");
        if (row >= region_top_ && row <= region_bottom_) {
            if (final_byte == 'L') {
                scroll_down(row, region_bottom_, count(0));
            } else {
                // Deleted rows are gone, not kept in the scrollback.
                const int kept = scrolled_off_;
                scroll_up(row, region_bottom_, count(0));
                scrolled_off_ = kept;
            }
        }
        set_column(1);
        break;
    }
    case 'S':
        if (needs(profile_.counted_scrolls, "SU")) scroll_up(region_top_, region_bottom_, count(0));
        break;
    case 'T':
        if (needs(profile_.counted_scrolls, "SD")) scroll_down(region_top_, region_bottom_, count(0));
        break;
    case 'b': {
        if (!needs(profile_.repeat != TerminalProfile::Repeat::none, "REP")) break;
        if (!glyph_before_sequence_) {
            violation("REP not directly after a glyph: terminals repeat different things there, or nothing");
            break;
        }
        if (profile_.repeat == TerminalProfile::Repeat::single_byte_glyphs && !last_glyph_one_byte_) {
            violation("REP after a glyph of several bytes, where the profile repeats one-byte glyphs only");
            break;
        }
        for (int repeated = count(0); repeated > 0; --repeated) glyph(last_glyph_, last_glyph_one_byte_);
        break;
    }
    case 'm': rendition(parameters); break;
    case 'r': {
        if (!needs(profile_.scroll_regions, "DECSTBM")) break;
        const int top = count(0);
        const int bottom = parameters.size() > 1 && parameters[1] > 0 ? parameters[1] : rows_;
        if (top >= bottom || bottom > rows_) {
            violation("DECSTBM of no region");
            break;
        }
        region_top_ = top;
        region_bottom_ = bottom;
        cursor_.row = 1;
        set_column(1);
        break;
    }
    case 'h':
    case 'l':
        if (!needs(profile_.alternate_screen, "the alternate screen (mode 1049)")) break;
        if (final_byte == 'h') {
            if (!on_alternate_) {
                saved_cursor_ = cursor_;
                saved_pen_ = pen_;
            }
            on_alternate_ = true;
            std::fill(alternate_cells_.begin(), alternate_cells_.end(), Shown{});
        } else if (on_alternate_) {
            on_alternate_ = false;
            cursor_ = saved_cursor_;
            pen_ = saved_pen_;
        }
        break;
    default: violation("a control the strict terminal does not know"); break;
    }
}

void StrictTerminal::rendition(const std::vector<int>& parameters) {
    if (parameters.size() > SGR_PARAMETER_LIMIT)
        violation("SGR of more than " + std::to_string(SGR_PARAMETER_LIMIT) +
                  " parameters, which some terminals drop whole");
    const bool eight = profile_.colors == TerminalProfile::Colors::eight;
    const bool truecolor = profile_.colors == TerminalProfile::Colors::truecolor;
    auto value = [&](std::size_t index) {
        return index < parameters.size() && parameters[index] >= 0 ? parameters[index] : 0;
    };
    if (parameters.empty()) pen_ = {};
    for (std::size_t index = 0; index < parameters.size(); ++index) {
        const int parameter = value(index);
        if (parameter == 0) {
            pen_ = {};
        } else if (parameter == 1) {
            if (eight)
                pen_.bold = true;
            else
                violation("bold where the profile's colours are not eight with bold: terminals show it as they choose");
        } else if (parameter == 5) {
            pen_.blink = true;
        } else if (parameter == 22 || parameter == 25) {
            if (!profile_.normal_intensity)
                violation(parameter == 22 ? "SGR 22 where the profile has no normal intensity"
                                          : "SGR 25 where the profile has no normal intensity");
            else if (parameter == 22)
                pen_.bold = false;
            else
                pen_.blink = false;
        } else if (parameter >= 30 && parameter <= 37) {
            pen_.foreground = ANSI_TO_PC[static_cast<std::size_t>(parameter - 30)];
        } else if (parameter == 39) {
            pen_.foreground = -1;
        } else if (parameter >= 40 && parameter <= 47) {
            pen_.background = ANSI_TO_PC[static_cast<std::size_t>(parameter - 40)];
        } else if (parameter == 49) {
            pen_.background = -1;
        } else if ((parameter >= 90 && parameter <= 97) || (parameter >= 100 && parameter <= 107)) {
            if (eight) violation("a bright colour (SGR 90-97, 100-107) where the profile has eight colours");
            const int colour = 8 + ANSI_TO_PC[static_cast<std::size_t>(parameter % 10)];
            (parameter < 100 ? pen_.foreground : pen_.background) = colour;
        } else if ((parameter == 38 || parameter == 48) && value(index + 1) == 2 && index + 4 < parameters.size()) {
            if (!truecolor) violation("a 24-bit colour where the profile's colours are not 24-bit");
            const int colour = vga_colour(value(index + 2), value(index + 3), value(index + 4), OTHER_COLOUR);
            (parameter == 38 ? pen_.foreground : pen_.background) = colour;
            index += 4;
        } else if ((parameter == 38 || parameter == 48) && value(index + 1) == 5 && index + 2 < parameters.size()) {
            violation("a colour of 256 where no profile has them");
            (parameter == 38 ? pen_.foreground : pen_.background) = OTHER_COLOUR;
            index += 2;
        } else {
            violation("an SGR parameter outside the presenter's vocabulary");
            break;
        }
    }
}

}  // namespace testing_support
