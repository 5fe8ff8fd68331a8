// The terminal edge (console/terminal/, a file for each concern): presents the
// console model on the terminal the program runs in and reads its keyboard.
//
// While a `Terminal` exists, the terminal is in raw mode (Ctrl-C arrives as
// code 3). On every way out (`finish`, destruction, every signal that ends the
// program) and for a stop until continued, the terminal's mode, the cursor's
// style, the mouse and the keyboard protocol are given back as they were, the
// last frame left on the normal screen with the cursor below the 80x25 area.
// Output never blocks the program, and a frame is made only when the terminal
// (and a slow link) has taken the last and, where it answers cursor reports,
// drawn it (see AnswerClock). docs/architecture.md, "What the
// terminal edge guarantees", gives the whole contract: the signals, stops and
// continues, descriptors, the cursor, the mouse, the first frame's questions
// and the keyboard protocol.
//
// Only one Terminal may exist at a time: it owns the process's signal handlers.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_device.hpp"
#include "console/input/key_decoder.hpp"
#include "console/keys.hpp"
#include "console/output/presenter.hpp"
#include "console/screen.hpp"
#include "console/terminal/description.hpp"
#include "console/terminal/link_pace.hpp"

namespace console {

class Terminal final : public ConsoleDevice {
public:
    // Takes over `input_fd` and `output_fd` (normally 0 and 1).
    Terminal(int input_fd = 0, int output_fd = 1);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    KeyEvent read_code(Screen& screen) override;
    bool break_pending() override;
    void discard_keys() override;
    // Where reports_sgr_mouse holds, the mouse is reported from the next
    // frame on, and no longer on every way out (as for the cursor's style).
    void report_mouse() override;

    // Draws the final frame, resets the colours and restores the terminal's
    // mode. The output has three seconds to take what is
    // queued: past that, or at once after a signal that ends the program, the
    // mode is restored all the same and what the terminal did not take is
    // dropped. In the background (continued there after a stop) the terminal
    // is the shell's and nothing is written to it or set on it.
    // Where the mouse was reported, the mouse reports the terminal sent
    // before it took the mouse's end are read and dropped, so that none
    // reaches the shell (see read_reports_in_flight); keys typed meanwhile
    // are dropped with them, those typed after stay for the shell.
    void finish(Screen& screen);
    // Whether a signal that ends the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT)
    // came, however late: even during `finish`, the program then ends with 255.
    bool ended_by_signal() const;

    // Bytes written to the terminal so far.
    long long bytes_written() const { return bytes_written_; }

    // Paces the frames by the caller's line rate, for a link whose queue the
    // program cannot see (see link_pace.hpp); without it they are paced by the
    // terminal's output queue where it can be read, and not at all elsewhere.
    // The keys come at that rate too: what is pending waits a few of its
    // byte-times for its next byte (see KeyDecoder::set_line_rate), as it does
    // on a terminal whose own speed is slow (a serial line).
    void pace_at_line_rate(long bits_per_second) {
        pace_ = LinkPace::at_line_rate(bits_per_second);
        follow_key_line_rate(bits_per_second);
    }
    // The program runs as a BBS door: the BBS software between it and the
    // caller may turn each LF into CR LF, so no move relies on a line feed
    // keeping the column.
    void run_as_door() { presenter_.set_door(); }

private:
    // How long the exit gives the output to take what is queued.
    static constexpr int DRAIN_LIMIT_MS = 3000;
    // How long an exit waits for answers still due: a round trip over a slow
    // link. A terminal that answered the first frame's questions answers the
    // last one as soon as it has drawn the last frame: in milliseconds on the
    // machine, in tens of them over a network, in a few hundred over the
    // slowest links people use (a satellite hop, a congested mobile one).
    // Half a second costs the user nothing where the answer comes (the wait
    // ends with it) and bounds what a lost one costs; one later than that
    // reaches the shell, as the reports it was to clear would have.
    static constexpr int ANSWER_WAIT_MS = 500;
    // Under a flood of keys a frame is still made at least this often: only
    // a write tells that the output has failed (a full disk, /dev/full, a
    // file size limit), where a pipe or terminal that closes is seen by the
    // wait for keys itself; and the screen shows the flood's progress.
    static constexpr int FLOOD_FRAME_MS = 250;

