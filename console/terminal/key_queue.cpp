#include "console/terminal/key_queue.hpp"

namespace console {

void KeyQueue::add(const std::vector<KeyEvent>& keys) {
    if (keys.empty()) return;
    // Taken keys are dropped before new ones are added: the vector's storage
    // is reused.
    if (next_key_ > 0) {
        keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(next_key_));
        next_key_ = 0;
    }
    for (const KeyEvent& event : keys)
        if (event.kind == KeyEvent::Kind::ctrl_break) ++breaks_queued_;
    keys_.insert(keys_.end(), keys.begin(), keys.end());
}

std::optional<KeyEvent> KeyQueue::take() {
    KeyEvent event = keys_[next_key_++];
    if (event.kind == KeyEvent::Kind::ctrl_break) --breaks_queued_;
    if (next_key_ == keys_.size()) {
        keys_.clear();
        next_key_ = 0;
    }
    // The notice stands for the screen: a key, a press or a step of the wheel
    // there was aimed at nothing the user could see.
    if (behind_notice_ && event.kind != KeyEvent::Kind::ctrl_break) return std::nullopt;
    return event;
}

void KeyQueue::discard() {
    keys_.clear();
    next_key_ = 0;
    breaks_queued_ = 0;
}

bool KeyQueue::look_for_more(std::int64_t now_ms) {
    if (!empty() && now_ms < next_look_ms_) return false;
    next_look_ms_ = now_ms + 1;
    return true;
}

bool take_out_suspend_key(std::vector<KeyEvent>& codes, int suspend_code) {
    std::size_t kept = 0;
    bool found = false;
    for (std::size_t index = 0; index < codes.size(); ++index) {
        const KeyEvent event = codes[index];
        bool is_code = event.kind == KeyEvent::Kind::code;
        if (is_code && event.code == KEY_EXTENDED && index + 1 < codes.size()) {
            codes[kept++] = event;  // a scan code is never the suspend key
            codes[kept++] = codes[++index];
        } else if (is_code && suspend_code >= 0 && event.code == suspend_code) {
            found = true;
        } else {
            codes[kept++] = event;
        }
    }
    codes.resize(kept);
    return found;
}

}  // namespace console
