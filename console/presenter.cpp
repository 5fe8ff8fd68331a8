#include "console/presenter.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "console/cp437.hpp"

namespace console {

const std::array<std::uint32_t, 16> VGA_PALETTE = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

// PC colour order (blue is 1, red 4) to the ANSI SGR order (red is 1, blue 4).
constexpr std::array<int, 8> PC_TO_ANSI = {0, 4, 2, 6, 1, 5, 3, 7};

// The controls the presenter sends: CSI, decimal parameters, a final byte.
namespace control {
constexpr const char* CSI = "\x1b[";
constexpr char CURSOR_UP = 'A';
constexpr char CURSOR_DOWN = 'B';
constexpr char CURSOR_FORWARD = 'C';
constexpr char CURSOR_BACK = 'D';
constexpr char COLUMN = 'G';            // HPA
constexpr char POSITION = 'H';          // CUP
constexpr char ERASE_DISPLAY = 'J';     // ED; 1: from the top-left to the cursor
constexpr char ERASE_LINE = 'K';        // EL: from the cursor to the end of the row
constexpr char ERASE_CHARACTERS = 'X';  // ECH
constexpr char INSERT_CHARACTER = '@';  // ICH
constexpr char INSERT_LINE = 'L';       // IL
constexpr char DELETE_LINE = 'M';       // DL
constexpr char REPEAT = 'b';            // REP
constexpr char SCROLL_UP = 'S';         // SU
constexpr char SCROLL_DOWN = 'T';       // SD
constexpr char ROW = 'd';               // VPA
constexpr char RENDITION = 'm';         // SGR
constexpr char SCROLL_REGION = 'r';     // DECSTBM
constexpr const char* REVERSE_INDEX = "\x1bM";
constexpr const char* RESET_CLEAR = "\x1b[0m\x1b[H\x1b[2J";
// xterm's mode 1049: save the cursor and show the alternate screen, cleared;
// show the normal screen again and restore the cursor.
constexpr const char* ENTER_ALTERNATE = "\x1b[?1049h";
constexpr const char* LEAVE_ALTERNATE = "\x1b[?1049l";
}  // namespace control

// A frame goes on the alternate screen at up to this fraction (1/N) more bytes
// than the best way on the screen that shows; it is tried only where that way
// costs at least ENTERING_WORTH_TRYING bytes.
constexpr std::size_t ENTERING_WORTH_TRYING = 512;
constexpr std::size_t ENTERING_ALLOWANCE_DIVISOR = 16;

// Some terminals drop an SGR sequence of more than this many parameters whole.
constexpr int SGR_PARAMETER_LIMIT = 10;


// Two cells look the same on the terminal: a blank's foreground and blink are invisible.
bool looks_same(const Cell& a, const Cell& b) {
    if (a == b) return true;
    return shows_no_glyph(a.character) && shows_no_glyph(b.character) && background_of(a.attribute) == background_of(b.attribute);
}

void append_number(std::string& out, int number) {
    char digits[12];
    int length = std::snprintf(digits, sizeof digits, "%d", number);
    out.append(digits, static_cast<std::size_t>(length));
}

// An SGR group of 24-bit colour: `prefix` (38;2; or 48;2;) and the VGA palette's red;green;blue.
std::string vga_colour_group(const char* prefix, int colour) {
    std::uint32_t rgb = VGA_PALETTE[static_cast<std::size_t>(colour)];
    std::string text = prefix;
    append_number(text, static_cast<int>(rgb >> 16));
    text += ';';
    append_number(text, static_cast<int>((rgb >> 8) & 0xFF));
    text += ';';
    append_number(text, static_cast<int>(rgb & 0xFF));
    return text;
}

// CSI, the parameter unless it is the default 1, the final byte.
std::string csi(int parameter, char final_byte) {
    std::string sequence = control::CSI;
    if (parameter != 1) append_number(sequence, parameter);
    sequence += final_byte;
    return sequence;
}

std::string cursor_position(int column, int row) {
    std::string sequence = control::CSI;
    if (row != 1 || column != 1) append_number(sequence, row);
    if (column != 1) {
        sequence += ';';
        append_number(sequence, column);
    }
    sequence += control::POSITION;
    return sequence;
}

std::size_t cell_index(int column, int row) { return static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + column - 1); }

// SGR parameter groups: each is sent whole within one sequence.
using Groups = std::vector<std::string>;

int parameter_count(const std::string& group) { return static_cast<int>(std::count(group.begin(), group.end(), ';')) + 1; }

// The groups as SGR sequences of at most SGR_PARAMETER_LIMIT parameters each.
std::string sgr_sequences(const Groups& groups) {
    std::string out;
    int in_sequence = 0;
    for (const std::string& group : groups) {
        int count = parameter_count(group);
        if (in_sequence > 0 && in_sequence + count > SGR_PARAMETER_LIMIT) {
            out += control::RENDITION;
            in_sequence = 0;
        }
        out += in_sequence == 0 ? control::CSI : ";";
        out += group;
        in_sequence += count;
    }
    if (in_sequence > 0) out += control::RENDITION;
    return out;
}

}  // namespace

int Presenter::glyph_length(std::uint8_t character) const {
    if (profile_.charset == TerminalProfile::Charset::cp437 || shows_no_glyph(character)) return 1;
    char buffer[4];
    return append_utf8(CP437_TO_UNICODE[character], buffer);
}

