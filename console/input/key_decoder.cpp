#include "console/input/key_decoder.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "console/cp437.hpp"
#include "console/input/keymap.hpp"
#include "console/input/parameters.hpp"
#include "console/input/sequences.hpp"

namespace console {
namespace {

using namespace input;

// Ctrl-\, the terminal's quit key: the break.
constexpr std::uint8_t BREAK_BYTE = 0x1C;

bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) { return byte >= low && byte <= high; }

// The clock's value is opaque to the decoder, so time arithmetic saturates at
// the ends of the 64-bit range instead of overflowing.
std::int64_t elapsed_ms(std::int64_t since_ms, std::int64_t now_ms) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(now_ms, since_ms, &difference))
        return now_ms > since_ms ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

std::int64_t later_ms(std::int64_t at_ms, std::int64_t delay_ms) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(at_ms, delay_ms, &sum)) return std::numeric_limits<std::int64_t>::max();
    return sum;
}

}  // namespace

KeyDecoder::KeyDecoder(InputEncoding encoding, KeyFamily family) : encoding_(encoding), family_(family) {
    string_content_.reserve(STRING_KEPT);
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out) {
    advance(now_ms, out);
    feed_following(bytes, now_ms, out);
}

void KeyDecoder::feed_following(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out) {
    for (char byte : bytes) take(static_cast<std::uint8_t>(byte), now_ms, out);
    if (!bytes.empty()) last_byte_ms_ = now_ms;
}

void KeyDecoder::advance(std::int64_t now_ms, std::vector<KeyEvent>& out) {
    // The same sum as `deadline`, so that advancing to the deadline always settles.
    if (state_ != State::ground && now_ms >= later_ms(last_byte_ms_, pending_timeout_ms())) settle(out);
}

void KeyDecoder::set_line_rate(long bits_per_second) {
    if (bits_per_second <= 0) return;
    constexpr std::int64_t BITS_WAITED_MS = LINE_BYTES_WAITED * 10 * 1000;  // 10 bits a byte, in ms per bit/s
    std::int64_t waited_ms = BITS_WAITED_MS / bits_per_second + (BITS_WAITED_MS % bits_per_second != 0 ? 1 : 0);
    escape_timeout_ms_ = std::max(ESCAPE_TIMEOUT_MS, waited_ms);
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
    if (state_ == State::ground) return std::nullopt;
    return later_ms(last_byte_ms_, pending_timeout_ms());
}

std::int64_t KeyDecoder::pending_timeout_ms() const {
    bool answers_due = last_byte_ms_ < answers_until_ms_;
    // A terminal known to send its answers whole: a lone ESC is the Esc key
    // after the usual wait, and the rest of an answer split off it later is
    // still read as the answer (see late_answer_).
    bool whole_answers_due = last_byte_ms_ < whole_answers_until_ms_;
    if (state_ == State::escape && !answers_due) return escape_timeout_ms_;
    if ((answers_due || whole_answers_due) && pending_can_be_answer())
        return std::max(ANSWER_TIMEOUT_MS, escape_timeout_ms_);
    return escape_timeout_ms_;
}

bool KeyDecoder::pending_can_be_answer() const {
    switch (state_) {
    case State::escape:
    case State::escape_escape:
    case State::control_string:
    case State::control_string_escape: return true;
    case State::control_sequence:
        // A cursor position report (row ; column R) or a mode report (? mode ; state $ y) so far.
        return !sequence_broken_ && std::all_of(parameters_.begin(), parameters_.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == ';' || c == '?' || c == '$';
        });
    case State::ground:
    case State::linux_function:
    case State::single_shift:
    case State::mouse_report: return false;
    }
    return false;
}

void KeyDecoder::begin_sequence(State state, bool alt) {
    state_ = state;
    sequence_alt_ = alt;
    sequence_broken_ = false;
    intermediate_seen_ = false;
    parameters_.clear();
    string_has_content_ = false;
    string_content_.clear();
    string_too_long_ = false;
}

bool KeyDecoder::collect_sequence_byte(std::uint8_t byte) {
    // ECMA-48: parameter bytes 0x30-0x3F, then intermediate bytes 0x20-0x2F.
    if (in_range(byte, 0x30, 0x3F)) {
        if (intermediate_seen_) sequence_broken_ = true;
    } else if (in_range(byte, 0x20, 0x2F)) {
        intermediate_seen_ = true;
    } else {
        return false;
    }
    if (parameters_.size() >= PARAMETER_LIMIT)
        sequence_broken_ = true;
    else
        parameters_.push_back(static_cast<char>(byte));
    return true;
}

