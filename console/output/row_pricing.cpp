// The model's rows as keys, and the estimates of what drawing them costs
// over what the terminal shows, to order the ways of drawing a frame by.
#include <cstddef>

#include "console/output/presenter_parts.hpp"

namespace console {

namespace {

// The keys of a row's cells, which of them are blanks (bit c - 1 for column
// c), and how many differ from `shown` where `counted`.
struct DescribedRow {
    RowBits blanks;
    int changed = 0;
};

DescribedRow describe_row(const Cell* cells, const std::uint16_t* shown, bool counted, std::uint16_t* keys) {
    DescribedRow described;
#if defined(__SSE2__)
    // Eight cells at a time: a cell is its character in the low byte, its
    // attribute in the high one (static_assert below), the key the two the other way round.
    int same = 0;
    for (int step = 0; step < SCREEN_COLUMNS / 8; ++step) {
        const __m128i cell = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + step * 8));
        const __m128i character = _mm_and_si128(cell, _mm_set1_epi16(0x00FF));
        const __m128i attribute = _mm_srli_epi16(cell, 8);
        const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(character, _mm_set1_epi16(' ')),
                                                        _mm_cmpeq_epi16(character, _mm_setzero_si128())),
                                           _mm_cmpeq_epi16(character, _mm_set1_epi16(0xFF)));
        const __m128i glyph_key = _mm_or_si128(_mm_slli_epi16(cell, 8), attribute);
        const __m128i blank_key = _mm_or_si128(_mm_set1_epi16(static_cast<short>(0xFF00)),
                                               _mm_and_si128(_mm_srli_epi16(attribute, 4), _mm_set1_epi16(7)));
        const __m128i key = _mm_or_si128(_mm_and_si128(blank, blank_key), _mm_andnot_si128(blank, glyph_key));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + step * 8), key);
        const auto blank_mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(blank, blank))) & 0xFFu;
        std::uint64_t& bits = step < LOW_COLUMNS / 8 ? described.blanks.low : described.blanks.high;
        bits |= std::uint64_t{blank_mask} << (8 * (step % (LOW_COLUMNS / 8)));
        if (counted) {
            const __m128i equal =
                _mm_cmpeq_epi16(key, _mm_loadu_si128(reinterpret_cast<const __m128i*>(shown + step * 8)));
            same += bit_count(static_cast<unsigned>(_mm_movemask_epi8(equal))) / 2;
        }
    }
    described.changed = counted ? SCREEN_COLUMNS - same : 0;
#else
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
        const std::uint16_t key = look_key(cells[column]);
        keys[column] = key;
        if (counted && key != shown[column]) ++described.changed;
        (column < LOW_COLUMNS ? described.blanks.low : described.blanks.high) |=
            std::uint64_t{shows_no_glyph(cells[column].character)} << (column % LOW_COLUMNS);
    }
#endif
    return described;
}

}  // namespace

void Presenter::describe_frame(const Screen& screen, FrameModel& model) const {
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, character) == 0 && offsetof(Cell, attribute) == 1);
    model.changed = 0;
    model.clear_colours_found = false;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        const std::size_t first = cell_index(1, row);
        // Rows below the area shown never differ: nothing draws them.
        const DescribedRow described =
            describe_row(&screen.cells[first], &shown_.keys[first], row <= area_rows_, &model.keys[first]);
        model.blanks[static_cast<std::size_t>(row)] = described.blanks;
        model.changed += described.changed;
        const auto& lengths = glyphs_->length;
        for (std::size_t column = 0; column < SCREEN_COLUMNS; ++column)
            model.lengths[first + column] = lengths[screen.cells[first + column].character];
        // Equal keys are cells drawn alike: each cell's stretch ends where the keys next differ.
        const std::uint16_t* keys = &model.keys[first];
        std::uint8_t* alike_end = &model.alike_end[first];
        auto end = static_cast<std::uint8_t>(SCREEN_COLUMNS);
        alike_end[SCREEN_COLUMNS - 1] = end;
        for (int column = SCREEN_COLUMNS - 1; column >= 1; --column) {
            const auto at = static_cast<std::size_t>(column);
            if (keys[at - 1] != keys[at]) end = static_cast<std::uint8_t>(column);
            alike_end[at - 1] = end;
        }
    }
}

int Presenter::estimate(const FrameModel& model, const std::uint16_t* shown_keys) const {
    int cost = 0;
    for (int row = 1; row <= area_rows_; ++row) {
        const WantedRow line = model.row(row);
        cost += row_cost(line, row_changes(line.keys, shown_keys + cell_index(1, row), line.lengths),
                         profile_.background_erase);
    }
    return cost;
}

int Presenter::estimate(const FrameModel& model, std::uint16_t shown_key) const {
    std::array<std::uint16_t, SCREEN_COLUMNS> row_keys;
    row_keys.fill(shown_key);
    int cost = 0;
    for (int row = 1; row <= area_rows_; ++row) {
        const WantedRow line = model.row(row);
        cost += row_cost(line, row_changes(line.keys, row_keys.data(), line.lengths), profile_.background_erase);
    }
    return cost;
}

}  // namespace console
