/*
 * Sorts the terminal's replies out of its input and queues them by kind until the matching take
 * call collects them. The decoder offers `take` each complete, unbroken control sequence before
 * reading it as a key: true means the sequence is used up, even if nothing was queued, and false
 * passes it on to the key stage. Control strings come through `take_string` instead and never
 * yield keys.
 */
#include "console/input/answers.hpp"

#include <optional>

#include "console/input/keymap.hpp"
#include "console/input/parameters.hpp"

namespace console::input {

bool AnswerReader::take(std::string_view parameters, std::uint8_t final_byte, bool alt, std::vector<KeyEvent>& out) {
    if (final_byte == 'u' && parameters.starts_with('?')) {
        // The keyboard protocol's flags: ? flags u.
        std::optional<Parameters> report = parse_parameters(parameters.substr(1));
        if (report && report->count == 1 && report->values[0] >= 0 && report->sub_values[0] < 0) {
            if (alt) emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
            keyboard_flags_reports_.push_back(report->values[0]);
        }
        return true;
    }
    // The '$' arrives inside `parameters`, since the decoder collects intermediate bytes there
    // too. Both end marks differ, so the text has at least two characters and size() - 2 cannot
    // wrap: "?25;1$" leaves "25;1".
    if (final_byte == 'y' && parameters.starts_with('?') && parameters.ends_with('$')) {
        // A private mode report: ? mode ; state $ y.
        std::optional<Parameters> report = parse_parameters(parameters.substr(1, parameters.size() - 2));
        if (report && report->count == 2 && report->values[0] >= 0 && report->values[1] >= 0 &&
            report->sub_values[0] < 0 && report->sub_values[1] < 0) {
            if (alt) emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
            mode_reports_.push_back({report->values[0], report->values[1]});
        }
        return true;
    }
    if (final_byte != 'R') return false;
    std::optional<Parameters> report = parse_parameters(parameters);
    if (report && report->count == 2 && report->values[0] >= 2 && report->values[1] >= 1 && report->sub_values[0] < 0 &&
        report->sub_values[1] < 0) {
        // A cursor position report from below row 1: no key has this form.
        if (alt) emit_key(named(NamedKey::escape), NO_MODIFIERS, out);
        cursor_reports_.push_back({report->values[0], report->values[1]});
        return true;
    }
    // Nothing was added to `out` on this path, so the caller can still hand the sequence and its
    // `alt` to the key stage, as for 1;5 R.
    return false;
}

void AnswerReader::take_string(std::uint8_t introducer, std::string_view content) {
    if (introducer != 'P') return;
    if (content.starts_with("0$r")) {
        // -1 cannot be mistaken for a style, as the numbers queued below are 0 or more.
        cursor_style_reports_.push_back(-1);
        return;
    }
    if (!content.starts_with("1$r") || !content.ends_with(" q")) return;
    // "1$r2 q" has 6 characters, so one is kept: "2". The shortest match, "1$r q", leaves none.
    std::string_view style = content.substr(3, content.size() - 5);
    // An omitted number counts as style 0, the default.
    if (style.empty()) {
        cursor_style_reports_.push_back(0);
        return;
    }
    std::optional<Parameters> number = parse_parameters(style);
    if (number && number->count == 1 && number->values[0] >= 0 && number->sub_values[0] < 0)
        cursor_style_reports_.push_back(number->values[0]);
}

namespace {

// Appends the reports kept in `kept` to `out`, and keeps none.
template <typename Report>
void hand_over(std::vector<Report>& kept, std::vector<Report>& out) {
    out.insert(out.end(), kept.begin(), kept.end());
    // clear() keeps the capacity, so later reports reuse the storage.
    kept.clear();
}

}  // namespace

// Order holds within one kind only; how different kinds interleaved is not recorded.
void AnswerReader::take_cursor_style_reports(std::vector<int>& out) { hand_over(cursor_style_reports_, out); }

void AnswerReader::take_cursor_reports(std::vector<CursorReport>& out) { hand_over(cursor_reports_, out); }

void AnswerReader::take_mode_reports(std::vector<ModeReport>& out) { hand_over(mode_reports_, out); }

void AnswerReader::take_keyboard_flags_reports(std::vector<int>& out) { hand_over(keyboard_flags_reports_, out); }

}  // namespace console::input