void Presenter::put_glyph(std::uint8_t character, std::string& out) const {
    if (shows_no_glyph(character)) {
        out += ' ';
        return;
    }
    if (profile_.charset == TerminalProfile::Charset::cp437) {
        // Codes below 32 and 127 would act as controls on a CP437 terminal; show a stand-in.
        out += (character < 32 || character == 127) ? '?' : static_cast<char>(character);
        return;
    }
    append_glyph_utf8(character, out);
}

void Presenter::set_terminal_size(int columns, int rows) {
    if (columns == columns_ && rows == rows_) return;
    columns_ = columns;
    rows_ = rows;
    invalidate();
}

void Presenter::invalidate() {
    known_ = false;
    normal_.reset();
}

void Presenter::enter_alternate_screen(std::string& out) {
    // In the terminal's own colours, which the entry clears the alternate
    // screen in: nothing beyond the 80x25 area takes the program's.
    out += sgr_sequences({"0"});
    out += control::ENTER_ALTERNATE;
    normal_ = NormalScreen{shown_, stale_, foreground_unknown_};
    on_alternate_ = true;
    // Cleared in colours of the terminal's choosing; the cursor and colours, saved, are taken as unknown.
    stale_.fill(true);
    foreground_unknown_.fill(true);
    cursor_ = {};
    attribute_known_ = false;
}

void Presenter::leave_alternate_screen(std::string& out) {
    if (!on_alternate_) return;
    out += control::LEAVE_ALTERNATE;
    on_alternate_ = false;
    if (normal_) {
        shown_ = normal_->shown;
        stale_ = normal_->stale;
        foreground_unknown_ = normal_->foreground_unknown;
        normal_.reset();
    } else {
        known_ = false;  // invalidated meanwhile
    }
    // The cursor and the colours are restored to what they were on entry.
    cursor_ = {};
    attribute_known_ = false;
}

void Presenter::set_repeat(TerminalProfile::Repeat repeat) {
    if (repeat < profile_.repeat) known_ = false;
    profile_.repeat = repeat;
}

bool Presenter::repeats(std::uint8_t character) const {
    switch (profile_.repeat) {
    case TerminalProfile::Repeat::none: return false;
    case TerminalProfile::Repeat::single_byte_glyphs: return glyph_length(character) == 1;
    case TerminalProfile::Repeat::any_glyph: return true;
    }
    return false;
}

bool Presenter::wrap_pending() const {
    return cursor_.column == SCREEN_COLUMNS + 1 && columns_ == SCREEN_COLUMNS;
}

// Only where a glyph in the bottom-right cell could scroll the terminal.
bool Presenter::needs_insert_trick() const {
    return columns_ == SCREEN_COLUMNS && rows_ == SCREEN_ROWS && !profile_.late_wrap;
}

// Erasing the display reaches exactly the 80x25 area only on a terminal 80 columns wide.
bool Presenter::can_clear_area() const { return profile_.background_erase && columns_ == SCREEN_COLUMNS; }

bool Presenter::dirty(std::size_t index, const Screen& screen) const {
    return stale_[index] || !looks_same(shown_[index], screen.cells[index]);
}

void Presenter::set_attribute(Attribute attribute, std::string& out) {
    if (attribute_known_ && attribute == current_attribute_) return;
    const int foreground = foreground_of(attribute);
    const int background = background_of(attribute);
    const bool blink = blinks(attribute);
    const bool eight = profile_.colors == TerminalProfile::Colors::eight;

    auto foreground_group = [&] {
        std::string text;
        switch (profile_.colors) {
        case TerminalProfile::Colors::eight: append_number(text, 30 + PC_TO_ANSI[static_cast<std::size_t>(foreground & 7)]); break;
        case TerminalProfile::Colors::sixteen:
            append_number(text, (foreground >= 8 ? 90 : 30) + PC_TO_ANSI[static_cast<std::size_t>(foreground & 7)]);
            break;
        case TerminalProfile::Colors::truecolor: text = vga_colour_group("38;2;", foreground); break;
        }
        return text;
    };
    auto background_group = [&] {
        if (profile_.colors == TerminalProfile::Colors::truecolor) return vga_colour_group("48;2;", background);
        std::string text;
        append_number(text, 40 + PC_TO_ANSI[static_cast<std::size_t>(background)]);
        return text;
    };

    // From a reset: everything that differs from the terminal's defaults.
    Groups from_reset = {"0"};
    if (eight && foreground >= 8) from_reset.push_back("1");
    from_reset.push_back(foreground_group());
    from_reset.push_back(background_group());
    if (blink) from_reset.push_back("5");
    std::string best = sgr_sequences(from_reset);

    // From what is in effect: only what differs, where the terminal can turn bold and blink off.
    if (attribute_known_) {
        const int old_foreground = foreground_of(current_attribute_);
        const bool old_blink = blinks(current_attribute_);
        bool possible = true;
        Groups changes;
        if (eight && (foreground >= 8) != (old_foreground >= 8)) {
            if (foreground >= 8)
                changes.push_back("1");
            else if (profile_.normal_intensity)
                changes.push_back("22");
            else
                possible = false;
        }
        bool colour_changed = eight ? (foreground & 7) != (old_foreground & 7) : foreground != old_foreground;
        if (colour_changed) changes.push_back(foreground_group());
        if (background != background_of(current_attribute_)) changes.push_back(background_group());
        if (blink != old_blink) {
            if (blink)
                changes.push_back("5");
            else if (profile_.normal_intensity)
                changes.push_back("25");
            else
                possible = false;
        }
        if (possible) {
            std::string delta = sgr_sequences(changes);
            if (delta.size() <= best.size()) best = delta;
        }
    }
    out += best;
    current_attribute_ = attribute;
    attribute_known_ = true;
}

