#include "console/terminal/pacing.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace console {

void Pacing::sent(std::size_t bytes, std::int64_t now_ms) {
    link_.sent(bytes, now_ms);
    if (clock_bytes_ == 0) clock_bytes_from_ms_ = now_ms;
    clock_bytes_ += bytes;
}

bool Pacing::frame_may_go(std::int64_t now_ms) {
    // On a slow link, when the link has carried the last frame; where the
    // terminal answers the clock's question, when it has drawn it (both,
    // where a rate is told).
    owed_ = !off_ && (!link_.ready(now_ms) || clock_.holds_next(now_ms, clock_bytes_, clock_bytes_from_ms_));
    return !owed_;
}

std::size_t Pacing::frame_budget(std::int64_t now_ms) {
    // Pieces of what the link carries in a tenth of a second, by the rate
    // told or the rate seen, whichever is the smaller.
    clock_.look_for_lost(now_ms);
    if (off_) return 0;
    std::size_t budget = link_.frame_budget();
    if (std::size_t seen = clock_.frame_budget(); seen > 0 && (budget == 0 || seen < budget)) budget = seen;
    return budget;
}

int Pacing::owed_wait_ms(std::int64_t now_ms) const {
    return std::max(link_.wait_ms(now_ms), clock_.hold_ms(now_ms, clock_bytes_, clock_bytes_from_ms_));
}

void Pacing::clock_asked(std::int64_t now_ms, std::int64_t link_due_by_ms) {
    std::optional<std::int64_t> carried_ms;
    if (link_.knows_carried()) carried_ms = link_.carried_by_ms(now_ms);
    clock_.asked(std::exchange(clock_bytes_, 0), clock_bytes_from_ms_, link_due_by_ms, carried_ms);
}

AnswerWindows Pacing::answer_windows(std::int64_t first_window_until_ms) const {
    std::int64_t clock_until_ms = std::numeric_limits<std::int64_t>::min();
    if (clock_.unanswered() > 0) clock_until_ms = clock_.due_by_ms();
    // Once the clock runs, the terminal has answered: its cursor reports come whole.
    if (clock_.running()) return {first_window_until_ms, clock_until_ms};
    return {std::max(first_window_until_ms, clock_until_ms), std::nullopt};
}

}  // namespace console
