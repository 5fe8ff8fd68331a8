// When the next frame may go, and how large it may be: the link's pace (see
// LinkPace: its output queue, or the caller's line rate when told) and the
// clock of the terminal's answers (see AnswerClock), composed.
//
// A frame is owed while the link has not carried the last one or, where the
// terminal's answers clock the frames, while the clock holds the next (an
// answer awaited within its bound, unless the link is about to have carried
// what went before it: see AnswerClock::holds_next); both hold where both are known. A frame may
// take at most what the link carries in a tenth of a second, by the rate told
// or the rate seen, whichever is smaller. The bytes handed to the link since
// the clock's last question go with its next one, which times them. Under a
// flood of keys a frame is still tried at least every FLOOD_FRAME_MS. Once
// stopped (the last frame, drawn whole at once), nothing waits and nothing is
// cut. A value: the times are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "console/terminal/link_pace.hpp"

namespace console {

// Until when what can be an answer waits for its next byte. Answers of any
// terminal: until `answers_until_ms`, the first frame's window and, while the
// clock does not run, the newest clock question's bound, whichever is later.
// Once the clock runs (the terminal has answered, each answer whole), its
// questions' answers until `whole_answers_until_ms`, the newest one's bound
// while one is unanswered (a lone Esc is still Esc after the usual wait).
struct AnswerWindows {
    std::int64_t answers_until_ms = 0;
    std::optional<std::int64_t> whole_answers_until_ms;
};

class Pacing {
public:
    // Under a flood of keys a frame is still made at least this often: only
    // a write tells that the output has failed (a full disk, /dev/full, a
    // file size limit), where a pipe or terminal that closes is seen by the
    // wait for keys itself; and the screen shows the flood's progress.
    static constexpr int FLOOD_FRAME_MS = 250;

    // The link the frames go over (none at first: it never waits).
    void set_link(LinkPace link) { link_ = std::move(link); }
    const LinkPace& link() const { return link_; }
    // `bytes` were handed to the link at `now_ms`.
    void sent(std::size_t bytes, std::int64_t now_ms);

    // A frame was tried for at `now_ms` (made or not).
    void tried(std::int64_t now_ms) { last_tried_ms_ = now_ms; }
    // Whether keys waiting since the last try have held the frames back long enough.
    bool flood_frame_due(std::int64_t now_ms) const { return now_ms - last_tried_ms_ >= FLOOD_FRAME_MS; }
    // Whether a frame may be made at `now_ms`; where not, one is owed.
    bool frame_may_go(std::int64_t now_ms);
    // The most bytes the frame made at `now_ms` should take: 0 for no limit.
    // A lost answer that shows a slow link (see AnswerClock::look_for_lost) counts.
    std::size_t frame_budget(std::int64_t now_ms);
    // The frame made showed the whole model (`whole`), or a piece of it: the rest is owed.
    void frame_made(bool whole) { owed_ = !whole; }
    // The link has not yet taken all of the model's last state.
    bool owed() const { return owed_; }
    // How long from `now_ms` until an owed frame may go, or the wait for it
    // should be looked at again.
    int owed_wait_ms(std::int64_t now_ms) const;
    // From now on frames go whole and at once: the last frame.
    void stop() { off_ = true; }
    bool off() const { return off_; }

    // The clock of the terminal's answers (see AnswerClock for each).
    // Whether the piece about to go may end with the clock's question: the
    // clock may ask, and wants one behind the bytes handed over since the last.
    bool may_ask_clock() const { return clock_.may_ask() && clock_.wants_question(clock_bytes_); }
    // The clock's question went out, behind the bytes handed to the link since
    // the last (the first of them at the time they were); its answer due by
    // `link_due_by_ms` by the link's pace, and the link's carrying told to the
    // clock where its pace tells it (`now_ms`: when it was asked).
    void clock_asked(std::int64_t now_ms, std::int64_t link_due_by_ms);
    bool clock_answered(std::int64_t now_ms) { return clock_.answered(now_ms); }
    void start_clock(std::int64_t now_ms) { clock_.start(now_ms); }
    bool clock_waiting(std::int64_t now_ms) const { return clock_.waiting(now_ms); }
    int clock_wait_ms(std::int64_t now_ms) const { return clock_.wait_ms(now_ms); }
    std::size_t clock_unanswered() const { return clock_.unanswered(); }
    // When the newest clock question's answer is due at the latest (while one is unanswered).
    std::int64_t clock_due_by_ms() const { return clock_.due_by_ms(); }
    // Until when what can be an answer waits for its next byte (see AnswerWindows),
    // the first frame's window ending at `first_window_until_ms`.
    AnswerWindows answer_windows(std::int64_t first_window_until_ms) const;

private:
    LinkPace link_;
    AnswerClock clock_;
    std::size_t clock_bytes_ = 0;           // handed to the link since the clock's last question
    std::int64_t clock_bytes_from_ms_ = 0;  // when the first of them was
    bool owed_ = false;
    bool off_ = false;
    std::int64_t last_tried_ms_ = 0;
};

}  // namespace console
