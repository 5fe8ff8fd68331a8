#include "console/presenter.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/cp437.hpp"

namespace console {

const std::array<std::uint32_t, 16> VGA_PALETTE = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Appends to a string, or only counts; `over` says when the count passed a
// bound: a way of drawing that already costs more than the best one found is
// given up.
class Output {
public:
    explicit Output(std::string* text, std::size_t bound = SIZE_MAX) : text_(text), bound_(bound) {}
    bool builds() const { return text_ != nullptr; }
    std::size_t count() const { return count_; }
    bool over() const { return count_ > bound_; }
    void append(std::string_view bytes) {
        count_ += bytes.size();
        if (text_) text_->append(bytes);
    }
    void push(char byte) {
        ++count_;
        if (text_) text_->push_back(byte);
    }
    void repeat(std::size_t count, char byte) {
        count_ += count;
        if (text_) text_->append(count, byte);
    }
    void number(int value) {
        char digits[12];
        int length = 0;
        auto rest = static_cast<unsigned>(value);
        do {
            digits[length++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        count_ += static_cast<std::size_t>(length);
        if (text_)
            while (length > 0) text_->push_back(digits[--length]);
    }
    // Counts bytes priced elsewhere (a row drawn in the way that won, in a count only).
    void add(std::size_t count) { count_ += count; }

private:
    std::string* text_;
    std::size_t bound_;
    std::size_t count_ = 0;
};

namespace {

// PC colour order (blue is 1, red 4) to the ANSI SGR order (red is 1, blue 4).
constexpr std::array<int, 8> PC_TO_ANSI = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int digits(int number) {
    int count = 1;
    for (; number >= 10; number /= 10) ++count;
    return count;
}

// The controls the presenter sends: CSI, decimal parameters, a final byte.
// Each is written by one function and priced by the one beside it, so that
// a price is always the length of what would be written.
namespace control {
constexpr std::string_view CSI = "\x1b[";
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
constexpr std::string_view REVERSE_INDEX = "\x1bM";
constexpr std::string_view RESET_CLEAR = "\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view RESET_HOME = "\x1b[0m\x1b[H";
// xterm's mode 1049: save the cursor and show the alternate screen, cleared;
// show the normal screen again and restore the cursor.
constexpr std::string_view ENTER_ALTERNATE = "\x1b[?1049h";
constexpr std::string_view LEAVE_ALTERNATE = "\x1b[?1049l";

// CSI, the parameter unless it is the default 1, the final byte.
constexpr int csi_cost(int parameter) { return 3 + (parameter != 1 ? digits(parameter) : 0); }
void csi(int parameter, char final_byte, Output& out) {
    out.append(CSI);
    if (parameter != 1) out.number(parameter);
    out.push(final_byte);
}
// CUP, the parameters left out where they are 1.
constexpr int position_cost(int column, int row) {
    return 3 + (row != 1 || column != 1 ? digits(row) : 0) + (column != 1 ? 1 + digits(column) : 0);
}
void position(int column, int row, Output& out) {
    out.append(CSI);
    if (row != 1 || column != 1) out.number(row);
    if (column != 1) {
        out.push(';');
        out.number(column);
    }
    out.push(POSITION);
}
// DECSTBM of rows top..bottom; without rows, the whole screen.
constexpr int region_cost(int top, int bottom) { return 4 + digits(top) + digits(bottom); }
void region(int top, int bottom, Output& out) {
    out.append(CSI);
    out.number(top);
    out.push(';');
    out.number(bottom);
    out.push(SCROLL_REGION);
}
constexpr int WHOLE_REGION_COST = 3;
void whole_region(Output& out) {
    out.append(CSI);
    out.push(SCROLL_REGION);
}
}  // namespace control

// A frame goes on the alternate screen at up to this fraction (1/N) more bytes
// than the best way on the screen that shows; it is tried only where that way
// costs at least ENTERING_WORTH_TRYING bytes.
constexpr std::size_t ENTERING_WORTH_TRYING = 512;
constexpr std::size_t ENTERING_ALLOWANCE_DIVISOR = 16;

// A band is priced only where its scroll seems to save at least this
// fraction (1/N) of the bytes the frame would cost without it: such a band
// seldom wins, and saves little where it does.
constexpr int BAND_SHARE_DIVISOR = 16;

// Some terminals drop an SGR sequence of more than this many parameters whole.
constexpr int SGR_PARAMETER_LIMIT = 10;

// Two cells look the same on the terminal: a blank's foreground and blink are invisible.
// Two cells of the model are drawn alike: a blank as any blank of its background.
[[gnu::always_inline]] inline bool same_look(const Cell& a, const Cell& b) {
    if (shows_no_glyph(a.character)) return shows_no_glyph(b.character) && background_of(a.attribute) == background_of(b.attribute);
    return a == b;
}

[[gnu::always_inline]] inline bool looks_same(const Cell& a, const Cell& b) {
    if (a == b) return true;
    return shows_no_glyph(a.character) && shows_no_glyph(b.character) && background_of(a.attribute) == background_of(b.attribute);
}

std::size_t cell_index(int column, int row) { return static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + column - 1); }

// An SGR parameter group, sent whole within one sequence.
struct Group {
    std::string_view text;
    int parameters = 1;
};

// The groups of every colour in each colour mode, made once.
struct ColourGroups {
    std::array<std::string, 16> eight_foreground, sixteen_foreground, true_foreground;
    std::array<std::string, 8> background;
    std::array<std::string, 8> true_background;
};

const ColourGroups& colour_groups() {
    static const ColourGroups groups = [] {
        ColourGroups made;
        auto vga = [](const char* prefix, int colour) {
            std::uint32_t rgb = VGA_PALETTE[static_cast<std::size_t>(colour)];
            return prefix + std::to_string(rgb >> 16) + ";" + std::to_string((rgb >> 8) & 0xFF) + ";" +
                   std::to_string(rgb & 0xFF);
        };
        for (int colour = 0; colour < 16; ++colour) {
            const auto at = static_cast<std::size_t>(colour);
            const int ansi = PC_TO_ANSI[static_cast<std::size_t>(colour & 7)];
            made.eight_foreground[at] = std::to_string(30 + ansi);
            made.sixteen_foreground[at] = std::to_string((colour >= 8 ? 90 : 30) + ansi);
            made.true_foreground[at] = vga("38;2;", colour);
            if (colour < 8) {
                made.background[at] = std::to_string(40 + ansi);
                made.true_background[at] = vga("48;2;", colour);
            }
        }
        return made;
    }();
    return groups;
}

constexpr Group RESET_GROUP{"0"}, BOLD_GROUP{"1"}, NORMAL_INTENSITY_GROUP{"22"}, BLINK_GROUP{"5"}, STEADY_GROUP{"25"};

// Up to five groups: what an SGR change needs at most.
struct Groups {
    std::array<Group, 5> items{};
    int size = 0;
    void add(Group group) { items[static_cast<std::size_t>(size++)] = group; }
};

// The groups as SGR sequences of at most SGR_PARAMETER_LIMIT parameters each:
// what they cost, and the sequences themselves.
int sgr_cost(const Groups& groups) {
    int cost = 0, in_sequence = 0;
    for (int at = 0; at < groups.size; ++at) {
        const Group& group = groups.items[static_cast<std::size_t>(at)];
        if (in_sequence > 0 && in_sequence + group.parameters > SGR_PARAMETER_LIMIT) {
            ++cost;
            in_sequence = 0;
        }
        cost += (in_sequence == 0 ? 2 : 1) + static_cast<int>(group.text.size());
        in_sequence += group.parameters;
    }
    return cost + (in_sequence > 0 ? 1 : 0);
}
void sgr_sequences(const Groups& groups, Output& out) {
    int in_sequence = 0;
    for (int at = 0; at < groups.size; ++at) {
        const Group& group = groups.items[static_cast<std::size_t>(at)];
        if (in_sequence > 0 && in_sequence + group.parameters > SGR_PARAMETER_LIMIT) {
            out.push(control::RENDITION);
            in_sequence = 0;
        }
        if (in_sequence == 0)
            out.append(control::CSI);
        else
            out.push(';');
        out.append(group.text);
        in_sequence += group.parameters;
    }
    if (in_sequence > 0) out.push(control::RENDITION);
}
void sgr_reset(Output& out) {
    Groups reset;
    reset.add(RESET_GROUP);
    sgr_sequences(reset, out);
}

}  // namespace

// The bytes of the glyph each CP437 byte shows, in each character set, made once.
struct Presenter::GlyphTable {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<std::uint8_t, 256> length{};
};

namespace {

using GlyphTable = Presenter::GlyphTable;

const GlyphTable& glyph_table(TerminalProfile::Charset charset) {
    static const std::array<GlyphTable, 2> tables = [] {
        std::array<GlyphTable, 2> made;
        for (int code = 0; code < 256; ++code) {
            const auto character = static_cast<std::uint8_t>(code);
            std::string text;
            if (shows_no_glyph(character))
                text = " ";
            else
                append_glyph_utf8(character, text);
            // Codes below 32 and 127 would act as controls on a CP437 terminal; it gets a stand-in.
            std::string raw(1, shows_no_glyph(character) ? ' ' : (code < 32 || code == 127) ? '?' : static_cast<char>(code));
            for (auto [table, glyph] : {std::pair{&made[0], &text}, std::pair{&made[1], &raw}}) {
                table->length[character] = static_cast<std::uint8_t>(glyph->size());
                std::copy(glyph->begin(), glyph->end(), table->bytes[character].begin());
            }
        }
        return made;
    }();
    return tables[charset == TerminalProfile::Charset::utf8 ? 0 : 1];
}

}  // namespace

Presenter::Presenter(TerminalProfile profile) : profile_(profile), glyphs_(&glyph_table(profile.charset)) {}

int Presenter::glyph_length(std::uint8_t character) const { return glyphs_->length[character]; }

void Presenter::put_glyph(std::uint8_t character, Output& out) const {
    out.append(std::string_view(glyphs_->bytes[character].data(), glyphs_->length[character]));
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

void Presenter::enter_alternate_screen(Output& out) {
    // In the terminal's own colours, which the entry clears the alternate
    // screen in: nothing beyond the 80x25 area takes the program's.
    sgr_reset(out);
    out.append(control::ENTER_ALTERNATE);
    normal_ = std::make_shared<const NormalScreen>(NormalScreen{shown_, stale_, foreground_unknown_});
    on_alternate_ = true;
    // Cleared in colours of the terminal's choosing; the cursor and colours, saved, are taken as unknown.
    stale_.fill(true);
    foreground_unknown_.fill(true);
    cursor_ = {};
    attribute_known_ = false;
}

void Presenter::leave_alternate_screen(std::string& out) {
    Output output(&out);
    leave_alternate_screen(output);
}

void Presenter::leave_alternate_screen(Output& out) {
    if (!on_alternate_) return;
    out.append(control::LEAVE_ALTERNATE);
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

[[gnu::always_inline]] inline bool Presenter::dirty(std::size_t index, const Screen& screen) const {
    return stale_[index] || !looks_same(shown_[index], screen.cells[index]);
}

[[gnu::always_inline]] inline bool Presenter::later(std::size_t index) const {
    return passes_screen_ != nullptr && pass_of_[index] > current_pass_ && dirty(index, *passes_screen_);
}

void Presenter::set_attribute(Attribute attribute, Output& out) {
    if (attribute_known_ && attribute == current_attribute_) return;
    const int foreground = foreground_of(attribute);
    const int background = background_of(attribute);
    const bool blink = blinks(attribute);
    const bool eight = profile_.colors == TerminalProfile::Colors::eight;
    const ColourGroups& colours = colour_groups();

    auto foreground_group = [&]() -> Group {
        const auto at = static_cast<std::size_t>(foreground);
        switch (profile_.colors) {
        case TerminalProfile::Colors::eight: return {colours.eight_foreground[at]};
        case TerminalProfile::Colors::sixteen: return {colours.sixteen_foreground[at]};
        case TerminalProfile::Colors::truecolor: return {colours.true_foreground[at], 5};
        }
        return {};
    };
    auto background_group = [&]() -> Group {
        const auto at = static_cast<std::size_t>(background);
        if (profile_.colors == TerminalProfile::Colors::truecolor) return {colours.true_background[at], 5};
        return {colours.background[at]};
    };

    // From a reset: everything that differs from the terminal's defaults.
    Groups from_reset;
    from_reset.add(RESET_GROUP);
    if (eight && foreground >= 8) from_reset.add(BOLD_GROUP);
    from_reset.add(foreground_group());
    from_reset.add(background_group());
    if (blink) from_reset.add(BLINK_GROUP);
    const Groups* best = &from_reset;

    // From what is in effect: only what differs, where the terminal can turn bold and blink off.
    Groups changes;
    if (attribute_known_) {
        const int old_foreground = foreground_of(current_attribute_);
        const bool old_blink = blinks(current_attribute_);
        bool possible = true;
        if (eight && (foreground >= 8) != (old_foreground >= 8)) {
            if (foreground >= 8)
                changes.add(BOLD_GROUP);
            else if (profile_.normal_intensity)
                changes.add(NORMAL_INTENSITY_GROUP);
            else
                possible = false;
        }
        bool colour_changed = eight ? (foreground & 7) != (old_foreground & 7) : foreground != old_foreground;
        if (colour_changed) changes.add(foreground_group());
        if (background != background_of(current_attribute_)) changes.add(background_group());
        if (blink != old_blink) {
            if (blink)
                changes.add(BLINK_GROUP);
            else if (profile_.normal_intensity)
                changes.add(STEADY_GROUP);
            else
                possible = false;
        }
        if (possible && sgr_cost(changes) <= sgr_cost(from_reset)) best = &changes;
    }
    sgr_sequences(*best, out);
    current_attribute_ = attribute;
    attribute_known_ = true;
}

// A move along one row, priced: which control, its count, and its bytes.
struct Presenter::Horizontal {
    enum class Kind { none, carriage_return, forward, return_forward, back, back_forward, backspaces, column, rewrite };
    Kind kind = Kind::none;
    int count = 0;
    int cost = 0;
};

// A move of the cursor, priced: a position (CUP), or a carriage return, a
// vertical move and a horizontal one. A rewrite writes the unchanged cells
// from `rewrite_from` to the target again in the colours in effect.
struct Presenter::Move {
    enum class Vertical { none, line_feeds, down, up, row };
    bool absolute = true;
    bool carriage_return = false;
    Vertical vertical = Vertical::none;
    int vertical_count = 0;
    Horizontal horizontal;
    int rewrite_from = 0;
    int cost = INT_MAX;
};

// The cheapest way along one row from `from_column` to `to_column`. A rewrite
// is taken only where it is shorter by more than a byte: a tie goes to a control.
Presenter::Horizontal Presenter::horizontal_move(int from_column, int to_column, int row, bool pending) const {
    using Kind = Horizontal::Kind;
    if (from_column == to_column && !pending) return {};
    Horizontal best;
    int best_rank = INT_MAX;
    auto consider = [&](Kind kind, int count, int cost, int rank) {
        if (rank < best_rank) best = {kind, count, cost}, best_rank = rank;
    };
    const int from = pending ? SCREEN_COLUMNS : from_column;
    if (to_column == 1) consider(Kind::carriage_return, 0, 1, 1);
    if (to_column > from) {
        const int cost = control::csi_cost(to_column - from);
        consider(Kind::forward, to_column - from, cost, cost);
    }
    if (to_column > 1) {
        const int cost = 1 + control::csi_cost(to_column - 1);
        consider(Kind::return_forward, to_column - 1, cost, cost);
    }
    if (to_column < from) {
        const int cost = control::csi_cost(from - to_column);
        consider(Kind::back, from - to_column, cost, cost);
    }
    if (to_column == from && pending) consider(Kind::back_forward, 0, 6, 6);
    if (to_column < from && !pending && from - to_column <= 3) consider(Kind::backspaces, from - to_column, from - to_column, from - to_column);
    if (profile_.line_and_column) {
        const int cost = control::csi_cost(to_column);
        consider(Kind::column, to_column, cost, cost);
    }
    // Writing the unchanged cells in between again, in the colours in effect.
    if (!pending && attribute_known_ && to_column > from_column && from_column <= SCREEN_COLUMNS &&
        to_column - from_column <= 8) {
        int cost = 0;
        for (int between = from_column; between < to_column; ++between) {
            std::size_t index = cell_index(between, row);
            // A cell a later pass draws may show anything meanwhile: a blank is shortest.
            if (later(index)) {
                ++cost;
                continue;
            }
            const Cell& shown = shown_[index];
            if (stale_[index] || !looks_same(shown, Cell{shown.character, current_attribute_})) return best;
            cost += glyph_length(shown.character);
        }
        consider(Kind::rewrite, 0, cost, cost + 1);
    }
    return best;
}

Presenter::Move Presenter::cheapest_move(int column, int row) const {
    using Vertical = Move::Vertical;
    Move best;
    best.cost = control::position_cost(column, row);
    if (cursor_.column == 0) return best;
    const bool pending = wrap_pending();
    const int rows = row - cursor_.row;
    for (bool carriage_return : {false, true}) {
        const int from_column = carriage_return ? 1 : cursor_.column;
        const bool still_pending = pending && !carriage_return;
        // With the wrap pending no vertical move is sure: the next control may wrap first.
        if (rows != 0 && still_pending) continue;
        // After the vertical move (and the carriage return) the cells from
        // `from_column` of the target row may be written again.
        const Horizontal horizontal = horizontal_move(from_column, column, row, still_pending && rows == 0);
        auto consider = [&](Vertical vertical, int count, int vertical_cost) {
            Horizontal along = horizontal;
            if (!carriage_return && vertical != Vertical::none && from_column == column) along = {};
            const int cost = (carriage_return ? 1 : 0) + vertical_cost + along.cost;
            if (cost < best.cost) best = {false, carriage_return, vertical, count, along, from_column, cost};
        };
        if (rows == 0) {
            consider(Vertical::none, 0, 0);
        } else {
            if (rows > 0) {
                if (line_feed_keeps_column_ || carriage_return) consider(Vertical::line_feeds, rows, rows);
                consider(Vertical::down, rows, control::csi_cost(rows));
            } else {
                consider(Vertical::up, -rows, control::csi_cost(-rows));
            }
            if (profile_.line_and_column) consider(Vertical::row, row, control::csi_cost(row));
        }
    }
    return best;
}

void Presenter::move_to(int column, int row, bool glyph_follows, Output& out) {
    if (cursor_.column == column && cursor_.row == row) return;
    // A glyph after the last column of a late-wrap terminal lands at the start of the next row.
    if (wrap_pending() && glyph_follows && column == 1 && row == cursor_.row + 1 && profile_.late_wrap) {
        cursor_ = {column, row};
        return;
    }
    const Move move = cheapest_move(column, row);
    using Kind = Horizontal::Kind;
    using Vertical = Move::Vertical;
    if (move.absolute) {
        control::position(column, row, out);
        cursor_ = {column, row};
        return;
    }
    if (move.carriage_return) out.push('\r');
    switch (move.vertical) {
    case Vertical::none: break;
    case Vertical::line_feeds: out.repeat(static_cast<std::size_t>(move.vertical_count), '\n'); break;
    case Vertical::down: control::csi(move.vertical_count, control::CURSOR_DOWN, out); break;
    case Vertical::up: control::csi(move.vertical_count, control::CURSOR_UP, out); break;
    case Vertical::row: control::csi(move.vertical_count, control::ROW, out); break;
    }
    const Horizontal& horizontal = move.horizontal;
    switch (horizontal.kind) {
    case Kind::none: break;
    case Kind::carriage_return: out.push('\r'); break;
    case Kind::forward: control::csi(horizontal.count, control::CURSOR_FORWARD, out); break;
    case Kind::return_forward:
        out.push('\r');
        control::csi(horizontal.count, control::CURSOR_FORWARD, out);
        break;
    case Kind::back: control::csi(horizontal.count, control::CURSOR_BACK, out); break;
    case Kind::back_forward:
        control::csi(1, control::CURSOR_BACK, out);
        control::csi(1, control::CURSOR_FORWARD, out);
        break;
    case Kind::backspaces: out.repeat(static_cast<std::size_t>(horizontal.count), '\b'); break;
    case Kind::column: control::csi(horizontal.count, control::COLUMN, out); break;
    case Kind::rewrite:
        // The unchanged cells between are written again in the colours in effect.
        for (int between = move.rewrite_from; between < column; ++between) {
            std::size_t index = cell_index(between, row);
            if (later(index)) {
                out.push(' ');
                shown_[index].character = ' ';
                stale_[index] = false;
            } else {
                put_glyph(shown_[index].character, out);
            }
            shown_[index].attribute = current_attribute_;
            foreground_unknown_[index] = false;
        }
        break;
    }
    cursor_ = {column, row};
}

namespace {

// The cells of one row that differ between two rows, bit c - 1 for column c.
struct RowBits {
    std::uint64_t low = 0, high = 0;
    RowBits operator&(const RowBits& other) const { return {low & other.low, high & other.high}; }
};

constexpr int LOW_COLUMNS = 64;

// A cell as the terminal shows it, in 16 bits: equal keys look the same.
// Blanks are 0xFF00 | background; a cell whose display is unknown matches nothing.
constexpr std::uint16_t UNKNOWN_KEY = 0xFFFF;
std::uint16_t look_key(const Cell& cell) {
    if (shows_no_glyph(cell.character)) return static_cast<std::uint16_t>(0xFF00 | background_of(cell.attribute));
    return static_cast<std::uint16_t>(cell.character << 8 | cell.attribute);
}

// The cells of a row whose keys differ, and the glyph bytes of the wanted row's cells among them.
struct RowChanges {
    RowBits changed;
    int glyph_bytes = 0;
};

RowChanges row_changes(const std::uint16_t* wanted, const std::uint16_t* shown, const std::uint16_t* lengths) {
    RowChanges changes;
#if defined(__SSE2__)
    // Sixteen cells at a time: 80 columns are five steps.
    __m128i bytes = _mm_setzero_si128();
    std::uint64_t same[5];
    for (int step = 0; step < 5; ++step) {
        const int at = step * 16;
        auto load = [](const std::uint16_t* keys) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys)); };
        const __m128i first = _mm_cmpeq_epi16(load(wanted + at), load(shown + at));
        const __m128i second = _mm_cmpeq_epi16(load(wanted + at + 8), load(shown + at + 8));
        bytes = _mm_add_epi16(bytes, _mm_andnot_si128(first, load(lengths + at)));
        bytes = _mm_add_epi16(bytes, _mm_andnot_si128(second, load(lengths + at + 8)));
        same[step] = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(first, second)));
    }
    const std::uint64_t equal_low = same[0] | same[1] << 16 | same[2] << 32 | same[3] << 48;
    changes.changed = {~equal_low, ~same[4] & 0xFFFF};
    const __m128i pairs = _mm_madd_epi16(bytes, _mm_set1_epi16(1));
    const __m128i folded = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
    changes.glyph_bytes = _mm_cvtsi128_si32(_mm_add_epi32(folded, _mm_shuffle_epi32(folded, _MM_SHUFFLE(2, 3, 0, 1))));
#else
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
        if (wanted[column] == shown[column]) continue;
        (column < LOW_COLUMNS ? changes.changed.low : changes.changed.high) |= std::uint64_t{1} << (column % LOW_COLUMNS);
        changes.glyph_bytes += lengths[column];
    }
#endif
    return changes;
}

// What the model's row needs: its keys, the glyph bytes of its cells, which are blanks.
struct WantedRow {
    const std::uint16_t* keys;
    const std::uint16_t* lengths;
    RowBits blanks;
};

// About the bytes that draw the cells `changed` of a row: each run of them
// a cursor move, each its glyph; a run of blanks that reaches the row's end
// costs an erase at most.
int row_cost(const WantedRow& row, const RowChanges& changes, bool background_erase) {
    constexpr int MOVE_COST = 4;  // a relative move of a few columns
    constexpr int ERASE_COST = control::csi_cost(1);
    const RowBits& changed = changes.changed;
    const std::uint64_t low_starts = changed.low & ~(changed.low << 1);
    const std::uint64_t high_starts = changed.high & ~((changed.high << 1) | (changed.low >> (LOW_COLUMNS - 1)));
    const int runs = std::popcount(low_starts) + std::popcount(high_starts);
    int cost = MOVE_COST * runs + changes.glyph_bytes;
    const RowBits blank_changes = changed & row.blanks;
    int blank_tail = std::countl_one(blank_changes.high << (2 * LOW_COLUMNS - SCREEN_COLUMNS));
    if (blank_tail == SCREEN_COLUMNS - LOW_COLUMNS) blank_tail += std::countl_one(blank_changes.low);
    if (background_erase && blank_tail > ERASE_COST) cost -= blank_tail - ERASE_COST;
    return cost;
}

}  // namespace