// The cheapest way along one row from `from_column` to `to_column`.
std::string Presenter::horizontal_move(int from_column, int to_column, int row, bool pending, bool may_rewrite) const {
    if (from_column == to_column && !pending) return "";
    std::string best;
    bool have = false;
    auto consider = [&](std::string candidate) {
        if (!have || candidate.size() < best.size()) best = std::move(candidate), have = true;
    };
    int from = pending ? SCREEN_COLUMNS : from_column;
    if (to_column == 1) consider("\r");
    if (to_column > from) consider(csi(to_column - from, control::CURSOR_FORWARD));
    if (to_column > 1) consider("\r" + (to_column == 2 ? csi(1, control::CURSOR_FORWARD) : csi(to_column - 1, control::CURSOR_FORWARD)));
    if (to_column < from) consider(csi(from - to_column, control::CURSOR_BACK));
    if (to_column == from && pending) consider(csi(1, control::CURSOR_BACK) + csi(1, control::CURSOR_FORWARD));
    if (to_column < from && !pending && from - to_column <= 3) consider(std::string(static_cast<std::size_t>(from - to_column), '\b'));
    if (profile_.line_and_column) consider(csi(to_column, control::COLUMN));
    // Writing the unchanged cells in between again, in the colours in effect.
    if (may_rewrite && !pending && attribute_known_ && to_column > from_column && from_column <= SCREEN_COLUMNS &&
        to_column - from_column <= 8) {
        std::string rewrite;
        bool possible = true;
        for (int between = from_column; between < to_column && possible; ++between) {
            std::size_t index = cell_index(between, row);
            const Cell& shown = shown_[index];
            // A cell a later pass draws may show anything meanwhile: a blank is shortest.
            if (later_[index]) {
                rewrite += ' ';
                continue;
            }
            possible = !stale_[index] && looks_same(shown, Cell{shown.character, current_attribute_});
            put_glyph(shown.character, rewrite);
        }
        if (possible) consider(rewrite + "\x01");  // marked: the caller updates the cells it rewrote
    }
    return best;
}

void Presenter::move_to(int column, int row, bool glyph_follows, std::string& out) {
    if (cursor_.column == column && cursor_.row == row) return;
    // A glyph after the last column of a late-wrap terminal lands at the start of the next row.
    if (wrap_pending() && glyph_follows && column == 1 && row == cursor_.row + 1 && profile_.late_wrap) {
        cursor_ = {column, row};
        return;
    }
    std::string best = cursor_position(column, row);
    int rewrite_from = 0;  // where the cells written again start, when the best move rewrites
    if (cursor_.column != 0) {
        const bool pending = wrap_pending();
        for (bool carriage_return : {false, true}) {
            int from_column = carriage_return ? 1 : cursor_.column;
            bool still_pending = pending && !carriage_return;
            std::string prefix = carriage_return ? "\r" : "";
            std::vector<std::string> verticals;
            int rows = row - cursor_.row;
            if (rows == 0) {
                verticals.push_back("");
            } else if (!still_pending) {
                if (rows > 0) {
                    if (line_feed_keeps_column_ || carriage_return)
                        verticals.push_back(std::string(static_cast<std::size_t>(rows), '\n'));
                    verticals.push_back(csi(rows, control::CURSOR_DOWN));
                } else {
                    verticals.push_back(csi(-rows, control::CURSOR_UP));
                }
                if (profile_.line_and_column) verticals.push_back(csi(row, control::ROW));
            }
            for (const std::string& vertical : verticals) {
                // After the vertical move (and the carriage return) the cells
                // from `from_column` of the target row may be written again.
                std::string horizontal = horizontal_move(from_column, column, row, still_pending && vertical.empty(), true);
                if (!carriage_return && !vertical.empty() && from_column == column) horizontal.clear();
                std::string candidate = prefix + vertical + horizontal;
                std::size_t cost = candidate.size() - (candidate.ends_with('\x01') ? 1 : 0);
                std::size_t best_cost = best.size() - (best.ends_with('\x01') ? 1 : 0);
                if (cost < best_cost) best = candidate, rewrite_from = from_column;
            }
        }
    }
    if (best.ends_with('\x01')) {
        // The unchanged cells between were written again in the colours in effect.
        best.pop_back();
        for (int between = rewrite_from; between < column; ++between) {
            std::size_t index = cell_index(between, row);
            if (later_[index]) {
                shown_[index].character = ' ';
                stale_[index] = false;
            }
            shown_[index].attribute = current_attribute_;
            foreground_unknown_[index] = false;
        }
    }
    out += best;
    cursor_ = {column, row};
}

// The colours a cell is drawn in: a blank keeps the foreground and blink in
// effect (they are invisible on it), so that only its background may change.
Attribute Presenter::attribute_for(const Cell& cell) const {
    if (!shows_no_glyph(cell.character) || !attribute_known_) return cell.attribute;
    return static_cast<Attribute>((current_attribute_ & 0x8F) | (cell.attribute & 0x70));
}