void KeyDecoder::take(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyEvent>& out) {
    // The break is never a byte of what is pending (a control string or an
    // X10 mouse report would take any byte): that is settled as its timeout
    // would settle it, and the break follows. After a lone ESC it is Ctrl-Alt-\.
    if (byte == BREAK_BYTE && state_ != State::ground && state_ != State::escape) {
        settle(out);
        take_ground(byte, now_ms, out);
        return;
    }
    switch (state_) {
    case State::ground: take_ground(byte, now_ms, out); return;

    case State::escape: take_after_escape(byte, now_ms, out); return;

    case State::escape_escape:
        // rxvt puts an ESC in front of a whole sequence for Alt; before
        // anything else the two ESCs were the Esc key pressed twice.
        if (byte == '[') {
            begin_sequence(State::control_sequence, true);
        } else if (byte == 'O') {
            begin_sequence(State::single_shift, true);
        } else {
            state_ = State::ground;
            emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
            emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
            take_ground(byte, now_ms, out);
        }
        return;

    case State::control_sequence: {
        bool nothing_yet = parameters_.empty() && !intermediate_seen_;
        if (late_answer_) {
            if (collect_sequence_byte(byte)) return;
            state_ = State::ground;
            late_answer_ = false;
            if (!sequence_broken_ && in_range(byte, 0x40, 0x7E) && answers_.take(parameters_, byte, false, out)) return;
            release_late_sequence(out);
            take_ground(byte, now_ms, out);
            return;
        }
        if (nothing_yet && byte == '[') {
            state_ = State::linux_function;
        } else if (nothing_yet && byte == 'M') {
            state_ = State::mouse_report;
            mouse_bytes_left_ = 3;
        } else if (byte == '$' && !intermediate_seen_ && is_plain_number(parameters_)) {
            // rxvt ends CSI n with '$' for Shift, where ECMA-48 would read
            // an intermediate; a reply that uses '$' has more than one number.
            state_ = State::ground;
            finish_control_sequence(byte, out);
        } else if (!collect_sequence_byte(byte)) {
            state_ = State::ground;
            if (in_range(byte, 0x40, 0x7E))
                finish_control_sequence(byte, out);
            else
                // Not part of any sequence: the broken sequence is dropped and
                // the byte stands on its own (an ESC starts the next sequence).
                take_ground(byte, now_ms, out);
        }
        return;
    }

    case State::linux_function:
        state_ = State::ground;
        if (in_range(byte, 0x20, 0x7E)) {
            interpret_linux_function(byte, sequence_alt_, out);
        } else {
            take_ground(byte, now_ms, out);
        }
        return;

    case State::single_shift:
        if (!collect_sequence_byte(byte)) {
            state_ = State::ground;
            if (in_range(byte, 0x40, 0x7E))
                finish_single_shift(byte, out);
            else
                take_ground(byte, now_ms, out);
        }
        return;

    case State::control_string:
        if (byte == 0x07) {
            state_ = State::ground;
            if (!string_too_long_) answers_.take_string(introducer_, string_content_);
        } else if (byte == 0x1B) {
            state_ = State::control_string_escape;
        } else {
            string_has_content_ = true;
            if (string_content_.size() < STRING_KEPT)
                string_content_.push_back(static_cast<char>(byte));
            else
                string_too_long_ = true;
        }
        return;

    case State::control_string_escape:
        if (byte == '\\') {
            state_ = State::ground;
            if (!string_too_long_) answers_.take_string(introducer_, string_content_);
        } else {
            // An ESC that is not the start of ST cuts the string short and
            // begins a sequence of its own.
            state_ = State::escape;
            take_after_escape(byte, now_ms, out);
        }
        return;

    case State::mouse_report:
        // Three raw bytes: button and column and row, each plus 32.
        x10_report_[static_cast<std::size_t>(3 - mouse_bytes_left_)] = byte;
        if (--mouse_bytes_left_ == 0) {
            state_ = State::ground;
            interpret_x10_mouse(x10_report_, sequence_alt_, out);
        }
        return;
    }
}

void KeyDecoder::take_ground(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyEvent>& out) {
    // An answer whose ESC came apart from the rest, after the Esc key's wait:
    // a CSI that follows is read as an answer where it is one, and as typed
    // text where it is not; its bytes are never read as a key's sequence.
    if (std::exchange(escape_settled_while_due_, false) && byte == '[') {
        begin_sequence(State::control_sequence, false);
        late_answer_ = true;
        return;
    }
    if (after_carriage_return_) {
        after_carriage_return_ = false;
        // Telnet sends CR LF or CR NUL for Enter.
        if ((byte == '\n' || byte == 0) && elapsed_ms(carriage_return_ms_, now_ms) < escape_timeout_ms_) return;
    }
    if (utf8_bytes_left_ > 0) {
        if ((byte & 0xC0) == 0x80) {
            utf8_code_point_ = (utf8_code_point_ << 6) | (byte & 0x3F);
            if (--utf8_bytes_left_ == 0) {
                bool valid = utf8_code_point_ >= utf8_minimum_ && utf8_code_point_ <= 0x10FFFF &&
                             !(utf8_code_point_ >= 0xD800 && utf8_code_point_ <= 0xDFFF);
                if (valid && !utf8_alt_) {
                    // A glyph the PC shows for a control code (← for Esc, ☺ for
                    // Ctrl-A) is typed text, never that control: it is ignored.
                    std::optional<std::uint8_t> code = unicode_to_cp437(utf8_code_point_);
                    if (code && *code >= 32 && *code != 127) emit(plain(*code), out);
                }
            }
            return;
        }
        utf8_bytes_left_ = 0;  // the character was cut short: dropped
    }
    utf8_alt_ = false;
    if (byte == 0x1B) {
        state_ = State::escape;
        return;
    }
    if (is_control_byte(byte)) {
        KeyWithModifiers key = control_key(byte);
        emit_key(key.key, key.modifiers, out);
        if (byte == '\r') {
            after_carriage_return_ = true;
            carriage_return_ms_ = now_ms;
        }
        return;
    }
    take_text_byte(byte, out);
}

