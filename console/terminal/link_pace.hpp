// Pacing frames by what the link to the caller has really taken.
//
// A frame is made only when the link has carried the last one: keys that
// arrive meanwhile are handled first and the next frame shows where they left
// the screen, however many there were. On a fast terminal the kernel takes a
// frame at once and nothing waits. Two slow links are known:
//
// - A terminal whose output queue can be read (TIOCOUTQ on a serial line):
//   the next frame waits until the queue is all but empty.
// - A relay that buffers itself (BBS software, sshd, a modem emulator), whose
//   queue the program cannot see: the caller's line rate, as the BBS or the
//   sysop tells it, stands for the link, at 10 bits a byte (start, 8 data, stop).
//
// Once a link shows it is slow, a frame larger than the link carries in a
// tenth of a second is sent in pieces: the frame's cheapest way (a scroll and
// a few rows stay a scroll and a few rows) cut after the rows that fit (one at
// least), each piece toward the model as it is when the piece is made, from
// what the terminal then shows. Keys typed while a long frame goes out so
// change what the rest of it draws, instead of waiting for a whole frame that
// is already out of date, and what was drawn of it is kept where the model
// moved it (a page scrolled while it paints is scrolled, not painted again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "console/output/presenter.hpp"
#include "console/screen.hpp"

namespace console {

class LinkPace {
public:
    // How many bytes a queue holds now, or nothing where it cannot be read.
    using QueueReader = std::function<std::optional<long>()>;

    // Never waits, never cuts a frame.
    LinkPace() = default;
    // A link that carries `bits_per_second` (> 0) from the first byte on.
    static LinkPace at_line_rate(long bits_per_second);
    // A link whose queue `read_queue` tells and which sends `bits_per_second`
    // (> 0: the terminal's output speed) once it is slow.
    static LinkPace by_output_queue(QueueReader read_queue, long bits_per_second);

    // Whether the next frame may be made at `now_ms`.
    bool ready(std::int64_t now_ms);
    // How long to wait from `now_ms` before asking `ready` again (while it is not).
    int wait_ms(std::int64_t now_ms) const;
    // `bytes` were handed to the terminal at `now_ms`.
    void sent(std::size_t bytes, std::int64_t now_ms);
    // When the link will have carried every byte handed to it by `now_ms`,
    // and `more_bytes` handed to it then, as far as it can be told: `now_ms`
    // without a link, and on a link whose queue cannot be read.
    std::int64_t carried_by_ms(std::int64_t now_ms, std::size_t more_bytes = 0) const;
    // How long the link takes to carry `bytes`, in milliseconds rounded up: 0 without a link.
    std::int64_t transmit_ms(std::size_t bytes) const;
    // The most bytes one frame should take: 0 for no limit (a fast link, or
    // one not yet seen to be slow).
    std::size_t frame_budget() const;
    // Whether `carried_by_ms` tells when the link carries what was sent: a
    // rate told, or a queue seen to hold bytes (a slow serial line).
    bool knows_carried() const { return frame_budget() > 0; }

private:
    enum class Kind { none, line_rate, output_queue };
    Kind kind_ = Kind::none;
    long bits_per_second_ = 0;
    QueueReader read_queue_;
    std::int64_t link_free_at_us_ = 0;  // line rate: when the link has carried all that was sent
    long queued_ = 0;                   // output queue: what it held when last read
    bool slow_ = false;                 // the queue has held bytes: the link is slower than the program
};

// The clock every link carries: a terminal answers a cursor position report
// only once it has drawn every byte before the question. Each frame (or piece
// of one) ends with the question, and the next frame waits for its answer: on
// a fast terminal that is back at once and nothing waits; on a slow link,
// however it buffers and whether or not its rate is told, a frame goes out
// only when the caller has seen the last, and keys typed meanwhile merge into
// the next. The answers come in the order asked; each is matched with the
// oldest question unanswered.
//
// A question whose answer does not come within its bound (a second and a half,
// or three times what the link was seen to take for the bytes before it) is
// taken as lost: the next frame goes all the same, so that a terminal that
// stops answering never holds the program, and while a few are lost none is
// asked until an answer comes again (a late answer is still matched with its
// own question). The round trips also say how many bytes the link carried in
// how long: where that shows a slow link, a frame is cut into pieces of what
// it was seen to carry in a twentieth of a second, or in two of its shortest
// round trips where those are longer (each piece waits for one).
//
// The next piece need not wait the whole round trip: where the link's pace is
// known (the rate it was seen to carry, or a rate told) and only the newest
// question is unanswered, it goes once the link is about to have carried the
// bytes before that question, so that the link does not stand idle while the
// answer comes back. The answers still clock the link: no more than two
// questions are ever on their way unanswered behind what is sent.
class AnswerClock {
public:
    // How long an answer is waited for at least, on a terminal that has answered.
    static constexpr std::int64_t BOUND_MS = 1500;
    // The next piece goes this long before the link will have carried the
    // last, so that it is made and reaches the link in time.
    static constexpr std::int64_t LEAD_MS = 20;
    // Questions left unanswered past their bound after which none is asked.
    static constexpr std::size_t LOST_AT_MOST = 3;