// What every way of drawing a frame needs of the model, made once per frame:
// its cells as keys, their glyph bytes, which are blanks, and where each run
// of alike cells ends.
struct Presenter::FrameModel {
    std::array<std::uint16_t, SCREEN_CELLS> keys, lengths;
    std::array<RowBits, SCREEN_ROWS + 1> blanks;
    std::array<std::uint8_t, SCREEN_CELLS> alike_end;
    // What the terminal shows, as keys.
    std::array<std::uint16_t, SCREEN_CELLS> shown_keys;
    WantedRow row(int row) const {
        const std::size_t first = cell_index(1, row);
        return {&keys[first], &lengths[first], blanks[static_cast<std::size_t>(row)]};
    }
};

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

int Presenter::draw_run(const Screen& screen, int column, int row, Output& out) {
    const bool insert_trick = needs_insert_trick();
    std::size_t index = cell_index(column, row);
    const Cell& cell = screen.cells[index];
    if (insert_trick && row == SCREEN_ROWS && column == SCREEN_COLUMNS) {
        draw_bottom_right(screen, out);
        return column + 1;
    }
    const int last_column = insert_trick && row == SCREEN_ROWS ? SCREEN_COLUMNS - 1 : SCREEN_COLUMNS;
    // The run of cells that look like this one, up to its last changed cell.
    const bool blank = shows_no_glyph(cell.character);
    int run_end = column;
    for (int next = column; next <= last_column;) {
        // The stretch of alike cells from `next`, and the last changed cell in it.
        const int stretch_end = std::min<int>(frame_->alike_end[cell_index(next, row)], last_column);
        for (int back = stretch_end; back >= next && back > run_end; --back)
            if (dirty(cell_index(back, row), screen)) {
                run_end = back;
                break;
            }
        // A cell a later pass draws may take this glyph meanwhile, when the run goes on after it.
        next = stretch_end + 1;
        while (next <= last_column && !same_look(screen.cells[cell_index(next, row)], cell) && later(cell_index(next, row)))
            ++next;
        if (next <= last_column && !same_look(screen.cells[cell_index(next, row)], cell)) break;
    }
    const int count = run_end - column + 1;
    Attribute attribute = attribute_for(cell);

    if (blank && profile_.background_erase) {
        // Blanks by erasing: EL to the end of the row (which on a wider
        // terminal would reach past column 80), or ECH.
        bool to_row_end = run_end == SCREEN_COLUMNS && columns_ == SCREEN_COLUMNS;
        int written = repeats(' ') && count > 2 ? 1 + control::csi_cost(count - 1) : count;
        // An erase leaves the cursor where it was: moving past the run costs about three bytes.
        int erase_cost = to_row_end                   ? 3
                         : profile_.erase_characters ? control::csi_cost(count) + 3
                                                     : written + 1;
        if (erase_cost < written) {
            move_to(column, row, false, out);
            set_attribute(attribute, out);
            int erased_end = to_row_end ? SCREEN_COLUMNS : run_end;
            if (to_row_end)
                control::csi(1, control::ERASE_LINE, out);
            else
                control::csi(count, control::ERASE_CHARACTERS, out);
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
    if (repeats(cell.character) && repeat_end > column &&
        control::csi_cost(repeat_end - column) < (repeat_end - column) * glyph_length(cell.character)) {
        control::csi(repeat_end - column, control::REPEAT, out);
        drawn_end = repeat_end;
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

constexpr int PASS_KEYS = 0x108;  // attributes, then the blanks of each background

}  // namespace

// The colour passes of a frame or row, in the order they are drawn.
struct Presenter::PassKeys {
    std::array<std::int16_t, PASS_KEYS> pass_of_key;
    std::size_t size = 0;
    PassKeys() { pass_of_key.fill(-1); }
    // The pass of `key`, a new last one if it has none yet.
    std::uint16_t add(int key) {
        std::int16_t& pass = pass_of_key[static_cast<std::size_t>(key)];
        if (pass < 0) pass = static_cast<std::int16_t>(size++);
        return static_cast<std::uint16_t>(pass);
    }
};

void Presenter::draw_by_colour(const Screen& screen, int first_row, int last_row, Output& out) {
    PassKeys keys;  // in the order the colours first appear
    draw_colour_passes(screen, first_row, last_row, keys, out);
}

void Presenter::draw_colour_passes(const Screen& screen, int first_row, int last_row, PassKeys& keys, Output& out) {
    // The changed cells, each one's pass, and the changed cells of each pass in order.
    const std::size_t first = cell_index(1, first_row), end = cell_index(1, last_row + 1);
    std::array<std::uint16_t, SCREEN_CELLS> changed, cells_of_pass, pass_of;
    std::size_t changed_count = 0;
    std::array<std::uint16_t, PASS_KEYS + 1> pass_start{};
    for (std::size_t index = first; index < end; ++index) {
        if (!dirty(index, screen)) {
            pass_of[index] = 0;
            continue;
        }
        const std::uint16_t pass = keys.add(colour_pass_of(screen.cells[index]));
        pass_of[index] = pass;
        ++pass_start[pass + 1u];
        changed[changed_count++] = static_cast<std::uint16_t>(index);
    }
    for (std::size_t pass = 0; pass < keys.size; ++pass) pass_start[pass + 1] = static_cast<std::uint16_t>(pass_start[pass + 1] + pass_start[pass]);
    std::array<std::uint16_t, PASS_KEYS> filled;
    std::copy_n(pass_start.begin(), keys.size, filled.begin());
    for (std::size_t at = 0; at < changed_count; ++at) cells_of_pass[filled[pass_of[changed[at]]]++] = changed[at];

    passes_screen_ = &screen;
    pass_of_ = pass_of.data();
    for (std::size_t pass = 0; pass < keys.size && !out.over(); ++pass) {
        current_pass_ = static_cast<int>(pass);
        std::size_t drawn_to = 0;  // the cells before it are drawn in this pass
        for (std::size_t at = pass_start[pass]; at < pass_start[pass + 1] && !out.over(); ++at) {
            const std::size_t index = cells_of_pass[at];
            if (index < drawn_to || !dirty(index, screen)) continue;
            const int row = static_cast<int>(index) / SCREEN_COLUMNS + 1;
            const int column = static_cast<int>(index) % SCREEN_COLUMNS + 1;
            drawn_to = cell_index(1, row) + static_cast<std::size_t>(draw_run(screen, column, row, out) - 1);
        }
    }
    passes_screen_ = nullptr;
    pass_of_ = nullptr;
    current_pass_ = -1;
}

void Presenter::draw_row(const Screen& screen, int row, bool by_colour, Output& out) {
    if (!by_colour) {
        for (int column = 1; column <= SCREEN_COLUMNS;)
            column = dirty(cell_index(column, row), screen) ? draw_run(screen, column, row, out) : column + 1;
        return;
    }
    // One pass per colour: the colours in effect first, then in the order they
    // appear. Blanks go with the first pass of their background.
    PassKeys keys;
    if (attribute_known_) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            std::size_t index = cell_index(column, row);
            if (dirty(index, screen) && screen.cells[index].attribute == current_attribute_ &&
                !shows_no_glyph(screen.cells[index].character)) {
                keys.add(current_attribute_);
                break;
            }
        }
    }
    draw_colour_passes(screen, row, row, keys, out);
}

// What drawing one row changes: its cells as shown, the cursor and the colours.
struct Presenter::RowState {
    std::array<Cell, SCREEN_COLUMNS> shown;
    std::array<bool, SCREEN_COLUMNS> stale, foreground_unknown;
    Position cursor;
    bool attribute_known;
    Attribute attribute;
};

Presenter::RowState Presenter::save_row(int row) const {
    RowState state;
    const auto first = static_cast<std::ptrdiff_t>(cell_index(1, row));
    std::copy_n(shown_.begin() + first, SCREEN_COLUMNS, state.shown.begin());
    std::copy_n(stale_.begin() + first, SCREEN_COLUMNS, state.stale.begin());
    std::copy_n(foreground_unknown_.begin() + first, SCREEN_COLUMNS, state.foreground_unknown.begin());
    state.cursor = cursor_;
    state.attribute_known = attribute_known_;
    state.attribute = current_attribute_;
    return state;
}

void Presenter::restore_row(const RowState& state, int row) {
    const auto first = static_cast<std::ptrdiff_t>(cell_index(1, row));
    std::copy(state.shown.begin(), state.shown.end(), shown_.begin() + first);
    std::copy(state.stale.begin(), state.stale.end(), stale_.begin() + first);
    std::copy(state.foreground_unknown.begin(), state.foreground_unknown.end(), foreground_unknown_.begin() + first);
    cursor_ = state.cursor;
    attribute_known_ = state.attribute_known;
    current_attribute_ = state.attribute;
}

void Presenter::draw_changes(const Screen& screen, Output& out) {
    // Each row left to right or one colour at a time, whichever is shorter.
    for (int row = 1; row <= SCREEN_ROWS && !out.over(); ++row) {
        // A row whose changes have one colour gains nothing from passes: no pricing.
        int first_key = -1;
        bool several_colours = false;
        for (int column = 1; column <= SCREEN_COLUMNS && !several_colours; ++column) {
            std::size_t index = cell_index(column, row);
            if (!dirty(index, screen)) continue;
            int key = colour_pass_of(screen.cells[index]);
            if (first_key < 0) first_key = key;
            several_colours = key != first_key;
        }
        if (!several_colours) {
            if (first_key >= 0) draw_row(screen, row, false, out);
            continue;
        }
        // Both ways priced from the same start; the straight way wins a tie.
        // Where the way was priced before (the frame's way that won), its
        // choices are taken again.
        if (decided_rows_ != nullptr) {
            draw_row(screen, row, (*decided_rows_)[static_cast<std::size_t>(row)] == 1, out);
            continue;
        }
        const RowState before = save_row(row);
        Output straight(nullptr);
        draw_row(screen, row, false, straight);
        const RowState after_straight = save_row(row);
        restore_row(before, row);
        Output by_colour(nullptr, straight.count() - 1);
        draw_row(screen, row, true, by_colour);
        const bool colours_win = !by_colour.over();
        row_ways_[static_cast<std::size_t>(row)] = colours_win ? 1 : 0;
        if (out.builds()) {
            restore_row(before, row);
            draw_row(screen, row, colours_win, out);
        } else {
            if (!colours_win) restore_row(after_straight, row);
            out.add(colours_win ? by_colour.count() : straight.count());
        }
    }
}

void Presenter::draw_bottom_right(const Screen& screen, Output& out) {
    // Writing the last cell of the screen scrolls terminals that wrap at once.
    // Write it one column early and push it into place with an insert.
    const Cell& last = screen.at(SCREEN_COLUMNS, SCREEN_ROWS);
    const Cell& before = screen.at(SCREEN_COLUMNS - 1, SCREEN_ROWS);
    move_to(SCREEN_COLUMNS - 1, SCREEN_ROWS, true, out);
    set_attribute(last.attribute, out);
    put_glyph(last.character, out);
    control::csi(1, control::CURSOR_BACK, out);
    control::csi(1, control::INSERT_CHARACTER, out);
    set_attribute(before.attribute, out);
    put_glyph(before.character, out);
    std::size_t index = SCREEN_CELLS - 1;
    shown_[index] = last;
    shown_[index - 1] = before;
    stale_[index] = stale_[index - 1] = false;
    foreground_unknown_[index] = foreground_unknown_[index - 1] = false;
    cursor_ = {SCREEN_COLUMNS, SCREEN_ROWS};
}

Attribute Presenter::clear_attribute(const Screen& screen) const {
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
    return static_cast<Attribute>((attribute & 0x8F) | (background << 4));
}

void Presenter::clear_area(const Screen& screen, Output& out) {
    const Attribute attribute = clear_attribute(screen);
    set_attribute(attribute, out);
    if (rows_ == SCREEN_ROWS) {
        control::csi(2, control::ERASE_DISPLAY, out);
    } else {
        // From the top-left to the cursor: rows below the area stay as they are.
        move_to(SCREEN_COLUMNS, SCREEN_ROWS, false, out);
        out.append(control::CSI);
        out.push('1');
        out.push(control::ERASE_DISPLAY);
    }
    shown_.fill(Cell{' ', attribute});
    stale_.fill(false);
    foreground_unknown_.fill(true);
}

void Presenter::scroll_band(const Band& band, Output& out) {
    const int top = band.top, bottom = band.bottom, shift = band.shift;
    // The rows scroll (or are deleted and inserted) across the terminal's whole
    // width, and the rows that come in are blank in the current colours: on a
    // wider terminal, in its own colours, so that nothing shows beyond column 80.
    // Past column 80 every row stays blank in those colours: the first frame
    // clears the whole terminal in them and nothing is ever written there.
    if (columns_ > SCREEN_COLUMNS) {
        sgr_reset(out);
        attribute_known_ = false;
    }
    if (moves_bands_by_lines()) {
        line_moves(band, out);
        cursor_ = {1, shift > 0 ? bottom - shift + 1 : top};
    } else {
        control::region(top, bottom, out);
        if (profile_.counted_scrolls) {
            // One control, wherever the cursor is.
            if (shift > 0)
                control::csi(shift, control::SCROLL_UP, out);
            else
                control::csi(-shift, control::SCROLL_DOWN, out);
        } else if (shift > 0) {
            // Line feeds at the band's bottom row move its content up.
            control::position(1, bottom, out);
            out.repeat(static_cast<std::size_t>(shift), '\n');
        } else {
            // Reverse index at the band's top row moves its content down.
            control::position(1, top, out);
            for (int count = 0; count < -shift; ++count) out.append(control::REVERSE_INDEX);
        }
        control::whole_region(out);  // the cursor goes home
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

void Presenter::line_moves(const Band& band, Output& out) const {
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
        if (counted)
            control::csi(distance, final_byte, out);
        else
            for (int count = 0; count < distance; ++count) control::csi(1, final_byte, out);
    };
    // Both at column 1, where terminals that home the cursor's column on IL and DL leave it.
    control::position(1, delete_row, out);
    lines(control::DELETE_LINE);
    control::position(1, insert_row, out);
    lines(control::INSERT_LINE);
}

int Presenter::band_cost(const Band& band) const {
    const int distance = band.shift > 0 ? band.shift : -band.shift;
    const int reset = columns_ > SCREEN_COLUMNS ? 4 : 0;  // SGR 0
    if (moves_bands_by_lines()) {
        const int delete_row = band.shift > 0 ? band.top : band.bottom - distance + 1;
        const int insert_row = band.shift > 0 ? band.bottom - distance + 1 : band.top;
        const int lines = profile_.insert_delete_lines == TerminalProfile::InsertDeleteLines::counted
                              ? control::csi_cost(distance)
                              : distance * control::csi_cost(1);
        return reset + control::position_cost(1, delete_row) + control::position_cost(1, insert_row) + 2 * lines;
    }
    const int scroll = profile_.counted_scrolls ? control::csi_cost(distance)
                       : band.shift > 0        ? control::position_cost(1, band.bottom) + distance
                                               : control::position_cost(1, band.top) +
                                          distance * static_cast<int>(control::REVERSE_INDEX.size());
    return reset + control::region_cost(band.top, band.bottom) + scroll + control::WHOLE_REGION_COST;
}

bool Presenter::incoming_rows_known() const { return profile_.background_erase && attribute_known_; }

void Presenter::describe_frame(const Screen& screen, FrameModel& model) const {
    for (std::size_t index = 0; index < SCREEN_CELLS; ++index) {
        model.keys[index] = look_key(screen.cells[index]);
        model.lengths[index] = static_cast<std::uint16_t>(glyph_length(screen.cells[index].character));
        model.shown_keys[index] = stale_[index] ? UNKNOWN_KEY : look_key(shown_[index]);
    }
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        RowBits& blanks = model.blanks[static_cast<std::size_t>(row)];
        blanks = {};
        std::size_t index = cell_index(1, row);
        for (int column = 0; column < SCREEN_COLUMNS; ++column, ++index)
            (column < LOW_COLUMNS ? blanks.low : blanks.high) |= std::uint64_t{shows_no_glyph(screen.cells[index].character)}
                                                                << (column % LOW_COLUMNS);
        index = cell_index(SCREEN_COLUMNS, row);
        model.alike_end[index] = SCREEN_COLUMNS;
        for (int column = SCREEN_COLUMNS - 1; column >= 1; --column, --index)
            model.alike_end[index - 1] = same_look(screen.cells[index - 1], screen.cells[index])
                                             ? model.alike_end[index]
                                             : static_cast<std::uint8_t>(column);
    }
}

int Presenter::estimate(const FrameModel& model, const std::uint16_t* shown_keys) const {
    int cost = 0;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        const WantedRow line = model.row(row);
        cost += row_cost(line, row_changes(line.keys, shown_keys + cell_index(1, row), line.lengths), profile_.background_erase);
    }
    return cost;
}