void KeyDecoder::take_text_byte(std::uint8_t byte, std::vector<KeyEvent>& out) {
    if (byte < 0x80 || encoding_ == InputEncoding::cp437) {
        emit(plain(byte), out);
        return;
    }
    if (in_range(byte, 0xC2, 0xDF)) {
        utf8_bytes_left_ = 1;
        utf8_code_point_ = byte & 0x1F;
        utf8_minimum_ = 0x80;
    } else if (in_range(byte, 0xE0, 0xEF)) {
        utf8_bytes_left_ = 2;
        utf8_code_point_ = byte & 0x0F;
        utf8_minimum_ = 0x800;
    } else if (in_range(byte, 0xF0, 0xF4)) {
        utf8_bytes_left_ = 3;
        utf8_code_point_ = byte & 0x07;
        utf8_minimum_ = 0x10000;
    }
    // Anything else (a stray continuation byte, C0, C1, F5-FF) is dropped.
}

void KeyDecoder::take_after_escape(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyEvent>& out) {
    switch (byte) {
    case 0x1B: state_ = State::escape_escape; return;
    case '[': begin_sequence(State::control_sequence, false); return;
    case 'O': begin_sequence(State::single_shift, false); return;
    case ']':  // OSC
    case 'P':  // DCS
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC
        begin_sequence(State::control_string, false);
        introducer_ = byte;
        return;
    default: break;
    }
    state_ = State::ground;
    if (is_control_byte(byte)) {
        KeyWithModifiers key = control_key(byte);
        emit_key(key.key, key.modifiers | ALT, out);
        if (byte == '\r') {
            after_carriage_return_ = true;
            carriage_return_ms_ = now_ms;
        }
    } else if (byte < 0x80) {
        emit_key(character(static_cast<char>(byte)), ALT, out);
    } else if (encoding_ == InputEncoding::utf8) {
        // Alt with a character beyond ASCII (a national key): the PC has no
        // code for it, so the whole character, however many bytes, gives nothing.
        take_text_byte(byte, out);
        utf8_alt_ = utf8_bytes_left_ > 0;
    }
    // In code page 437 that character is this one byte: it gives nothing either.
}

void KeyDecoder::finish_control_sequence(std::uint8_t final_byte, std::vector<KeyEvent>& out) {
    if (sequence_broken_) return;
    // The terminal's answers first: no key has their forms.
    if (answers_.take(parameters_, final_byte, sequence_alt_, out)) return;
    interpret_control_sequence(parameters_, final_byte, sequence_alt_, family_, out);
}

void KeyDecoder::release_late_sequence(std::vector<KeyEvent>& out) {
    take_text_byte('[', out);
    for (char byte : parameters_) take_text_byte(static_cast<std::uint8_t>(byte), out);
}

void KeyDecoder::finish_single_shift(std::uint8_t final_byte, std::vector<KeyEvent>& out) {
    if (sequence_broken_) return;
    interpret_single_shift(parameters_, final_byte, sequence_alt_, out);
}

void KeyDecoder::settle(std::vector<KeyEvent>& out) {
    State settled = state_;
    state_ = State::ground;
    bool nothing_after_introducer = parameters_.empty() && !intermediate_seen_;
    if (late_answer_) {
        // ESC [ and the start of a report, after an Esc, and then silence: what came was typed.
        late_answer_ = false;
        release_late_sequence(out);
        return;
    }
    switch (settled) {
    case State::escape:
        emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
        // While answers are due, the rest of one may still follow.
        escape_settled_while_due_ = last_byte_ms_ < answers_until_ms_ || last_byte_ms_ < whole_answers_until_ms_;
        return;
    case State::escape_escape:
        emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
        emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
        return;
    case State::control_sequence:
    case State::single_shift:
        // ESC [ or ESC O and then silence: Alt-[ or Alt-O.
        if (!nothing_after_introducer) return;
        if (sequence_alt_) emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
        emit_key(character(settled == State::control_sequence ? '[' : 'O'), ALT, out);
        return;
    case State::control_string:
        if (!string_has_content_) emit_key(character(static_cast<char>(introducer_)), ALT, out);
        return;
    case State::ground:
    case State::linux_function:
    case State::control_string_escape:
    case State::mouse_report: return;
    }
}

}  // namespace console