void Presenter::after_glyph(int column, int row) {
    // After the last column the cursor waits there (late wrap), stands in column
    // 81 (a wider terminal), or either has wrapped or not: unknown.
    if (column < SCREEN_COLUMNS)
        cursor_ = {column + 1, row};
    else if (profile_.late_wrap || columns_ > SCREEN_COLUMNS)
        cursor_ = {SCREEN_COLUMNS + 1, row};
    else
        cursor_ = {};
}

int Presenter::draw_run(const Screen& screen, int column, int row, std::string& out) {
    const bool insert_trick = needs_insert_trick();
    std::size_t index = cell_index(column, row);
    const Cell& cell = screen.cells[index];
    if (insert_trick && row == SCREEN_ROWS && column == SCREEN_COLUMNS) {
        draw_bottom_right(screen, out);
        return column + 1;
    }
    const int last_column = insert_trick && row == SCREEN_ROWS ? SCREEN_COLUMNS - 1 : SCREEN_COLUMNS;
    // The run of cells that look like this one, up to its last changed cell.
    int run_end = column;
    for (int next = column + 1; next <= last_column; ++next) {
        std::size_t next_index = cell_index(next, row);
        const Cell& following = screen.cells[next_index];
        bool alike = shows_no_glyph(cell.character)
                         ? shows_no_glyph(following.character) && background_of(following.attribute) == background_of(cell.attribute)
                         : following == cell;
        // A cell a later pass draws may take this glyph meanwhile, when the run goes on after it.
        if (!alike) {
            if (later_[next_index]) continue;
            break;
        }
        if (dirty(next_index, screen)) run_end = next;
    }
    const int count = run_end - column + 1;
    Attribute attribute = attribute_for(cell);

    if (shows_no_glyph(cell.character) && profile_.background_erase) {
        // Blanks by erasing: EL to the end of the row (which on a wider
        // terminal would reach past column 80), or ECH.
        bool to_row_end = run_end == SCREEN_COLUMNS && columns_ == SCREEN_COLUMNS;
        int written = repeats(' ') && count > 2 ? 1 + static_cast<int>(csi(count - 1, control::REPEAT).size()) : count;
        // An erase leaves the cursor where it was: moving past the run costs about three bytes.
        int erase_cost = to_row_end                   ? 3
                         : profile_.erase_characters ? static_cast<int>(csi(count, control::ERASE_CHARACTERS).size()) + 3
                                                     : written + 1;
        if (erase_cost < written) {
            move_to(column, row, false, out);
            set_attribute(attribute, out);
            int erased_end = to_row_end ? SCREEN_COLUMNS : run_end;
            out += to_row_end ? csi(1, control::ERASE_LINE) : csi(count, control::ERASE_CHARACTERS);
            for (int erased = column; erased <= erased_end; ++erased) {
                std::size_t erased_index = cell_index(erased, row);
                shown_[erased_index] = Cell{' ', attribute};
                stale_[erased_index] = false;
                foreground_unknown_[erased_index] = true;
            }
            return erased_end + 1;
        }
    }
    move_to(column, row, true, out);
    set_attribute(attribute, out);
    put_glyph(cell.character, out);
    int drawn_end = column;
    // A repeat that ends in column 79 leaves some terminals (libvterm 0.1)
    // believing the cursor is past the last column: the next glyph would
    // wrap. That one cell is written on its own instead.
    int repeat_end = run_end == SCREEN_COLUMNS - 1 && columns_ == SCREEN_COLUMNS ? run_end - 1 : run_end;
    if (repeats(cell.character) && repeat_end > column) {
        std::string repeat = csi(repeat_end - column, control::REPEAT);
        if (static_cast<int>(repeat.size()) < (repeat_end - column) * glyph_length(cell.character)) {
            out += repeat;
            drawn_end = repeat_end;
        }
    }
    for (int drawn = column; drawn <= drawn_end; ++drawn) {
        std::size_t drawn_index = cell_index(drawn, row);
        shown_[drawn_index] = Cell{cell.character, attribute};
        stale_[drawn_index] = false;
        foreground_unknown_[drawn_index] = false;
    }
    after_glyph(drawn_end, row);
    return drawn_end + 1;
}

namespace {

// The pass a changed cell is drawn in when a frame is drawn one colour at a
// time: its attribute, or for a blank only its background.
int colour_pass_of(const Cell& cell) {
    return shows_no_glyph(cell.character) ? 0x100 | background_of(cell.attribute) : int{cell.attribute};
}

}  // namespace

