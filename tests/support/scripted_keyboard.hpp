// A keyboard for tests of code on the console model: it hands out the codes
// (and mouse actions) of a script, then a Ctrl-Break, so a program that reads past its script ends
// as if the user had broken off.
#pragma once

#include <deque>
#include <initializer_list>
#include <string_view>

#include "console/console.hpp"

namespace testing_support {

class ScriptedKeyboard final : public console::ConsoleDevice {
public:
    ScriptedKeyboard() = default;
    explicit ScriptedKeyboard(std::string_view codes) { type(codes); }

    void type(std::string_view codes) {
        for (char code : codes) push_code(static_cast<std::uint8_t>(code));
    }
    void type_codes(std::initializer_list<int> codes) {
        for (int code : codes) push_code(static_cast<std::uint8_t>(code));
    }
    // A mouse action among the codes.
    void use_mouse(console::MouseEvent event) {
        codes_.push_back(console::KeyEvent{console::KeyEvent::Kind::mouse, 0, event});
    }
    // A Ctrl-Break that the console notices at its next read or write.
    void press_ctrl_break() { break_pressed_ = true; }

    console::KeyEvent read_code(console::Screen&) override {
        ++reads;
        if (break_pressed_ || codes_.empty()) return console::KeyEvent{console::KeyEvent::Kind::ctrl_break, 0};
        console::KeyEvent event = codes_.front();
        codes_.pop_front();
        return event;
    }
    bool break_pending() override { return break_pressed_; }
    void discard_keys() override {
        codes_.clear();
        ++discards;
    }

    std::size_t remaining() const { return codes_.size(); }
    int reads = 0;
    int discards = 0;

private:
    void push_code(std::uint8_t code) { codes_.push_back(console::KeyEvent{console::KeyEvent::Kind::code, code}); }

    std::deque<console::KeyEvent> codes_;
    bool break_pressed_ = false;
};

}  // namespace testing_support
