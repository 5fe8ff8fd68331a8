// The key decoder of the text console: the bytes a terminal sends, and the
// time they arrived, turned into the codes of a PC keyboard.
//
// A plain key is one code (Enter 13, Esc 27, Backspace 8, Tab 9, Ctrl-A 1,
// a character as its code page 437 byte). An extended key is two codes, 0 and
// then the PC BIOS scan code (Up 0,72; F1 0,59; Alt-X 0,45; ...). Ctrl-\ (byte
// 28, the terminal's quit key) is the user's request to break off and comes
// out as a KeyEvent of kind ctrl_break, whatever came before it: no sequence,
// control string or mouse report takes it as one of its bytes (none has it);
// what was pending counts as if its time were up (ESC P and then Ctrl-\ is
// Alt-P and the break), except a lone ESC, with which it is Ctrl-Alt-\, the
// break as well.
//
// Understood: the cursor, editing and function keys of the xterm, VT220,
// rxvt and Linux console families (also as passed on by tmux and screen),
// with Shift, Ctrl and Alt in the xterm "CSI 1;m" and rxvt "$ ^ @" forms;
// on a BBS terminal (KeyFamily::bbs) also SyncTERM's, whose End, PgDn, PgUp
// and Insert are CSI K, U, V and @. DEL (127) is Backspace on every
// terminal, SyncTERM's Delete too: most terminals send it for Backspace, and
// a BBS's TERM is often the sysop's choice, whatever the caller's terminal;
// Alt as an Esc in front of a character or of a whole sequence; xterm's
// modifyOtherKeys and the "CSI code;m u" form for modified Esc, Tab, Enter,
// Backspace and characters. When several modifiers are held the Ctrl code
// wins, then the Alt code, then Shift or the plain code.
//
// Mouse reports, in xterm's SGR form (CSI < button;column;row M or m) and the
// X10 form (CSI M and three bytes), come out as KeyEvents of kind mouse: a
// press of the primary button or a step of the wheel; the other reports
// (releases, other buttons, motion) give nothing. None is ever a key.
//
// Never passed on as keys: any complete control sequence that is not a key,
// bracketed-paste markers (the pasted text itself is typed
// text), OSC/DCS/APC/PM/SOS strings, cursor position and device attribute
// replies, and malformed sequences. A CSI 1;m R with m from 2 to 16 is read as
// a modified F3 (xterm sends it so); a cursor position report asked for while
// the cursor is in row 1, columns 2-16 looks the same, so the terminal edge
// asks only below row 1. A cursor position report (CSI row;column R) from row
// 2 down, a private mode report (CSI ? mode;state $ y) and the keyboard
// protocol's reply (CSI ? flags u) are kept for the terminal edge
// (take_cursor_reports, take_mode_reports, take_keyboard_flags_reports), in order.
//
// The keyboard protocol of kitty, foot, WezTerm and others, at its first level
// (disambiguated escape codes), gives every key its PC code as the legacy
// forms do: Esc as CSI 27 u (whole at once, so it needs no timeout), Ctrl,
// Alt and Ctrl-Alt with a character as CSI code;m u, F1-F4 as CSI P, Q, 13 ~
// and S, and the keypad's keys as CSI 57399 u and on, each as the key of the
// main block or the cursor key it stands for. Where the protocol tells keys
// apart that the legacy bytes merge (Ctrl-Enter, Ctrl-Tab, Ctrl-Backspace),
// each gets its own PC code.
//
// Time: an Esc can be the Esc key or the start of a sequence. The decoder
// keeps it pending until the next byte decides, or until ESCAPE_TIMEOUT_MS
// pass without a byte (on a slow line, a few of its byte-times: see
// set_line_rate). A sequence split across feeds at any point is decoded
// whole as long as no gap between its bytes reaches the timeout; bytes the
// caller read late from a buffer where they waited (feed_following) follow the
// pending sequence however late they are read. While the terminal's answers
// are due (expect_answers_until), a pending sequence that can be an answer
// waits ANSWER_TIMEOUT_MS for its next byte, so that an answer split by a slow
// link is still read whole rather than as keys. While only the answers of a
// terminal known to send each whole are due (expect_whole_answers_until), a
// lone ESC waits no longer than the escape timeout and is the Esc key; where
// the rest of an answer follows it (the link split the answer after its ESC),
// that rest is read as the answer, never as keys: a '[' right after that Esc
// starts a sequence that is an answer where it completes as one, and is typed
// text ('[' and what followed) where it does not. A character
// split inside its UTF-8 encoding waits for its remaining bytes with no
// deadline, since no key hides behind it. A CR followed within the timeout by
// LF or NUL (telnet-style line ends) is one Enter.
//
// The decoder is a lexer (this class: the ESC, CSI, SS3 and control string
// states and their deadlines) over the stages beside it: answers.hpp (the
// terminal's answers, tried first on every complete sequence), sequences.hpp
// (what the sequences mean as keys), keymap.hpp (the PC's codes) and
// parameters.hpp (the numbers of a sequence).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/input/answers.hpp"
#include "console/input/sequences.hpp"
#include "console/keys.hpp"