int Presenter::estimate(const FrameModel& model, std::uint16_t shown_key) const {
    std::array<std::uint16_t, SCREEN_COLUMNS> row_keys;
    row_keys.fill(shown_key);
    int cost = 0;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        const WantedRow line = model.row(row);
        cost += row_cost(line, row_changes(line.keys, row_keys.data(), line.lengths), profile_.background_erase);
    }
    return cost;
}

std::vector<Presenter::Band> Presenter::scroll_candidates(const FrameModel& model) const {
    // A band pays when the rows it moves need fewer bytes from their new
    // places than where they stand, more than the scroll and the rows it
    // brings in cost. Rows that moved with a few cells changed (the position
    // marker of an article, a bar) count too: those cells are drawn after.
    constexpr int ROWS = SCREEN_ROWS;
    const bool erase = profile_.background_erase;
    // cost[row][source]: drawing the model's row over what the terminal's row `source` shows.
    std::array<std::array<int, ROWS + 1>, ROWS + 1> cost{};
    std::array<int, ROWS + 1> incoming{};
    const bool blank_known = incoming_rows_known();
    // A row that comes in blank in the colours in effect, or unknown.
    std::array<std::uint16_t, SCREEN_COLUMNS> incoming_keys;
    incoming_keys.fill(blank_known ? look_key(Cell{' ', current_attribute_}) : UNKNOWN_KEY);
    for (int row = 1; row <= ROWS; ++row) {
        const WantedRow line = model.row(row);
        for (int source = 1; source <= ROWS; ++source)
            cost[static_cast<std::size_t>(row)][static_cast<std::size_t>(source)] =
                row_cost(line, row_changes(line.keys, &model.shown_keys[cell_index(1, source)], line.lengths), erase);
        incoming[static_cast<std::size_t>(row)] = row_cost(line, row_changes(line.keys, incoming_keys.data(), line.lengths), erase);
    }
    std::vector<Band> scored;
    for (int shift = -(ROWS - 1); shift <= ROWS - 1; ++shift) {
        if (shift == 0) continue;
        // moved_gain[row]: what drawing the model's row over the row that moves there saves.
        std::array<int, ROWS + 2> moved_prefix{}, incoming_prefix{};
        for (int row = 1; row <= ROWS; ++row) {
            const auto at = static_cast<std::size_t>(row);
            const int source = row + shift;
            const int unmoved = cost[at][at];
            const int moved = source >= 1 && source <= ROWS ? unmoved - cost[at][static_cast<std::size_t>(source)] : 0;
            moved_prefix[at + 1] = moved_prefix[at] + moved;
            incoming_prefix[at + 1] = incoming_prefix[at] + (unmoved - incoming[at]);
        }
        auto sum = [](const auto& prefix, int first, int last) {
            return prefix[static_cast<std::size_t>(last + 1)] - prefix[static_cast<std::size_t>(first)];
        };
        const int distance = shift > 0 ? shift : -shift;
        Band best;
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
                if (gain <= best.gain) continue;
                Band band{top, bottom, shift};
                band.gain = gain - band_cost(band);
                if (band.gain > best.gain) best = band;
            }
        }
        if (best.gain > 0) scored.push_back(best);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Band& a, const Band& b) { return a.gain > b.gain; });
    return scored;
}

