// The bytes for the terminal: queued, written as far as the output takes
// them, and the screens they leave showing.
//
// A queue never waits: `flush` writes until everything is written or the
// output takes no more for now (a full pipe or terminal: the rest waits for
// room), and an output that hangs up, closes or fails is dead from then on,
// what waited dropped and nothing more queued. The bytes written are counted.
//
// The terminal keeps the keyboard protocol's flags for each screen apart: as
// frames are followed (`follow_screens`), the protocol's level is pushed on
// each screen a frame shows while the protocol is wanted, and popped before a
// frame leaves the alternate screen, so that each level pushed is popped on
// the screen it was pushed on. A queue is a plain value: the writes go
// through the function its caller gives.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/output/presenter.hpp"

namespace console {

class OutputQueue {
public:
    // One try at writing `bytes`: `count` of them taken (> 0); 0: none taken
    // and nothing said, as a closed output does; -1: refused, the system's
    // `error` saying why.
    struct Written {
        long count = 0;
        int error = 0;
    };

    // Adds `bytes` behind those not yet written; nothing once the output is dead.
    void queue(std::string_view bytes);
    // Writes what waits through `write` (Written(std::string_view)): until
    // everything is written, the output takes no more for now (EAGAIN,
    // EWOULDBLOCK) or a signal broke off the write (EINTR), or the output
    // dies (any other refusal). Once everything is written, or the output
    // dies, the queue is empty.
    template <typename Write>
    void flush(Write write);
    // Whether every byte queued has been written (or dropped with a dead output).
    bool written() const { return offset_ >= bytes_.size(); }
    // How many bytes wait to be written.
    std::size_t waiting() const { return bytes_.size() - offset_; }
    // The output refuses bytes: hung up, closed or failed.
    bool dead() const { return dead_; }
    // The output was seen to be gone (closed at the start, hung up). What
    // waits still counts as not written (nobody waits for it to drain) until
    // the next flush drops it.
    void die() { dead_ = true; }
    // Why a write failed where the output did not close or hang up (ENOSPC,
    // EFBIG ...); 0 where it did not fail so.
    int failure() const { return failure_; }
    // Bytes written so far.
    long long bytes_written() const { return bytes_written_; }

    // Follows which screen `frame` leaves showing, from its `switches` (at
    // their offsets in `frame`, each the presenter's control to enter or
    // leave the alternate screen), pushing the keyboard protocol's level on
    // each screen it shows where wanted and popping it before the frame
    // leaves the alternate screen.
    void follow_screens(std::string& frame, const std::vector<ScreenSwitch>& switches);
    // Whether the level is pushed on each screen that shows from the next frame on.
    void set_keyboard_protocol(bool wanted) { keyboard_protocol_ = wanted; }
    // The level is pushed on the normal screen.
    bool keyboard_on_normal() const { return keyboard_on_normal_; }
    // The level is pushed on the alternate screen, and it shows.
    bool keyboard_on_alternate_shown() const { return keyboard_on_alternate_ && alternate_shown_; }
    // The frames written leave the alternate screen showing.
    bool alternate_shown() const { return alternate_shown_; }
    // The terminal was given back (a stop): it shows the normal screen and no level is pushed.
    void screens_given_back();
    // Whether the level is pushed on the normal screen, which from now on
    // counts as popped (the caller pops it).
    bool take_normal_level();

private:
    // Bytes not yet written: bytes_[offset_] onwards.
    std::string bytes_;
    std::size_t offset_ = 0;
    bool dead_ = false;
    int failure_ = 0;
    long long bytes_written_ = 0;
    bool keyboard_protocol_ = false;
    bool alternate_shown_ = false;
    bool keyboard_on_normal_ = false;
    bool keyboard_on_alternate_ = false;
    std::string followed_frame_;  // follow_screens' copy, reused from frame to frame
};

template <typename Write>
void OutputQueue::flush(Write write) {
    while (offset_ < bytes_.size() && !dead_) {
        const Written written = write(std::string_view(bytes_).substr(offset_));
        if (written.count > 0) {
            bytes_written_ += written.count;
            offset_ += static_cast<std::size_t>(written.count);
        } else if (written.count < 0 &&
                   (written.error == EAGAIN || written.error == EWOULDBLOCK || written.error == EINTR)) {
            return;  // the rest when the output has room (or after the signal)
        } else {
            // Hung up, closed or failed (a full disk, a file-size limit).
            dead_ = true;
            if (written.count < 0 && written.error != EPIPE && written.error != EIO) failure_ = written.error;
        }
    }
    bytes_.clear();
    offset_ = 0;
}

}  // namespace console