namespace console {

enum class InputEncoding { utf8, cp437 };
using input::KeyFamily;

// Turns the bytes a terminal sends into PC key codes. Pure: no clock, no file descriptor.
class KeyDecoder {
public:
    static constexpr std::int64_t ESCAPE_TIMEOUT_MS = 25;
    // The wait for the next byte of what can be an answer, while answers are due.
    static constexpr std::int64_t ANSWER_TIMEOUT_MS = 500;

    // utf8: characters arrive UTF-8 encoded and come out as their code page 437
    // byte; a character the code page lacks is ignored and malformed bytes are
    // dropped. cp437: bytes 128-255 are codes as they are. `family`: the
    // keyboard's sequences where terminal families disagree (sequences.hpp).
    explicit KeyDecoder(InputEncoding encoding, KeyFamily family = KeyFamily::standard);

    // Bytes that arrived at `now_ms`; appends the key events they complete, in order.
    // A pending sequence whose timeout has already passed at `now_ms` is settled
    // first, as `advance(now_ms)` would have done.
    void feed(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out);

    // Bytes read at `now_ms` from a buffer where they may have waited: they
    // follow the pending sequence however late they are read, which is not
    // settled first. A caller that reads so settles with `advance` only after
    // seeing that no byte waits to be read.
    void feed_following(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out);

    // The bytes come over a line that carries `bits_per_second` (> 0; 10 bits
    // a byte, as on an asynchronous line): a pending sequence waits for its
    // next byte, and a CR for its LF, at least LINE_BYTES_WAITED byte-times of
    // it (100 ms at 300 bit/s, where a byte takes 33 ms), never less than
    // ESCAPE_TIMEOUT_MS; what can be an answer, never less than
    // ANSWER_TIMEOUT_MS.
    void set_line_rate(long bits_per_second);
    static constexpr std::int64_t LINE_BYTES_WAITED = 3;

    // The terminal was asked questions and its answers are due until `until_ms`:
    // a sequence whose last byte came before then and that can still become an
    // answer (ESC; ESC [ with the digits, ';', '?' and '$' of a report; a
    // control string) waits ANSWER_TIMEOUT_MS for its next byte instead of
    // ESCAPE_TIMEOUT_MS. A time already past (the default) expects none.
    void expect_answers_until(std::int64_t until_ms) { answers_until_ms_ = until_ms; }
    // The same for the answers of a terminal known to answer, each sent
    // whole (a cursor report the frames are clocked by): what can be one
    // waits as long, but a lone ESC is the Esc key after the usual wait, so
    // that Esc acts at once while the frames go out over a slow link. Where
    // the rest of an answer follows that Esc after all (the link split it
    // after its ESC), it is still read as the answer, never as keys.
    void expect_whole_answers_until(std::int64_t until_ms) { whole_answers_until_ms_ = until_ms; }

    // Time passes with no new byte: once its timeout has passed since the last byte, an
    // incomplete sequence is settled (a lone Esc becomes 27; ESC + one character as Alt+that
    // character; any other incomplete escape sequence is swallowed).
    void advance(std::int64_t now_ms, std::vector<KeyEvent>& out);

    // When `advance` must next be called if no byte arrives, or nullopt when nothing is pending.
    std::optional<std::int64_t> deadline() const;

