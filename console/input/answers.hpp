// The terminal's answers among the bytes it sends: a stage of their own,
// tried on each complete control sequence before it is read as a key (no key
// has their forms), as a terminal multiplexer tries its reply parsers first.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/keys.hpp"

namespace console {

// Where the terminal said its cursor stood, in answer to CSI 6 n.
struct CursorReport {
    int row = 0;
    int column = 0;
    bool operator==(const CursorReport&) const = default;
};

// The state of a private mode, in answer to DECRQM (CSI ? mode $ p): 0 the
// terminal does not know the mode, 1 set, 2 reset, 3 always set, 4 always reset.
struct ModeReport {
    int mode = 0;
    int state = 0;
    bool operator==(const ModeReport&) const = default;
};

namespace input {

// Keeps the answers in the order they came, for the terminal edge to take.
class AnswerReader {
public:
    // Whether CSI `parameters` `final_byte` is an answer: a cursor position
    // report from row 2 down (row ; column R; a report from row 1 has the form
    // of a modified F3), a private mode report (? mode ; state $ y), the
    // keyboard protocol's flags (? flags u). A malformed mode report or flags
    // reply is taken too, and dropped. `alt`: an ESC came just before the
    // answer, which was the Esc key, typed as the answer came.
    bool take(std::string_view parameters, std::uint8_t final_byte, bool alt, std::vector<KeyEvent>& out);
    // A control string the terminal sent: `introducer` the byte after its ESC
    // ('P' for DCS), `content` what came before its terminator. The answer to
    // DECRQSS for the cursor style (DCS 1 $ r N SP q: the style is N; DCS 0 $ r:
    // the terminal does not know the question) is a cursor style report; any
    // other string is dropped.
    void take_string(std::uint8_t introducer, std::string_view content);

    // Append to `out` the answers of each kind taken since the last call, in
    // the order they arrived (no allocation where `out` has room: a peer
    // flooding reports costs no memory churn).
    void take_cursor_reports(std::vector<CursorReport>& out);
    void take_mode_reports(std::vector<ModeReport>& out);
    void take_keyboard_flags_reports(std::vector<int>& out);
    // The cursor styles (DECSCUSR's numbers), -1 where the terminal does not know the question.
    void take_cursor_style_reports(std::vector<int>& out);

private:
    std::vector<CursorReport> cursor_reports_;
    std::vector<ModeReport> mode_reports_;
    std::vector<int> keyboard_flags_reports_;
    std::vector<int> cursor_style_reports_;
};

}  // namespace input
}  // namespace console
