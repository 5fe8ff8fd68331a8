// What the files of the presenter share: how cells compare, the model's rows
// as keys for pricing, and the parts of the presenter each file uses. Not
// for use outside console/output.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/output/controls.hpp"
#include "console/output/output.hpp"
#include "console/output/presenter.hpp"
#include "console/output/sgr.hpp"

namespace console {

// Two cells look the same on the terminal: a blank's foreground and blink are invisible.
[[gnu::always_inline]] inline bool looks_same(const Cell& a, const Cell& b) {
    if (a == b) return true;
    return shows_no_glyph(a.character) && shows_no_glyph(b.character) &&
           background_of(a.attribute) == background_of(b.attribute);
}

// The index in the cell grid of a 1-based position.
inline std::size_t cell_index(int column, int row) {
    return static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + column - 1);
}

// The bytes of the glyph each CP437 byte shows, in each character set, made once.
struct Presenter::GlyphTable {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<std::uint8_t, 256> length{};
};

const Presenter::GlyphTable& glyph_table(TerminalProfile::Charset charset);

// Inline: every cell drawn or priced asks these, millions of times a tour.
inline int Presenter::glyph_length(std::uint8_t character) const { return glyphs_->length[character]; }

inline void Presenter::put_glyph(std::uint8_t character, Output& out) const {
    out.append(std::string_view(glyphs_->bytes[character].data(), glyphs_->length[character]));
}

inline bool Presenter::repeats(std::uint8_t character) const {
    switch (profile_.repeat) {
    case TerminalProfile::Repeat::none: return false;
    case TerminalProfile::Repeat::single_byte_glyphs: return glyph_length(character) == 1;
    case TerminalProfile::Repeat::any_glyph: return true;
    }
    return false;
}

// Most cells are drawn in the colours already in effect: no call for them.
inline void Presenter::set_attribute(Attribute attribute, Output& out) {
    if (!shown_.attribute_known || attribute != shown_.attribute) change_attribute(attribute, out);
}

inline constexpr int LOW_COLUMNS = 64;

// Calls `visit(column)` for each column whose bit is set, left to right.
template <typename Visit>
[[gnu::always_inline]] inline void for_each_column(const RowBits& bits, Visit&& visit) {
    for (std::uint64_t low = bits.low; low != 0; low &= low - 1) visit(std::countr_zero(low) + 1);
    for (std::uint64_t high = bits.high; high != 0; high &= high - 1) visit(std::countr_zero(high) + 1 + LOW_COLUMNS);
}

// A cell as the terminal shows it, in 16 bits: equal keys look the same.
// Blanks are 0xFF00 | background; a cell whose display is unknown matches nothing.
inline constexpr std::uint16_t UNKNOWN_KEY = 0xFFFF;
inline std::uint16_t look_key(const Cell& cell) {
    if (shows_no_glyph(cell.character)) return static_cast<std::uint16_t>(0xFF00 | background_of(cell.attribute));
    return static_cast<std::uint16_t>(cell.character << 8 | cell.attribute);
}

inline void Presenter::show(std::size_t index, Cell cell) {
    shown_.cells[index] = cell;
    shown_.keys[index] = look_key(cell);
}

// The cells of a row whose keys differ, and the glyph bytes of the wanted row's cells among them.
struct RowChanges {
    RowBits changed;
    int glyph_bytes = 0;
};

// The cells of a row whose keys differ and, where `lengths` is given, the
// glyph bytes of the wanted row's cells among them.
template <bool with_lengths>
[[gnu::always_inline]] inline RowChanges compare_rows(const std::uint16_t* wanted, const std::uint16_t* shown,
                                                      const std::uint16_t* lengths) {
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
        if constexpr (with_lengths) {
            bytes = _mm_add_epi16(bytes, _mm_andnot_si128(first, load(lengths + at)));
            bytes = _mm_add_epi16(bytes, _mm_andnot_si128(second, load(lengths + at + 8)));
        }
        same[step] = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(first, second)));
    }
    const std::uint64_t equal_low = same[0] | same[1] << 16 | same[2] << 32 | same[3] << 48;
    changes.changed = {~equal_low, ~same[4] & 0xFFFF};
    if constexpr (with_lengths) {
        const __m128i pairs = _mm_madd_epi16(bytes, _mm_set1_epi16(1));
        const __m128i folded = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
        changes.glyph_bytes =
            _mm_cvtsi128_si32(_mm_add_epi32(folded, _mm_shuffle_epi32(folded, _MM_SHUFFLE(2, 3, 0, 1))));
    }