    // Keys arrive in the character set the terminal is drawn in.
    static InputEncoding input_encoding(const TerminalProfile& profile);
    // A BBS terminal sends the keys of its family (see KeyFamily).
    static KeyFamily key_family(const TerminalProfile& profile);
    // The descriptor the tests' seam tells the waits on; -1 (always, outside the test builds): none.
    static int idle_report_descriptor();
    void enter_raw_mode();
    // Tells the presenter whether a line feed keeps the cursor's column.
    void read_output_mode();
    void restore_mode();
    void present(Screen& screen);
    // Queues `bytes` for the terminal and writes what it takes without waiting.
    void write_out(std::string_view bytes);
    void flush_output();
    // Sleeps until every queued byte is written, the output dies, a signal ends
    // the program, or `until_ms` passes.
    void drain_output(std::int64_t until_ms);
    // One wait of at most `timeout_ms` (-1: no limit, 0: none) for keys (while
    // few are queued), signals and room in the output; then reads, writes and
    // times out pending sequences as far as it can.
    void pump(int timeout_ms);
    void handle_signals();
    bool must_end() const { return break_signal_ || input_closed_ || output_dead_; }
    KeyEvent take_key();
    void discard_waiting_keys();
    bool size_fits();
    void tell_idle(const char* what);
    // Adds the first frame's questions to the frame being made, once.
    void ask_questions();
    // Ends the frame being made with the clock's question, where the terminal
    // answers it (or has not yet been asked), the clock wants one (see
    // AnswerClock::wants_question) and an answer can be told from a key: the
    // frame leaves the cursor below row 1. Returns whether it asked.
    bool ask_clock(const Screen& screen);
    // Writes the frame being made and, where `clocked`, tells the clock its question went with it.
    void send_frame(bool clocked);
    // Tells the decoder until when what can be an answer waits for its next
    // byte: the first frame's window, or the newest clock question's bound
    // while it is unanswered (where the clock runs, answers of a terminal
    // known to answer: a lone Esc is still Esc after the usual wait).
    void follow_answer_window();
    // The terminal's answers to the question of how it repeats and whether its alternate screen switches.
    void take_answers();
    // Behind the last frame, which turned the mouse off and has been written
    // whole: asks where the cursor is and reads the terminal's input up to the
    // answer, byte by byte, dropping the mouse reports (and keys) it sent
    // before it took the mouse's end. Terminals answer in order, so no report
    // follows the answer, and the bytes after it (keys typed once the terminal
    // showed the end) are left unread for the shell. Asked only of a terminal
    // that answered the first frame's questions within their window, in the
    // foreground, with its input and output still there, where the link will
    // have carried the last frame within `drain_until_ms`; never after SIGHUP;
    // after another signal that ends the program only where the last frame
    // was taken, and carried, at once. The wait ends at the answer,
    // ANSWER_WAIT_MS after the link has carried the question, or at once with
    // the next signal that ends the program.
    void read_reports_in_flight(std::int64_t drain_until_ms);
    // What gives the cursor its style back on every way out (empty or too
    // long: the style is left as the terminal keeps it, never set).
    void set_user_cursor(std::string_view bytes);
    // Settles the decoder's pending sequence if its time is up and no byte waits to be read.
    void settle_if_quiet();
    // The keys come over a line of `bits_per_second` (0: unknown): the slowest
    // told sets the decoder's waits.
    void follow_key_line_rate(long bits_per_second);
    // Follows which screen `frame` leaves showing, from the presenter's
    // `switches` among its bytes (at their offsets in `frame`), and pushes and
    // pops the keyboard protocol's level in it (see keyboard.cpp).
    void follow_screens(std::string& frame, const std::vector<ScreenSwitch>& switches);
    // Takes the suspend key out of the codes just decoded and stops the program for it.
    void suspend_on_sequence();