    // Appends to `out` the cursor position reports decoded since the last call,
    // in the order they arrived (no allocation where `out` has room: a peer
    // flooding reports costs no memory churn).
    void take_cursor_reports(std::vector<CursorReport>& out) { answers_.take_cursor_reports(out); }
    // The same for the private mode reports.
    void take_mode_reports(std::vector<ModeReport>& out) { answers_.take_mode_reports(out); }
    // The same for the keyboard protocol's replies (CSI ? flags u): the flags.
    void take_keyboard_flags_reports(std::vector<int>& out) { answers_.take_keyboard_flags_reports(out); }
    // The same for the answers to DECRQSS for the cursor style: the style, -1 where unknown.
    void take_cursor_style_reports(std::vector<int>& out) { answers_.take_cursor_style_reports(out); }

private:
    enum class State : std::uint8_t {
        ground,                 // between keys
        escape,                 // after ESC
        escape_escape,          // after ESC ESC: Alt and a sequence, or two Esc keys
        control_sequence,       // after ESC [ (CSI), collecting parameters
        linux_function,         // after ESC [ [, the Linux console's F1-F5
        single_shift,           // after ESC O (SS3), collecting modifier digits
        control_string,         // inside an OSC, DCS, APC, PM or SOS string
        control_string_escape,  // an ESC inside such a string, perhaps the start of ST
        mouse_report,           // after ESC [ M, the three raw bytes of an X10 mouse report
    };

    // Longest parameter text kept; a longer sequence is swallowed when it ends.
    static constexpr std::size_t PARAMETER_LIMIT = 64;

    void take(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyEvent>& out);
    void take_ground(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyEvent>& out);
    void take_after_escape(std::uint8_t byte, std::int64_t now_ms, std::vector<KeyEvent>& out);
    void take_text_byte(std::uint8_t byte, std::vector<KeyEvent>& out);
    void finish_control_sequence(std::uint8_t final_byte, std::vector<KeyEvent>& out);
    void finish_single_shift(std::uint8_t final_byte, std::vector<KeyEvent>& out);
    // The '[' and the parameters of a late answer that was none, as the text they were typed as.
    void release_late_sequence(std::vector<KeyEvent>& out);
    void settle(std::vector<KeyEvent>& out);
    // The escape timeout, or the answer timeout for a pending sequence that can be an answer while answers are due.
    std::int64_t pending_timeout_ms() const;
    bool pending_can_be_answer() const;
    void begin_sequence(State state, bool alt);
    // Keeps a parameter or intermediate byte of the sequence; false for any other byte.
    bool collect_sequence_byte(std::uint8_t byte);

    InputEncoding encoding_;
    KeyFamily family_;
    State state_ = State::ground;
    bool sequence_alt_ = false;     // an extra ESC came before this sequence
    bool sequence_broken_ = false;  // parameters out of order or too long: swallow it
    bool intermediate_seen_ = false;
    std::string parameters_;       // parameter and intermediate bytes of the sequence
    std::uint8_t introducer_ = 0;  // the byte after ESC that opened a control string
    bool string_has_content_ = false;
    // The start of a control string's content, for the answers among them; a
    // string longer than any answer is not kept.
    static constexpr std::size_t STRING_KEPT = 32;
    std::string string_content_;
    bool string_too_long_ = false;
    int mouse_bytes_left_ = 0;
    std::array<std::uint8_t, 3> x10_report_{};
    std::int64_t last_byte_ms_ = 0;
    std::int64_t escape_timeout_ms_ = ESCAPE_TIMEOUT_MS;  // longer on a slow line
    std::int64_t answers_until_ms_ = std::numeric_limits<std::int64_t>::min();
    std::int64_t whole_answers_until_ms_ = std::numeric_limits<std::int64_t>::min();
    // A lone ESC that came while answers were due was settled as the Esc key:
    // a '[' right after it starts what may be the rest of an answer.
    bool escape_settled_while_due_ = false;
    // The pending CSI is that rest: an answer, or text typed after the Esc.
    bool late_answer_ = false;
    input::AnswerReader answers_;

    // A UTF-8 character in progress.
    int utf8_bytes_left_ = 0;
    char32_t utf8_code_point_ = 0;
    char32_t utf8_minimum_ = 0;
    bool utf8_alt_ = false;  // typed with Alt: complete, it gives nothing

    // An Enter came from CR at `carriage_return_ms_`; an LF or NUL right after it belongs to it.
    bool after_carriage_return_ = false;
    std::int64_t carriage_return_ms_ = 0;
};

}  // namespace console
