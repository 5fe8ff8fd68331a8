#include "console/terminal/link_pace.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace console {

namespace {

// A byte on an asynchronous line: a start bit, 8 data bits, a stop bit.
constexpr long BITS_PER_BYTE = 10;
// The next frame is made this long before the link has carried the last, so
// that the link does not stand idle while it is made and written.
constexpr std::int64_t LEAD_US = 20'000;
// A slow link gets frames of at most what it carries in this time.
constexpr long PIECE_MS = 100;
// Where the answers clock the link, pieces of what it carries in this time:
// a piece sent just before a key comes is wasted, so the shorter the pieces
// the sooner a key shows; the answers keep the link busy between them.
constexpr long CLOCKED_PIECE_MS = 50;
// Waits for a queue to empty are looked at again at least this often, and no
// more often than this.
constexpr int LONGEST_QUEUE_WAIT_MS = 100;
constexpr int SHORTEST_QUEUE_WAIT_MS = 5;

// The bit rates of the termios speed codes.
constexpr std::pair<speed_t, long> LINE_SPEEDS[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};
constexpr long UNKNOWN_LINE_SPEED = 38400;

std::optional<long> bits_per_second_of(speed_t speed) {
    for (const auto& [code, bits_per_second] : LINE_SPEEDS)
        if (code == speed) return bits_per_second;
    return std::nullopt;
}

long output_speed(int fd) {
    struct termios mode {};
    if (tcgetattr(fd, &mode) != 0) return UNKNOWN_LINE_SPEED;
    return bits_per_second_of(cfgetospeed(&mode)).value_or(UNKNOWN_LINE_SPEED);
}

std::int64_t transmit_us(std::size_t bytes, long bits_per_second) {
    return static_cast<std::int64_t>(bytes) * BITS_PER_BYTE * 1'000'000 / bits_per_second;
}

// A round trip tells the link's rate where it took at least this long and
// carried at least this many bytes (less is mostly the trip's own latency);
// a link seen to carry at least FAST_LINK_BYTES_PER_SECOND is no slow one.
constexpr std::int64_t RATE_SAMPLE_MS = 100;
constexpr std::size_t RATE_SAMPLE_BYTES = 64;
constexpr long FAST_LINK_BYTES_PER_SECOND = 20'000;
// A round trip this short for as many bytes shows a fast link.
constexpr std::int64_t FAST_ROUND_TRIP_MS = 50;
constexpr std::size_t FAST_SAMPLE_BYTES = 512;
// A question behind at most this many bytes (a cursor move) times the trip alone.
constexpr std::size_t ROUND_TRIP_SAMPLE_BYTES = 16;

}  // namespace

LinkPace LinkPace::at_line_rate(long bits_per_second) {
    LinkPace pace;
    pace.kind_ = Kind::line_rate;
    pace.bits_per_second_ = bits_per_second;
    return pace;
}

LinkPace LinkPace::by_output_queue(QueueReader read_queue, long bits_per_second) {
    LinkPace pace;
    pace.kind_ = Kind::output_queue;
    pace.bits_per_second_ = bits_per_second;
    pace.read_queue_ = std::move(read_queue);
    return pace;
}

bool LinkPace::ready(std::int64_t now_ms) {
    switch (kind_) {
    case Kind::none: return true;
    case Kind::line_rate: return now_ms * 1000 >= link_free_at_us_ - LEAD_US;
    case Kind::output_queue: {
        std::optional<long> queued = read_queue_();
        queued_ = queued.value_or(0);
        if (queued_ > 0) slow_ = true;
        // Ready when what is left goes out within the lead.
        return transmit_us(static_cast<std::size_t>(queued_), bits_per_second_) <= LEAD_US;
    }
    }
    return true;
}

int LinkPace::wait_ms(std::int64_t now_ms) const {
    switch (kind_) {
    case Kind::none: return 0;
    case Kind::line_rate: {
        std::int64_t wait_us = link_free_at_us_ - LEAD_US - now_ms * 1000;
        return static_cast<int>(std::max<std::int64_t>(0, (wait_us + 999) / 1000));
    }
    case Kind::output_queue: {
        std::int64_t wait_us = transmit_us(static_cast<std::size_t>(queued_), bits_per_second_) - LEAD_US;
        return static_cast<int>(
            std::clamp<std::int64_t>(wait_us / 1000, SHORTEST_QUEUE_WAIT_MS, LONGEST_QUEUE_WAIT_MS));
    }
    }
    return 0;
}

void LinkPace::sent(std::size_t bytes, std::int64_t now_ms) {
    if (kind_ != Kind::line_rate) return;
    link_free_at_us_ = std::max(link_free_at_us_, now_ms * 1000) + transmit_us(bytes, bits_per_second_);
}