#else
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
        if (wanted[column] == shown[column]) continue;
        (column < LOW_COLUMNS ? changes.changed.low : changes.changed.high) |= std::uint64_t{1}
                                                                               << (column % LOW_COLUMNS);
        if constexpr (with_lengths) changes.glyph_bytes += lengths[column];
    }
#endif
    return changes;
}

inline RowChanges row_changes(const std::uint16_t* wanted, const std::uint16_t* shown, const std::uint16_t* lengths) {
    return compare_rows<true>(wanted, shown, lengths);
}

// What the model's row needs: its keys, the glyph bytes of its cells, which are blanks.
struct WantedRow {
    const std::uint16_t* keys;
    const std::uint16_t* lengths;
    RowBits blanks;
};

// The bits set, without a call: std::popcount is one where the processor's
// instruction may not be assumed, and the band search counts 650 rows a frame.
inline int bit_count(std::uint64_t bits) {
    bits = bits - ((bits >> 1) & 0x5555555555555555u);
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((bits * 0x0101010101010101u) >> 56);
}

// About the bytes that draw the cells `changed` of a row: each run of them
// a cursor move, each its glyph; a run of blanks that reaches the row's end
// costs an erase at most.
inline int row_cost(const WantedRow& row, const RowChanges& changes, bool background_erase) {
    constexpr int MOVE_COST = control::csi_cost(2);  // a relative move of a few columns: one digit
    constexpr int ERASE_COST = control::csi_cost(1);
    const RowBits& changed = changes.changed;
    const std::uint64_t low_starts = changed.low & ~(changed.low << 1);
    const std::uint64_t high_starts = changed.high & ~((changed.high << 1) | (changed.low >> (LOW_COLUMNS - 1)));
    const int runs = bit_count(low_starts) + bit_count(high_starts);
    int cost = MOVE_COST * runs + changes.glyph_bytes;
    const RowBits blank_changes = changed & row.blanks;
    int blank_tail = std::countl_one(blank_changes.high << (2 * LOW_COLUMNS - SCREEN_COLUMNS));
    if (blank_tail == SCREEN_COLUMNS - LOW_COLUMNS) blank_tail += std::countl_one(blank_changes.low);
    if (background_erase && blank_tail > ERASE_COST) cost -= blank_tail - ERASE_COST;
    return cost;
}

// What every way of drawing a frame needs of the model, made once per frame:
// its cells as keys, their glyph bytes, which are blanks, and where each run
// of alike cells ends.
struct Presenter::FrameModel {
    std::array<std::uint16_t, SCREEN_CELLS> keys, lengths;
    std::array<RowBits, SCREEN_ROWS + 1> blanks;
    std::array<std::uint8_t, SCREEN_CELLS> alike_end;
    int changed;  // the cells that differ from what the terminal shows
    // The colours a clear takes from the model, found the first time a way that clears asks.
    mutable bool clear_colours_found;
    mutable ClearColours clear_colours;
    WantedRow row(int row) const {
        const std::size_t first = cell_index(1, row);
        return {&keys[first], &lengths[first], blanks[static_cast<std::size_t>(row)]};
    }
};

[[gnu::always_inline]] inline bool Presenter::dirty(std::size_t index) const {
    return shown_.keys[index] != frame_->keys[index];
}

[[gnu::always_inline]] inline bool Presenter::later(std::size_t index) const {
    return pass_of_ != nullptr && dirty(index) && pass_of_[index] > current_pass_;
}

inline RowBits Presenter::dirty_cells(int row) const {
    const std::size_t first = cell_index(1, row);
    return compare_rows<false>(&frame_->keys[first], &shown_.keys[first], nullptr).changed;
}

// The ways of a frame that may be priced in full: drawn straight and one
// colour at a time, each as it is, after one of two bands' scrolls, after a
// clear, back on the normal screen, and on the alternate screen entered.
inline constexpr std::size_t FAMILIES_PRICED = 6;

// A band is priced only where its scroll seems to save at least this
// fraction (1/N) of the bytes the frame would cost without it: such a band
// seldom wins, and saves little where it does.
inline constexpr int BAND_SHARE_DIVISOR = 16;

// The rows priced while the ways of one frame are priced: the state each
// started from (and whether the move to the row from the cursor there meets
// a margin of the scroll region set, all a row takes of the region), the
// state it ended in, its bytes and its way.
struct Presenter::RowMemo {
    struct Entry {
        RowState before, after;
        std::size_t cost;
        std::int8_t way;
        bool crosses_margin;
    };
    std::array<std::vector<Entry>, SCREEN_ROWS + 1> rows;
};

}  // namespace console
