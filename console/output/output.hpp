// Where the presenter's bytes go: a string, or only a count while the ways of
// drawing a frame are priced, with a bound past which a way is given up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// Appends to a string, or only counts; `over` says when the count passed a
// bound: a way of drawing that already costs more than the best one found is
// given up.
class Output {
public:
    explicit Output(std::string* text, std::size_t bound = SIZE_MAX) : text_(text), bound_(bound) {}
    bool builds() const { return text_ != nullptr; }
    std::size_t count() const { return count_; }
    bool over() const { return count_ > bound_; }
    void append(std::string_view bytes) {
        count_ += bytes.size();
        if (text_) text_->append(bytes);
    }
    void push(char byte) {
        ++count_;
        if (text_) text_->push_back(byte);
    }
    void repeat(std::size_t count, char byte) {
        count_ += count;
        if (text_) text_->append(count, byte);
    }
    void number(int value) {
        char digits[12];
        int length = 0;
        auto rest = static_cast<unsigned>(value);
        do {
            digits[length++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        count_ += static_cast<std::size_t>(length);
        if (text_)
            while (length > 0) text_->push_back(digits[--length]);
    }
    // Counts bytes priced elsewhere (a row drawn in the way that won, in a count only).
    void add(std::size_t count) { count_ += count; }

private:
    std::string* text_;
    std::size_t bound_;
    std::size_t count_ = 0;
};

}  // namespace console