void Presenter::draw_by_colour(const Screen& screen, int first_row, int last_row, std::string& out) {
    std::vector<int> keys;
    for (int index = (first_row - 1) * SCREEN_COLUMNS; index < last_row * SCREEN_COLUMNS; ++index) {
        if (!dirty(static_cast<std::size_t>(index), screen)) continue;
        int key = colour_pass_of(screen.cells[static_cast<std::size_t>(index)]);
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    draw_colour_passes(screen, first_row, last_row, keys, out);
}

void Presenter::draw_colour_passes(const Screen& screen, int first_row, int last_row, const std::vector<int>& keys,
                                   std::string& out) {
    for (std::size_t pass = 0; pass < keys.size(); ++pass) {
        const int key = keys[pass];
        mark_later(screen, first_row, last_row, keys, pass + 1);
        for (int row = first_row; row <= last_row; ++row)
            for (int column = 1; column <= SCREEN_COLUMNS;) {
                std::size_t index = cell_index(column, row);
                if (dirty(index, screen) && colour_pass_of(screen.cells[index]) == key)
                    column = draw_run(screen, column, row, out);
                else
                    ++column;
            }
    }
    later_.fill(false);
}

void Presenter::mark_later(const Screen& screen, int first_row, int last_row, const std::vector<int>& keys,
                           std::size_t first_later) {
    later_.fill(false);
    for (int row = first_row; row <= last_row; ++row)
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            const std::size_t index = cell_index(column, row);
            if (!dirty(index, screen)) continue;
            const int key = colour_pass_of(screen.cells[index]);
            later_[index] = std::find(keys.begin() + static_cast<std::ptrdiff_t>(first_later), keys.end(), key) != keys.end();
        }
}

void Presenter::draw_row(const Screen& screen, int row, bool by_colour, std::string& out) {
    if (!by_colour) {
        for (int column = 1; column <= SCREEN_COLUMNS;)
            column = dirty(cell_index(column, row), screen) ? draw_run(screen, column, row, out) : column + 1;
        return;
    }
    // One pass per colour: the colours in effect first, then in the order they
    // appear. Blanks go with the first pass of their background.
    std::vector<int> keys;
    auto add_key = [&keys](int key) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    };
    if (attribute_known_) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            std::size_t index = cell_index(column, row);
            if (dirty(index, screen) && screen.cells[index].attribute == current_attribute_ &&
                !shows_no_glyph(screen.cells[index].character))
                add_key(current_attribute_);
        }
    }
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
        std::size_t index = cell_index(column, row);
        if (dirty(index, screen)) add_key(colour_pass_of(screen.cells[index]));
    }
    draw_colour_passes(screen, row, row, keys, out);
}

void Presenter::draw_changes(const Screen& screen, std::string& out) {
    // Each row left to right or one colour at a time, whichever is shorter.
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        // A row whose changes have one colour gains nothing from passes: no trial.
        int first_key = -1;
        bool several_colours = false;
        for (int column = 1; column <= SCREEN_COLUMNS && !several_colours; ++column) {
            std::size_t index = cell_index(column, row);
            if (!dirty(index, screen)) continue;
            const Cell& cell = screen.cells[index];
            int key = shows_no_glyph(cell.character) ? 0x100 | background_of(cell.attribute) : int{cell.attribute};
            if (first_key < 0) first_key = key;
            several_colours = key != first_key;
        }
        if (!several_colours) {
            if (first_key >= 0) draw_row(screen, row, false, out);
            continue;
        }
        Presenter by_colour = *this;
        std::string colour_bytes;
        by_colour.draw_row(screen, row, true, colour_bytes);
        std::string straight_bytes;
        draw_row(screen, row, false, straight_bytes);
        if (colour_bytes.size() < straight_bytes.size()) {
            *this = by_colour;
            out += colour_bytes;
        } else {
            out += straight_bytes;
        }
    }
}

void Presenter::draw_bottom_right(const Screen& screen, std::string& out) {
    // Writing the last cell of the screen scrolls terminals that wrap at once.
    // Write it one column early and push it into place with an insert.
    const Cell& last = screen.at(SCREEN_COLUMNS, SCREEN_ROWS);
    const Cell& before = screen.at(SCREEN_COLUMNS - 1, SCREEN_ROWS);
    move_to(SCREEN_COLUMNS - 1, SCREEN_ROWS, true, out);
    set_attribute(last.attribute, out);
    put_glyph(last.character, out);
    out += csi(1, control::CURSOR_BACK);
    out += csi(1, control::INSERT_CHARACTER);
    set_attribute(before.attribute, out);
    put_glyph(before.character, out);
    std::size_t index = SCREEN_CELLS - 1;
    shown_[index] = last;
    shown_[index - 1] = before;
    stale_[index] = stale_[index - 1] = false;
    foreground_unknown_[index] = foreground_unknown_[index - 1] = false;
    cursor_ = {SCREEN_COLUMNS, SCREEN_ROWS};
}

void Presenter::clear_area(const Screen& screen, std::string& out) {
    // The background most blanks of the model have, in the colours of its most common cell.
    std::array<int, 8> blanks{};
    for (const Cell& cell : screen.cells)
        if (shows_no_glyph(cell.character)) ++blanks[static_cast<std::size_t>(background_of(cell.attribute))];
    int background = static_cast<int>(std::max_element(blanks.begin(), blanks.end()) - blanks.begin());
    std::array<int, 256> uses{};
    for (const Cell& cell : screen.cells)
        if (!shows_no_glyph(cell.character) && background_of(cell.attribute) == background) ++uses[cell.attribute];
    Attribute attribute = static_cast<Attribute>(std::max_element(uses.begin(), uses.end()) - uses.begin());
    if (uses[attribute] == 0) attribute = attribute_known_ ? current_attribute_ : make_attribute(7, background);
    attribute = static_cast<Attribute>((attribute & 0x8F) | (background << 4));
    set_attribute(attribute, out);
    if (rows_ == SCREEN_ROWS) {
        out += csi(2, control::ERASE_DISPLAY);
    } else {
        // From the top-left to the cursor: rows below the area stay as they are.
        move_to(SCREEN_COLUMNS, SCREEN_ROWS, false, out);
        out += control::CSI;
        out += '1';
        out += control::ERASE_DISPLAY;
    }
    shown_.fill(Cell{' ', attribute});
    stale_.fill(false);
    foreground_unknown_.fill(true);
}