void Presenter::place_cursor(const Screen& screen, Output& out) {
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

// A way of drawing a frame: what is done first, then the rows straight (each
// row left to right or by colour, whichever is shorter) or the whole frame
// one colour at a time.
struct Presenter::Way {
    enum class Preparation { none, band, clear, leave, enter, enter_and_clear };
    Preparation preparation = Preparation::none;
    Band band{};
    bool by_colour = false;
};

void Presenter::draw_frame(const Way& way, Screen& screen, Output& out, const RowWays* decided_rows) {
    using Preparation = Way::Preparation;
    switch (way.preparation) {
    case Preparation::none: break;
    case Preparation::band: scroll_band(way.band, out); break;
    case Preparation::clear: clear_area(screen, out); break;
    case Preparation::leave: leave_alternate_screen(out); break;
    case Preparation::enter: enter_alternate_screen(out); break;
    case Preparation::enter_and_clear:
        enter_alternate_screen(out);
        clear_area(screen, out);
        break;
    }
    if (way.by_colour) {
        draw_by_colour(screen, 1, SCREEN_ROWS, out);
    } else {
        decided_rows_ = decided_rows;
        draw_changes(screen, out);
        decided_rows_ = nullptr;
    }
    if (out.over()) return;
    // A burst of bells sounds as a few, not as a flood.
    out.repeat(static_cast<std::size_t>(std::min(screen.bells_pending, 3)), '\a');
    place_cursor(screen, out);
}

void Presenter::present(Screen& screen, std::string& out) {
    Output output(&out);
    // The alternate screen no longer to be used: back to the normal one first.
    if (!profile_.alternate_screen) leave_alternate_screen(output);
    bool was_known = known_;
    if (!known_) {
        // What the terminal shows is unknown: clear all of it in its own colours,
        // or, on a terminal of the art's size, in the art's: one full erase,
        // not two (a terminal may copy its screen into its scrollback at each).
        leave_alternate_screen(output);
        attribute_known_ = false;
        cursor_ = {1, 1};
        stale_.fill(true);
        foreground_unknown_.fill(true);
        if (can_clear_area() && rows_ == SCREEN_ROWS) {
            output.append(control::RESET_HOME);
            clear_area(screen, output);
        } else {
            output.append(control::RESET_CLEAR);
        }
        known_ = true;
    }
    // Each way that may pay is priced, and only the cheapest is drawn: the
    // cheapest on the screen that shows (or back on the normal one), or the
    // cheapest that goes on the alternate screen. The ways are priced in the
    // order of an estimate from the rows' keys, so that the best is usually
    // found first, and a way is given up once it costs more than the best so
    // far. A tie goes to the way of the fixed order (`order`) that comes first.
    struct Candidate {
        Way way;
        int estimate = 0;
        int order = 0;
    };
    struct Priced {
        Way way;
        std::size_t cost = SIZE_MAX;
        int order = INT_MAX;
        RowWays rows{};  // how each row was drawn
    };
    auto price_in_turn = [&](std::vector<Candidate>& candidates, Priced& best, std::size_t limit) {
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.estimate != b.estimate ? a.estimate < b.estimate : a.order < b.order;
        });
        for (const Candidate& candidate : candidates) {
            std::size_t most = limit;
            if (best.cost != SIZE_MAX) {
                if (best.cost == 0 && candidate.order > best.order) continue;
                most = std::min(most, candidate.order < best.order ? best.cost : best.cost - 1);
            }
            Presenter trial = *this;
            Output count(nullptr, most);
            trial.draw_frame(candidate.way, screen, count);
            if (!count.over()) best = {candidate.way, count.count(), candidate.order, trial.row_ways_};
        }
    };
    using Preparation = Way::Preparation;
    FrameModel model;
    describe_frame(screen, model);
    frame_ = &model;
    // A small change (a light bar moving) is drawn the plain way: the other ways pay on whole pages.
    int changed = 0;
    for (std::size_t index = 0; index < shown_.size(); ++index) changed += dirty(index, screen) ? 1 : 0;
    // The few bands whose scroll seems to pay most are each priced in full.
    constexpr std::size_t BANDS_TRIED = 3;
    std::vector<Band> bands;
    if (was_known && can_move_bands() && changed > 0) bands = scroll_candidates(model);
    if (bands.size() > BANDS_TRIED) bands.resize(BANDS_TRIED);
    const int unchanged = estimate(model, model.shown_keys.data());
    std::vector<Candidate> candidates;
    const bool clears = can_clear_area() && changed > SCREEN_COLUMNS;
    const int cleared = clears || (profile_.alternate_screen && can_clear_area())
                            ? estimate(model, look_key(Cell{' ', clear_attribute(screen)})) + 8
                            : 0;
    const bool leaves = was_known && on_alternate_ && normal_;
    int left = 0;
    if (leaves) {
        std::array<std::uint16_t, SCREEN_CELLS> normal_keys;
        for (std::size_t index = 0; index < SCREEN_CELLS; ++index)
            normal_keys[index] = normal_->stale[index] ? UNKNOWN_KEY : look_key(normal_->shown[index]);
        left = estimate(model, normal_keys.data()) + static_cast<int>(control::LEAVE_ALTERNATE.size());
    }
    int order = 0;
    for (bool by_colour : {false, true}) {
        if (by_colour && changed <= SCREEN_COLUMNS) break;
        // The whole frame one colour at a time seldom wins: priced after the others.
        const int later_pricing = by_colour ? 1 : 0;
        candidates.push_back({{Preparation::none, {}, by_colour}, unchanged + later_pricing, order++});
        for (const Band& band : bands) {
            if (band.gain * BAND_SHARE_DIVISOR >= unchanged)
                candidates.push_back({{Preparation::band, band, by_colour}, unchanged - band.gain + later_pricing, order});
            ++order;
        }
        if (clears) candidates.push_back({{Preparation::clear, {}, by_colour}, cleared + later_pricing, order++});
        // The normal screen may hold much of this frame.
        if (leaves) candidates.push_back({{Preparation::leave, {}, by_colour}, left + later_pricing, order++});
    }
    Priced here, entering;
    price_in_turn(candidates, here, SIZE_MAX);
    // A frame drawn almost whole anyway goes on the blank alternate screen, the
    // normal screen keeping the frame it shows. Not tried where the frame
    // costs little on the screen that shows (a scroll, a bar): a whole screen
    // costs far more. Going on the alternate screen pays later (a frame like
    // the one the normal screen keeps then costs little): taken even at a
    // sixteenth more.
    const std::size_t allowed = here.cost + here.cost / ENTERING_ALLOWANCE_DIVISOR;
    if (was_known && profile_.alternate_screen && !on_alternate_ && here.cost >= ENTERING_WORTH_TRYING) {
        candidates.clear();
        order = 0;
        const int entered = estimate(model, UNKNOWN_KEY);
        for (bool by_colour : {false, true}) {
            candidates.push_back({{Preparation::enter, {}, by_colour}, entered + (by_colour ? 1 : 0), order++});
            if (can_clear_area())
                candidates.push_back({{Preparation::enter_and_clear, {}, by_colour}, cleared + (by_colour ? 1 : 0), order++});
        }
        price_in_turn(candidates, entering, allowed);
    }
    const bool enter = entering.cost <= allowed;
    const Priced& chosen = enter ? entering : here;
    draw_frame(chosen.way, screen, output, &chosen.rows);
    frame_ = nullptr;
    screen.bells_pending = 0;
}

void Presenter::finish(std::string& out) {
    Output output(&out);
    sgr_reset(output);
    attribute_known_ = false;
}

}  // namespace console