std::int64_t LinkPace::carried_by_ms(std::int64_t now_ms, std::size_t more_bytes) const {
    std::int64_t carried_us = now_ms * 1000;
    if (kind_ == Kind::line_rate)
        carried_us = std::max(carried_us, link_free_at_us_) + transmit_us(more_bytes, bits_per_second_);
    if (kind_ == Kind::output_queue) {
        auto queued = static_cast<std::size_t>(std::max(0L, read_queue_().value_or(0)));
        carried_us += transmit_us(queued + more_bytes, bits_per_second_);
    }
    return (carried_us + 999) / 1000;
}

std::int64_t LinkPace::transmit_ms(std::size_t bytes) const {
    if (kind_ == Kind::none) return 0;
    return (transmit_us(bytes, bits_per_second_) + 999) / 1000;
}

std::size_t LinkPace::frame_budget() const {
    bool slow = kind_ == Kind::line_rate || (kind_ == Kind::output_queue && slow_);
    if (!slow) return 0;
    return static_cast<std::size_t>(std::max(1L, bits_per_second_ / BITS_PER_BYTE * PIECE_MS / 1000));
}

void AnswerClock::asked(std::size_t bytes, std::int64_t now_ms, std::int64_t link_due_by_ms,
                        std::optional<std::int64_t> told_carried_by_ms) {
    // Until the clock runs, a question the terminal may never answer holds
    // nothing longer than the link's own due time.
    // Its answer comes behind those of the questions still on their way.
    std::size_t in_flight = bytes;
    for (const Question& question : questions_) in_flight += question.bytes;
    std::int64_t due_by_ms = link_due_by_ms;
    if (running_) due_by_ms = std::max(due_by_ms, now_ms + std::max(BOUND_MS, 3 * carry_ms(in_flight)));
    if (!questions_.empty()) due_by_ms = std::max(due_by_ms, questions_.back().due_by_ms);
    asked_ever_ = true;
    lost_seen_ = false;
    questions_.push_back({bytes, now_ms, due_by_ms, told_carried_by_ms});
}

bool AnswerClock::answered(std::int64_t now_ms) {
    if (questions_.empty()) return false;
    const Question question = questions_.front();
    questions_.pop_front();
    // The link carried the question's bytes from when they were handed to it,
    // or from the last answer where it was still busy with those before.
    std::int64_t elapsed = now_ms - std::max(question.asked_ms, last_answer_ms_);
    last_answer_ms_ = now_ms;
    if (question.bytes <= ROUND_TRIP_SAMPLE_BYTES &&
        (shortest_round_trip_ms_ == 0 || elapsed < shortest_round_trip_ms_))
        shortest_round_trip_ms_ = std::max<std::int64_t>(1, elapsed);
    if (elapsed >= RATE_SAMPLE_MS && question.bytes >= RATE_SAMPLE_BYTES) {
        // The trip's latency is counted as carrying: the rate seen is at most the link's.
        long rate = static_cast<long>(static_cast<std::int64_t>(question.bytes) * 1000 / elapsed);
        bytes_per_second_ = rate >= FAST_LINK_BYTES_PER_SECOND ? 0 : std::max(1L, rate);
    } else if (elapsed < FAST_ROUND_TRIP_MS && question.bytes >= FAST_SAMPLE_BYTES) {
        bytes_per_second_ = 0;
    }
    return true;
}

void AnswerClock::start(std::int64_t now_ms) {
    running_ = true;
    for (Question& question : questions_)
        question.due_by_ms = std::max(question.due_by_ms, now_ms + std::max(BOUND_MS, 3 * carry_ms(question.bytes)));
}

bool AnswerClock::may_ask() const { return (!asked_ever_ || running_) && questions_.size() <= LOST_AT_MOST; }

bool AnswerClock::waiting(std::int64_t now_ms) const {
    return running_ && !questions_.empty() && now_ms < questions_.back().due_by_ms;
}

bool AnswerClock::holds_next(std::int64_t now_ms, std::size_t unasked_bytes, std::int64_t unasked_from_ms) const {
    return hold_ms(now_ms, unasked_bytes, unasked_from_ms) > 0;
}

int AnswerClock::hold_ms(std::int64_t now_ms, std::size_t unasked_bytes, std::int64_t unasked_from_ms) const {
    std::int64_t until_ms = now_ms;
    if (waiting(now_ms)) {
        const Question& newest = questions_.back();
        until_ms = newest.due_by_ms;
        if (questions_.size() == 1) {
            // The newest question alone unanswered: the next piece goes as
            // the link is about to have carried it (and what went after it).
            // At the rate seen, its bytes are carried from when they were
            // handed to the link, or from the last answer where the link was
            // still busy with those before (as a round trip is timed): an
            // estimate that runs ahead of the link is drawn back by every
            // answer, and the pieces go no deeper than one.
            std::optional<std::int64_t> carried_by_ms = newest.told_carried_by_ms;
            if (bytes_per_second_ > 0) {
                std::int64_t seen_ms =
                    std::max(newest.asked_ms, last_answer_ms_) + carry_ms(newest.bytes + unasked_bytes);
                carried_by_ms = std::max(carried_by_ms.value_or(seen_ms), seen_ms);
            }
            if (carried_by_ms) until_ms = std::min(until_ms, *carried_by_ms - LEAD_MS);
        }
    } else if (running_ && questions_.empty() && unasked_bytes > 0 && bytes_per_second_ > 0) {
        // Every question answered, but bytes went behind the last. (A
        // terminal whose answers are lost, or that never answered, holds nothing.)
        until_ms = std::max(unasked_from_ms, last_answer_ms_) + carry_ms(unasked_bytes) - LEAD_MS;
    }
    return static_cast<int>(std::max<std::int64_t>(0, until_ms - now_ms));
}