void Presenter::scroll_band(const Band& band, std::string& out) {
    const int top = band.top, bottom = band.bottom, shift = band.shift;
    // The rows scroll (or are deleted and inserted) across the terminal's whole
    // width, and the rows that come in are blank in the current colours: on a
    // wider terminal, in its own colours, so that nothing shows beyond column 80.
    // Past column 80 every row stays blank in those colours: the first frame
    // clears the whole terminal in them and nothing is ever written there.
    if (columns_ > SCREEN_COLUMNS) {
        out += sgr_sequences({"0"});
        attribute_known_ = false;
    }
    if (moves_bands_by_lines()) {
        out += line_moves(band);
        cursor_ = {1, shift > 0 ? bottom - shift + 1 : top};
    } else {
        out += control::CSI;
        append_number(out, top);
        out += ';';
        append_number(out, bottom);
        out += control::SCROLL_REGION;
        if (profile_.counted_scrolls) {
            // One control, wherever the cursor is.
            out += shift > 0 ? csi(shift, control::SCROLL_UP) : csi(-shift, control::SCROLL_DOWN);
        } else if (shift > 0) {
            // Line feeds at the band's bottom row move its content up.
            out += cursor_position(1, bottom);
            out.append(static_cast<std::size_t>(shift), '\n');
        } else {
            // Reverse index at the band's top row moves its content down.
            out += cursor_position(1, top);
            for (int count = 0; count < -shift; ++count) out += control::REVERSE_INDEX;
        }
        out += control::CSI;
        out += control::SCROLL_REGION;  // the whole screen again; the cursor goes home
        cursor_ = {1, 1};
    }

    auto row_begin = [](auto& cells, int row) { return cells.begin() + (row - 1) * SCREEN_COLUMNS; };
    auto shift_rows = [&](auto& cells) {
        if (shift > 0)
            std::copy(row_begin(cells, top + shift), row_begin(cells, bottom + 1), row_begin(cells, top));
        else
            std::copy_backward(row_begin(cells, top), row_begin(cells, bottom + shift + 1), row_begin(cells, bottom + 1));
    };
    shift_rows(shown_);
    shift_rows(stale_);
    shift_rows(foreground_unknown_);
    // The rows that come in: blank in the current background where the
    // terminal erases in it and the colours in effect are known, unknown otherwise.
    const int first_new = shift > 0 ? bottom - shift + 1 : top;
    const int after_new = shift > 0 ? bottom + 1 : top - shift;
    const bool blank_known = incoming_rows_known();
    std::fill(row_begin(stale_, first_new), row_begin(stale_, after_new), !blank_known);
    std::fill(row_begin(foreground_unknown_, first_new), row_begin(foreground_unknown_, after_new), true);
    if (blank_known) std::fill(row_begin(shown_, first_new), row_begin(shown_, after_new), Cell{' ', current_attribute_});
}

bool Presenter::can_move_bands() const {
    return profile_.scroll_regions || profile_.insert_delete_lines != TerminalProfile::InsertDeleteLines::none;
}

bool Presenter::moves_bands_by_lines() const {
    return !profile_.scroll_regions && profile_.insert_delete_lines != TerminalProfile::InsertDeleteLines::none;
}

std::string Presenter::line_moves(const Band& band) const {
    // Deleting rows at one edge of the band and inserting as many at the other
    // moves its content. The rows below the band go up with the delete and back
    // down with the insert, so they stay where they are (on a taller terminal
    // too), and the blank rows the delete brings in at the terminal's bottom are
    // the ones the insert pushes out. A band moving up starts below the top row
    // (see scroll_candidates), so no row is deleted from the top of the terminal.
    const int distance = band.shift > 0 ? band.shift : -band.shift;
    const int delete_row = band.shift > 0 ? band.top : band.bottom - distance + 1;
    const int insert_row = band.shift > 0 ? band.bottom - distance + 1 : band.top;
    const bool counted = profile_.insert_delete_lines == TerminalProfile::InsertDeleteLines::counted;
    auto lines = [&](char final_byte) {
        if (counted) return csi(distance, final_byte);
        std::string repeated;
        for (int count = 0; count < distance; ++count) repeated += csi(1, final_byte);
        return repeated;
    };
    // Both at column 1, where terminals that home the cursor's column on IL and DL leave it.
    return cursor_position(1, delete_row) + lines(control::DELETE_LINE) + cursor_position(1, insert_row) +
           lines(control::INSERT_LINE);
}

int Presenter::line_moves_cost(int top, int bottom, int shift) const {
    // As line_moves, counted without building the text: the candidates are many.
    auto digits = [](int number) { return number >= 10 ? 2 : 1; };
    auto move = [&](int row) { return row == 1 ? 3 : 3 + digits(row); };
    const int distance = shift > 0 ? shift : -shift;
    const int delete_row = shift > 0 ? top : bottom - distance + 1;
    const int insert_row = shift > 0 ? bottom - distance + 1 : top;
    const int controls = profile_.insert_delete_lines == TerminalProfile::InsertDeleteLines::counted
                             ? 2 * (3 + (distance == 1 ? 0 : digits(distance)))
                             : 2 * 3 * distance;
    return move(delete_row) + move(insert_row) + controls;
}