    // Which of descriptors 0-2 were closed at the start (bit n for n); opened
    // on /dev/null before anything else can take them.
    unsigned closed_at_start_;
    int input_fd_;
    int output_fd_;
    int write_fd_;  // output_fd_, or a non-blocking description of the same file
    bool raw_ = false;
    bool input_closed_ = false;  // end of input or hang-up
    bool output_dead_ = false;   // the terminal refuses output
    int output_errno_ = 0;       // why a write failed where it did not close (ENOSPC, EFBIG ...); 0 else
    bool break_signal_ = false;
    bool break_given_ = false;  // Ctrl-Break was reported to the program
    bool notice_shown_ = false;
    // The window was too small at the last frame: no frame has shown the screen since.
    bool window_too_small_ = false;
    int idle_fd_ = -1;
    long long bytes_written_ = 0;
    long long bytes_read_ = 0;         // from the terminal so far, for the idle report
    bool cursor_style_shown_ = false;  // the PC's underline cursor is set
    bool mouse_shown_ = false;         // the terminal was told to report the mouse
    bool question_asked_ = false;
    bool whole_question_ = false;   // the first frame asked how the terminal repeats and switches screens
    int cursor_answers_due_ = 0;    // the question is answered when the last cursor report came
    bool answers_came_ = false;     // all of the first frame's answers came, within their window
    bool last_answer_due_ = false;  // the exit asked where the cursor is and its answer has not come
    // Until when the answers are waited for, their window: a round trip after the link has carried the question
    // (none before it is asked or once answered). Only what comes within it counts as an answer.
    std::int64_t answers_due_until_ms_ = std::numeric_limits<std::int64_t>::min();
    std::vector<CursorReport> cursor_answers_;
    std::vector<ModeReport> mode_answers_;
    bool keyboard_answered_ = false;          // the keyboard protocol's flags came among the answers
    std::optional<int> cursor_style_answer_;  // the style the terminal said its cursor has, -1: it did not know
    bool keyboard_protocol_ = false;          // its level is to be pushed on each screen that shows
    bool alternate_shown_ = false;            // the frames written leave the alternate screen showing
    int suspend_code_ = -1;                   // the suspend key's code, where the driver stops the program on it
    bool keyboard_on_normal_ = false;         // the level is pushed on the normal screen
    bool keyboard_on_alternate_ = false;
    std::string followed_frame_;  // follow_screens' copy, reused from frame to frame
    std::vector<int> keyboard_reports_;
    std::vector<int> cursor_style_reports_;
    // The reports of one read, reused from read to read.
    std::vector<CursorReport> cursor_reports_;
    std::vector<ModeReport> mode_reports_;
    TerminalDescription description_;
    std::string last_report_;
    long long last_report_bytes_ = -1;
    long long last_report_read_ = -1;
    bool report_due_ = true;  // a key was taken or a signal handled since the last report
    Presenter presenter_;
    LinkPace pace_;
    AnswerClock clock_;
    std::size_t clock_bytes_ = 0;           // handed to the link since the clock's last question
    std::int64_t clock_bytes_from_ms_ = 0;  // when the first of them was
    bool frame_owed_ = false;               // the link has not yet taken all of the model's last state
    bool pacing_off_ = false;               // the last frame, drawn whole at once
    KeyDecoder decoder_;
    long key_line_rate_ = 0;            // bits per second the keys come at; 0: unknown
    std::int64_t last_present_ms_ = 0;  // when a frame was last tried for
    // The keys typed and not yet taken: keys_[next_key_] onwards.
    std::vector<KeyEvent> keys_;
    std::size_t next_key_ = 0;
    std::size_t breaks_queued_ = 0;
    std::int64_t next_input_check_ms_ = 0;
    std::vector<KeyEvent> decoded_;
    std::string frame_;
    // Bytes for the terminal not yet written: pending_[pending_offset_] onwards.
    std::string pending_;
    std::size_t pending_offset_ = 0;
};

}  // namespace console
