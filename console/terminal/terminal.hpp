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
// It is composed of values of its own, each with its contract and tests: the
// keys waiting (KeyQueue), the bytes queued for the terminal and the screens
// they show (OutputQueue), what was asked of the terminal and its answers
// (TerminalQuestions), and when the next frame may go (Pacing); the Terminal
// itself holds the descriptors, the signals, the modes and the loop.
//
// Only one Terminal may exist at a time: it owns the process's signal handlers.
#pragma once

#include <cstdint>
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
#include "console/terminal/key_queue.hpp"
#include "console/terminal/link_pace.hpp"
#include "console/terminal/output_queue.hpp"
#include "console/terminal/pacing.hpp"
#include "console/terminal/terminal_questions.hpp"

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
    long long bytes_written() const { return output_.bytes_written(); }

    // Paces the frames by the caller's line rate, for a link whose queue the
    // program cannot see (see link_pace.hpp); without it they are paced by the
    // terminal's output queue where it can be read, and not at all elsewhere.
    // The keys come at that rate too: what is pending waits a few of its
    // byte-times for its next byte (see KeyDecoder::set_line_rate), as it does
    // on a terminal whose own speed is slow (a serial line).
    void pace_at_line_rate(long bits_per_second) {
        pacing_.set_link(LinkPace::at_line_rate(bits_per_second));
        follow_key_line_rate(bits_per_second);
    }
    // The program runs as a BBS door: the BBS software between it and the
    // caller may turn each LF into CR LF, so no move relies on a line feed
    // keeping the column.
    void run_as_door() { presenter_.set_door(); }

private:
    // How long the exit gives the output to take what is queued.
    static constexpr int DRAIN_LIMIT_MS = 3000;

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
    bool must_end() const { return break_signal_ || input_closed_ || output_.dead(); }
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
    // known to answer: a lone Esc is still Esc after the usual wait; see Pacing::answer_windows).
    void follow_answer_window();
    // Takes the terminal's answers the decoder read: the first frame's (what
    // they said is set where they all came in their window), the clock's and the exit's.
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
    // was taken, and carried, at once. The wait ends at the answer, a round
    // trip (TerminalQuestions::ANSWER_WAIT_MS) after the link has carried the
    // question, or at once with the next signal that ends the program.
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
    // pops the keyboard protocol's level in it (see OutputQueue), as the signal handlers will.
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
    bool break_signal_ = false;
    bool break_given_ = false;  // Ctrl-Break was reported to the program
    bool notice_shown_ = false;
    int idle_fd_ = -1;
    long long bytes_read_ = 0;         // from the terminal so far, for the idle report
    bool cursor_style_shown_ = false;  // the PC's underline cursor is set
    bool mouse_shown_ = false;         // the terminal was told to report the mouse
    int suspend_code_ = -1;            // the suspend key's code, where the driver stops the program on it
    TerminalDescription description_;
    std::string last_report_;
    long long last_report_bytes_ = -1;
    long long last_report_read_ = -1;
    bool report_due_ = true;  // a key was taken or a signal handled since the last report
    Presenter presenter_;
    KeyDecoder decoder_;
    long key_line_rate_ = 0;         // bits per second the keys come at; 0: unknown
    std::vector<KeyEvent> decoded_;  // the keys of one read, reused from read to read
    AnswerReports answers_read_;     // the answers of one read, reused from read to read
    std::string frame_;              // the frame being made

    // The parts the edge is made of, each a value of its own (see its header).
    // The keys typed and not yet taken; behind the notice while the window
    // was too small at the last frame (no frame has shown the screen since).
    KeyQueue keys_;
    // The bytes for the terminal not yet written, and the screens they leave showing.
    OutputQueue output_;
    // What was asked of the terminal, which answers are due, and what they said.
    TerminalQuestions questions_;
    // When the next frame may go, and how large it may be.
    Pacing pacing_;
};

}  // namespace console