bool Presenter::incoming_rows_known() const { return profile_.background_erase && attribute_known_; }

int Presenter::row_cost(const Screen& screen, int model_row, int shown_row, bool incoming) const {
    // Each changed cell costs its glyph, each run of them a cursor move; a run
    // of blanks that reaches the row's end costs an erase at most.
    constexpr int MOVE_COST = 4;
    constexpr int ERASE_COST = 3;
    int cost = 0, blank_tail = 0;
    bool in_run = false;
    const bool blank_known = incoming && incoming_rows_known();
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
        const std::size_t index = cell_index(column, shown_row);
        const Cell& wanted = screen.at(column, model_row);
        const bool same = incoming ? blank_known && looks_same(Cell{' ', current_attribute_}, wanted)
                                   : !stale_[index] && looks_same(shown_[index], wanted);
        if (same) {
            in_run = false;
            blank_tail = 0;
            continue;
        }
        if (!in_run) cost += MOVE_COST;
        in_run = true;
        const int glyph = glyph_length(wanted.character);
        cost += glyph;
        blank_tail = shows_no_glyph(wanted.character) ? blank_tail + glyph : 0;
    }
    if (profile_.background_erase && blank_tail > ERASE_COST) cost -= blank_tail - ERASE_COST;
    return cost;
}

std::vector<Presenter::Band> Presenter::scroll_candidates(const Screen& screen) const {
    // A band pays when the rows it moves need fewer bytes from their new
    // places than where they stand, more than the scroll and the rows it
    // brings in cost. Rows that moved with a few cells changed (the position
    // marker of an article, a bar) count too: those cells are drawn after.
    constexpr int ROWS = SCREEN_ROWS;
    std::array<int, ROWS + 1> unmoved{}, incoming{};
    for (int row = 1; row <= ROWS; ++row) {
        unmoved[static_cast<std::size_t>(row)] = row_cost(screen, row, row, false);
        incoming[static_cast<std::size_t>(row)] = row_cost(screen, row, row, true);
    }
    struct Scored {
        Band band;
        int gain;
    };
    std::vector<Scored> scored;
    for (int shift = -(ROWS - 1); shift <= ROWS - 1; ++shift) {
        if (shift == 0) continue;
        // moved_gain[row]: what drawing the model's row over the row that moves there saves.
        std::array<int, ROWS + 2> moved_prefix{}, incoming_prefix{};
        for (int row = 1; row <= ROWS; ++row) {
            const auto at = static_cast<std::size_t>(row);
            const int source = row + shift;
            const int moved = source >= 1 && source <= ROWS ? unmoved[at] - row_cost(screen, row, source, false) : 0;
            moved_prefix[at + 1] = moved_prefix[at] + moved;
            incoming_prefix[at + 1] = incoming_prefix[at] + (unmoved[at] - incoming[at]);
        }
        auto sum = [](const auto& prefix, int first, int last) {
            return prefix[static_cast<std::size_t>(last + 1)] - prefix[static_cast<std::size_t>(first)];
        };
        const int distance = shift > 0 ? shift : -shift;
        // The scroll region and its reset with, between them, one counted
        // scroll or the move to the band's edge and one control per row; or
        // the two moves and the delete and the insert.
        const bool by_lines = moves_bands_by_lines();
        const int count_digits = distance == 1 ? 0 : distance >= 10 ? 2 : 1;
        const int scroll_cost = profile_.counted_scrolls ? 3 + count_digits : 6 + distance * (shift > 0 ? 1 : 2);
        const int region_overhead = 7 + scroll_cost + 3;
        Scored best{{}, 0};
        // Rows scrolled up out of a band at the top row would go to the
        // terminal's scrollback (xterm keeps them): a band moving up starts below.
        for (int top = shift > 0 ? 2 : 1; top <= ROWS; ++top) {
            for (int bottom = top + distance; bottom <= ROWS; ++bottom) {
                // Up: top..bottom-shift take the rows below, the last rows come in blank.
                // Down: top+distance..bottom take the rows above, the first rows come in blank.
                const int gain = shift > 0 ? sum(moved_prefix, top, bottom - distance) +
                                                 sum(incoming_prefix, bottom - distance + 1, bottom)
                                           : sum(moved_prefix, top + distance, bottom) +
                                                 sum(incoming_prefix, top, top + distance - 1);
                const int overhead = by_lines ? line_moves_cost(top, bottom, shift) : region_overhead;
                if (gain - overhead > best.gain) best = {{top, bottom, shift}, gain - overhead};
            }
        }
        if (best.gain > 0) scored.push_back(best);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.gain > b.gain; });
    std::vector<Band> bands;
    for (const Scored& candidate : scored) bands.push_back(candidate.band);
    return bands;
}