bool AnswerClock::wants_question(std::size_t unasked_bytes) const {
    return !(bytes_per_second_ > 0 && questions_.size() == 1 && unasked_bytes == 0);
}

void AnswerClock::look_for_lost(std::int64_t now_ms) {
    if (questions_.empty() || lost_seen_ || waiting(now_ms)) return;
    lost_seen_ = true;
    std::size_t in_flight = 0;
    for (const Question& question : questions_) in_flight += question.bytes;
    if (in_flight < FAST_SAMPLE_BYTES) return;  // a few bytes lost tell nothing of the rate
    std::int64_t elapsed = now_ms - std::max(questions_.front().asked_ms, last_answer_ms_);
    long at_most = static_cast<long>(static_cast<std::int64_t>(in_flight) * 1000 / std::max<std::int64_t>(1, elapsed));
    if (at_most < FAST_LINK_BYTES_PER_SECOND && (bytes_per_second_ == 0 || at_most < bytes_per_second_))
        bytes_per_second_ = std::max(1L, at_most);
}

int AnswerClock::wait_ms(std::int64_t now_ms) const {
    if (!waiting(now_ms)) return 0;
    return static_cast<int>(questions_.back().due_by_ms - now_ms);
}

std::size_t AnswerClock::frame_budget() const {
    if (bytes_per_second_ == 0) return 0;
    std::int64_t piece_ms = std::max<std::int64_t>(CLOCKED_PIECE_MS, 2 * shortest_round_trip_ms_);
    return static_cast<std::size_t>(std::max<std::int64_t>(1, bytes_per_second_ * piece_ms / 1000));
}

std::int64_t AnswerClock::carry_ms(std::size_t bytes) const {
    if (bytes_per_second_ == 0) return 0;
    return static_cast<std::int64_t>(bytes) * 1000 / bytes_per_second_;
}

LinkPace output_queue_pace(int output_fd) {
    int queued = 0;
    if (output_fd < 0 || !isatty(output_fd) || ioctl(output_fd, TIOCOUTQ, &queued) != 0) return LinkPace();
    return LinkPace::by_output_queue(
        [output_fd]() -> std::optional<long> {
            int bytes = 0;
            if (ioctl(output_fd, TIOCOUTQ, &bytes) != 0) return std::nullopt;
            return bytes;
        },
        output_speed(output_fd));
}

std::optional<long> input_line_speed(int fd) {
    struct termios mode {};
    if (tcgetattr(fd, &mode) != 0) return std::nullopt;
    if (std::optional<long> rate = bits_per_second_of(cfgetispeed(&mode))) return rate;
    return bits_per_second_of(cfgetospeed(&mode));
}

bool present_within(Presenter& presenter, Screen& model, std::size_t budget, std::string& out, Presented& presented) {
    if (budget == 0 || presenter.shown_cells() == nullptr) {
        presented = presenter.present(model, out, budget);
        return presented.whole;
    }
    // A trial tells where the piece ends. Where rows are left, the next piece
    // begins at the first of them: this one leaves the cursor at its start
    // rather than at the model's cursor, from where the next would move back.
    Presenter trial = presenter;
    Screen tried_model = model;
    std::string tried_bytes;
    const Presented tried = trial.present(tried_model, tried_bytes, budget);
    const CellGrid& shown = *trial.shown_cells();
    // (A blank shows its background alone: one in another colour of text is no row left.)
    auto looks_alike = [](const Cell& one, const Cell& other) {
        if (shows_no_glyph(one.character) && shows_no_glyph(other.character))
            return background_of(one.attribute) == background_of(other.attribute);
        return one == other;
    };
    int next_row = 0;
    for (int row = 1; row <= SCREEN_ROWS && next_row == 0; ++row)
        if (!std::equal(shown.begin() + (row - 1) * SCREEN_COLUMNS, shown.begin() + row * SCREEN_COLUMNS,
                        model.cells.begin() + (row - 1) * SCREEN_COLUMNS, looks_alike))
            next_row = row;
    if (tried.whole || next_row == 0) {
        presenter = std::move(trial);
        model.bells_pending = tried_model.bells_pending;
        out += tried_bytes;
        presented = tried;
        return tried.whole;
    }
    Screen piece = model;
    piece.cursor_column = 1;
    piece.cursor_row = next_row;
    presented = presenter.present(piece, out, budget);
    model.bells_pending = piece.bells_pending;
    // Drawn whole after all, the cursor still owes its move to the model's.
    return presented.whole && piece.cursor_row == model.cursor_row && piece.cursor_column == model.cursor_column;
}

}  // namespace console