    // A question went out, behind `bytes` handed to the link since the one
    // before (the question's own among them), the first of them at `now_ms`. Its answer is due by
    // `link_due_by_ms`, where the link's known pace says it comes, and, once
    // the clock runs, not before the clock's own bound. `told_carried_by_ms`:
    // when the link will have carried the question, by a rate told (none
    // where no rate is told); the rate seen tells it too, the later of the two holding.
    void asked(std::size_t bytes, std::int64_t now_ms, std::int64_t link_due_by_ms,
               std::optional<std::int64_t> told_carried_by_ms = std::nullopt);
    // A cursor report came at `now_ms`: the answer to the oldest question
    // unanswered. False where none was unanswered (the report is not the clock's).
    bool answered(std::int64_t now_ms);
    // The terminal answered the first frame's cursor report within its
    // window, at `now_ms`: the clock runs, and the questions already asked
    // (the first frame's own) have its bound.
    void start(std::int64_t now_ms);
    // Whether the clock runs.
    bool running() const { return running_; }
    // Whether another question may be asked: the first frame's, or, once the
    // clock runs, any while not too many are lost.
    bool may_ask() const;
    // Whether an answer is still awaited at `now_ms`: the clock runs, the
    // newest question is not answered, and its bound has not passed. (A
    // terminal that may never answer is awaited by nothing.)
    bool waiting(std::int64_t now_ms) const;
    // Whether the next frame waits at `now_ms`: while an answer is awaited,
    // unless only the newest question is unanswered and the link will have
    // carried it within LEAD_MS, as its known pace says; and, where the rate
    // was seen, until the link is about to have carried `unasked_bytes`,
    // handed to it from `unasked_from_ms` on behind no question yet.
    bool holds_next(std::int64_t now_ms, std::size_t unasked_bytes = 0, std::int64_t unasked_from_ms = 0) const;
    // How long from `now_ms` until the next frame may go (0 when it may now).
    int hold_ms(std::int64_t now_ms, std::size_t unasked_bytes = 0, std::int64_t unasked_from_ms = 0) const;
    // Whether the piece about to go ends with a question, `unasked_bytes`
    // handed to the link since the last: where the rate was seen and the
    // question of the piece before is on its way, this one asks nothing (the
    // next asks for both), so that the questions cost half as many bytes
    // while the answers still clock the link.
    bool wants_question(std::size_t unasked_bytes) const;
    // Where the newest question's bound has passed by `now_ms` with a large
    // frame unanswered, the link has carried less than that in the time:
    // its rate is taken as at most that much until an answer tells it, so
    // that the frame that goes anyway goes in pieces.
    void look_for_lost(std::int64_t now_ms);
    // The newest question's bound (only while one is unanswered).
    std::int64_t due_by_ms() const { return questions_.empty() ? 0 : questions_.back().due_by_ms; }
    // How long from `now_ms` until the newest question's bound (0 when none is awaited).
    int wait_ms(std::int64_t now_ms) const;
    // Questions asked and not yet answered (also those taken as lost).
    std::size_t unanswered() const { return questions_.size(); }
    // How many bytes the link was seen to carry a second; 0 where it was
    // not seen to be slow.
    long bytes_per_second() const { return bytes_per_second_; }
    // The most bytes one frame should take: 0 for no limit (the link not seen to be slow).
    std::size_t frame_budget() const;
    // How long the link was seen to take for `bytes`, in milliseconds: 0 where not seen slow.
    std::int64_t carry_ms(std::size_t bytes) const;

private:
    struct Question {
        std::size_t bytes = 0;
        std::int64_t asked_ms = 0;
        std::int64_t due_by_ms = 0;
        // When the link will have carried it by a rate told, where one is.
        std::optional<std::int64_t> told_carried_by_ms;
    };
    std::deque<Question> questions_;
    bool running_ = false;
    bool asked_ever_ = false;
    bool lost_seen_ = false;                   // look_for_lost has taken the newest question as lost
    std::int64_t shortest_round_trip_ms_ = 0;  // of the round trips seen; 0 before the first
    std::int64_t last_answer_ms_ = std::numeric_limits<std::int64_t>::min();
    long bytes_per_second_ = 0;
};

// The pace of the terminal on `output_fd` (-1: none): by its output queue
// where it is a terminal whose queue can be read, at its output speed once the
// queue shows the link is slow (a serial line; a pseudo-terminal's queue is
// always empty, and nothing waits); elsewhere none.
LinkPace output_queue_pace(int output_fd);

// The bit rate of the line the terminal on `fd` receives from, as its termios
// speed says (its input speed, else its output speed): a serial line's rate,
// 38400 on a pseudo-terminal. Empty where `fd` is no terminal or the speed is
// none of the standard ones.
std::optional<long> input_line_speed(int fd);

// Appends to `out` the next frame toward `model`, of at most `budget` bytes
// where it can be cut (0: no limit): the whole frame when it fits, when the
// terminal's screen is unknown, or when nothing but the cursor or a bell
// differs; else a piece of the frame's cheapest way, its preparation (a
// scroll, a clear, a screen switch) and its changed rows from the top, as
// many as fit and one at least (see Presenter::present), the cursor left at
// the start of the first row still to be drawn, where the next piece begins.
// Returns whether the terminal then shows the whole model, its cursor too. The model's bells are consumed with
// the first piece. `presented`: the screen switches among the bytes
// appended, at their offsets from the first of them.
bool present_within(Presenter& presenter, Screen& model, std::size_t budget, std::string& out, Presented& presented);

}  // namespace console
