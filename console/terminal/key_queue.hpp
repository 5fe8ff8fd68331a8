// The keys read from the terminal and not yet taken by the program.
//
// Keys are read only while fewer than LOW_MARK wait, so that a flood waits in
// the terminal's own buffer (and holds up its sender) instead of in memory.
// They are taken in the order typed; a Ctrl-Break among them is counted, so
// that the program sees a break waiting behind other keys at once. While the
// "window too small" notice stands for the screen, a key taken is dropped
// (nothing it would act on can be seen), except Ctrl-Break, which the notice
// names. A queue is a plain value: no descriptor, no clock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/keys.hpp"

namespace console {

class KeyQueue {
public:
    // Keys are read from the terminal only while fewer than this many wait.
    static constexpr std::size_t LOW_MARK = 256;

    // Whether more keys should be read: fewer than LOW_MARK wait.
    bool wants_more() const { return keys_.size() - next_key_ < LOW_MARK; }
    bool empty() const { return next_key_ == keys_.size(); }
    // A Ctrl-Break waits among the keys.
    bool break_waiting() const { return breaks_queued_ > 0; }

    // Adds the keys of one read behind those waiting. The storage of taken
    // keys is reused, so a flood costs no allocation.
    void add(const std::vector<KeyEvent>& keys);
    // Takes the oldest key (the queue must not be empty): nothing where it is
    // dropped behind the notice.
    std::optional<KeyEvent> take();
    // Drops every key waiting.
    void discard();

    // The notice stands for the screen (`shown`), or a frame shows the screen again.
    void set_behind_notice(bool shown) { behind_notice_ = shown; }
    bool behind_notice() const { return behind_notice_; }

    // Whether the terminal should be read for more keys at `now_ms` while the
    // program asks whether a break waits: always while none waits, else at
    // most once a millisecond (a flood costs no system call per key, and a
    // Ctrl-Break typed meanwhile is still seen at once). A true answer counts
    // as the look.
    bool look_for_more(std::int64_t now_ms);

    // Whether the decoder's pending sequence, whose time is up at `deadline`
    // (none: nothing pending), is settled at `now_ms`: only once its time is
    // up with no byte waiting unread, since what waits in the terminal's
    // buffer (the program was busy, or stopped, or few keys were wanted) came
    // in time and follows it. `count_unread()` says how many bytes wait; it
    // is asked only once the time is up.
    template <typename CountUnread>
    static bool settles(std::optional<std::int64_t> deadline, std::int64_t now_ms, CountUnread count_unread) {
        if (!deadline || now_ms < *deadline) return false;
        return count_unread() <= 0;
    }

private:
    // The keys typed and not yet taken: keys_[next_key_] onwards.
    std::vector<KeyEvent> keys_;
    std::size_t next_key_ = 0;
    std::size_t breaks_queued_ = 0;
    bool behind_notice_ = false;
    std::int64_t next_look_ms_ = 0;
};

// Takes the suspend key (`suspend_code`, -1: none) out of `codes`, the keys of
// one read, and returns whether it was among them. The second code of an
// extended key (0 and a scan code) is a scan code, never the suspend key.
bool take_out_suspend_key(std::vector<KeyEvent>& codes, int suspend_code);

}  // namespace console