void Presenter::place_cursor(const Screen& screen, std::string& out) {
    // A blank's foreground shows under the cursor (an underline or block in that colour).
    std::size_t index = cell_index(screen.cursor_column, screen.cursor_row);
    const Cell& cell = screen.cells[index];
    bool corner = screen.cursor_column == SCREEN_COLUMNS && screen.cursor_row == SCREEN_ROWS;
    bool wrong = shows_no_glyph(cell.character) &&
                 (foreground_unknown_[index] || foreground_of(shown_[index].attribute) != foreground_of(cell.attribute));
    if (wrong && corner && needs_insert_trick()) {
        draw_bottom_right(screen, out);  // in the model's exact colours
    } else if (wrong) {
        move_to(screen.cursor_column, screen.cursor_row, true, out);
        // Exact colours; blink, invisible on a blank, stays as it is.
        Attribute blink = attribute_known_ ? static_cast<Attribute>(current_attribute_ & 0x80) : Attribute{0};
        Attribute attribute = static_cast<Attribute>((cell.attribute & 0x7F) | blink);
        set_attribute(attribute, out);
        put_glyph(cell.character, out);
        shown_[index] = Cell{cell.character, attribute};
        foreground_unknown_[index] = false;
        after_glyph(screen.cursor_column, screen.cursor_row);
    }
    move_to(screen.cursor_column, screen.cursor_row, false, out);
}

void Presenter::present(Screen& screen, std::string& out) {
    std::string prefix;
    // The alternate screen no longer to be used: back to the normal one first.
    if (!profile_.alternate_screen) leave_alternate_screen(prefix);
    bool was_known = known_;
    if (!known_) {
        // What the terminal shows is unknown: clear all of it in its own colours.
        leave_alternate_screen(prefix);
        prefix += control::RESET_CLEAR;
        attribute_known_ = false;
        cursor_ = {1, 1};
        stale_.fill(true);
        foreground_unknown_.fill(true);
        known_ = true;
    }
    // The frame is made in each way that may pay, and the shortest is sent.
    // The shortest way on the screen that shows (or back on the normal one),
    // and the shortest that goes on the alternate screen.
    struct Way {
        Presenter state;
        std::string bytes;
        bool have = false;
    };
    Way here{*this, {}, false}, entering{*this, {}, false};
    auto attempt = [&](auto&& prepare, bool by_colour, bool enters = false) {
        Presenter trial = *this;
        std::string bytes;
        prepare(trial, bytes);
        if (by_colour)
            trial.draw_by_colour(screen, 1, SCREEN_ROWS, bytes);
        else
            trial.draw_changes(screen, bytes);
        // A burst of bells sounds as a few, not as a flood.
        bytes.append(static_cast<std::size_t>(std::min(screen.bells_pending, 3)), '\a');
        trial.place_cursor(screen, bytes);
        Way& way = enters ? entering : here;
        if (!way.have || bytes.size() < way.bytes.size()) way = {std::move(trial), std::move(bytes), true};
    };
    // A small change (a light bar moving) is drawn the plain way: the other ways pay on whole pages.
    int changed = 0;
    for (std::size_t index = 0; index < shown_.size(); ++index) changed += dirty(index, screen) ? 1 : 0;
    // The few bands whose scroll seems to pay most are each tried in full.
    constexpr std::size_t BANDS_TRIED = 3;
    std::vector<Band> bands;
    if (was_known && can_move_bands() && changed > 0) bands = scroll_candidates(screen);
    if (bands.size() > BANDS_TRIED) bands.resize(BANDS_TRIED);
    for (bool by_colour : {false, true}) {
        if (by_colour && changed <= SCREEN_COLUMNS) break;
        attempt([](Presenter&, std::string&) {}, by_colour);
        for (const Band& band : bands)
            attempt([&band](Presenter& trial, std::string& bytes) { trial.scroll_band(band, bytes); }, by_colour);
        if (can_clear_area() && changed > SCREEN_COLUMNS)
            attempt([&screen](Presenter& trial, std::string& bytes) { trial.clear_area(screen, bytes); }, by_colour);
        // The normal screen may hold much of this frame.
        if (was_known && on_alternate_ && normal_)
            attempt([](Presenter& trial, std::string& bytes) { trial.leave_alternate_screen(bytes); }, by_colour);
    }
    // A frame drawn almost whole anyway goes on the blank alternate screen, the
    // normal screen keeping the frame it shows. Not tried where the frame
    // costs little on the screen that shows (a scroll, a bar): a whole screen
    // costs far more.
    if (was_known && profile_.alternate_screen && !on_alternate_ && here.bytes.size() >= ENTERING_WORTH_TRYING) {
        for (bool by_colour : {false, true}) {
            attempt([](Presenter& trial, std::string& bytes) { trial.enter_alternate_screen(bytes); }, by_colour, true);
            if (can_clear_area())
                attempt(
                    [&screen](Presenter& trial, std::string& bytes) {
                        trial.enter_alternate_screen(bytes);
                        trial.clear_area(screen, bytes);
                    },
                    by_colour, true);
        }
    }
    // Going on the alternate screen pays later (a frame like the one the
    // normal screen keeps then costs little): taken even at a sixteenth more.
    const bool enter = entering.have && entering.bytes.size() <= here.bytes.size() + here.bytes.size() / ENTERING_ALLOWANCE_DIVISOR;
    Way& best = enter ? entering : here;
    *this = best.state;
    screen.bells_pending = 0;
    out += prefix;
    out += best.bytes;
}

void Presenter::finish(std::string& out) {
    out += sgr_sequences({"0"});
    attribute_known_ = false;
}

}  // namespace console
