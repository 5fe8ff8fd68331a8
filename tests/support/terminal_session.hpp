// Runs a program in a pseudo-terminal the way a user would, for end-to-end
// tests: send keys, wait until the program waits for its next key, read back
// what an 80x25 terminal shows (through EmulatedTerminal), the cursor, the
// terminal's mode and the exit status.
//
// Synchronisation: the console tells "idle N" on the file descriptor named by
// CONSOLE_IDLE_FD each time it blocks for a key, and "exit N" when it ends, N
// being the bytes written to the terminal so far. The session waits for that
// line and then for exactly N bytes of output, so no sleeps are needed.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/emulated_terminal.hpp"

namespace testing_support {

// Keys as an xterm sends them.
namespace keys {
inline constexpr const char* UP = "\x1b[A";
inline constexpr const char* DOWN = "\x1b[B";
inline constexpr const char* RIGHT = "\x1b[C";
inline constexpr const char* LEFT = "\x1b[D";
inline constexpr const char* HOME = "\x1b[H";
inline constexpr const char* END = "\x1b[F";
inline constexpr const char* PAGE_UP = "\x1b[5~";
inline constexpr const char* PAGE_DOWN = "\x1b[6~";
inline constexpr const char* ENTER = "\r";
inline constexpr const char* ESCAPE = "\x1b";
inline constexpr const char* CTRL_C = "\x03";
inline constexpr const char* ALT_RIGHT_BRACKET = "\x1b]";  // 0, 27 on a PC keyboard
}  // namespace keys

struct SessionOptions {
    std::vector<std::string> command;                  // program and arguments
    std::map<std::string, std::string> environment;    // added to a small clean environment
    int columns = 80;
    int rows = 25;
    std::string working_directory;                     // empty: the current one
    bool input_closed = false;                         // standard input at its end from the start
    std::string error_file;                            // standard error to this file; empty: the terminal
    long long file_size_limit = -1;                    // RLIMIT_FSIZE in bytes; -1: inherited
};

class TerminalSession {
public:
    explicit TerminalSession(const SessionOptions& options);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Sends bytes as typed keys.
    void send(std::string_view bytes);
    // Sends one key and waits until the program waits for the next one.
    void press(std::string_view key);
    // Waits until the program blocks for a key with everything it drew received.
    // Fails the test (and returns false) if that does not happen within ten seconds.
    bool wait_idle();
    // Waits for the program to end; returns its exit status, or -1 if it was
    // killed by a signal (recorded in `terminating_signal`).
    int wait_exit();
    // Bytes the program has written to the terminal so far (as it reported them).
    long long bytes_reported() const { return bytes_reported_; }

    void resize(int columns, int rows);
    void signal(int signal_number);
    // Closes the terminal as a hang-up would.
    void hang_up();
    // Waits until the program is stopped (after SIGTSTP); false on timeout.
    bool wait_stopped();

    // Reads what the program writes until `condition` holds for the screen,
    // for programs whose idle reports cannot reach the session (over ssh,
    // which closes the report descriptor). Fails the test (and returns false),
    // naming `what`, if that does not happen within ten seconds or the output ends.
    bool wait_for_screen(const std::function<bool(const EmulatedTerminal&)>& condition, std::string_view what);

    const EmulatedTerminal& screen() const { return screen_; }
    // Every byte the program wrote to the terminal.
    const std::string& output() const { return output_; }
    // The terminal's mode now compared with before the program started:
    // empty if restored, else which flags differ.
    std::string mode_difference() const;
    pid_t pid() const { return pid_; }
    int terminating_signal = 0;

private:
    bool read_report(std::string& what, long long& count);
    bool receive_output_until(long long count);
    void take_output(const char* bytes, std::size_t count);

    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    int report_read_ = -1;
    std::string report_buffer_;
    long long bytes_received_ = 0;
    long long bytes_reported_ = 0;
    struct termios original_mode_ {};
    EmulatedTerminal screen_;
    std::string output_;
    bool exited_ = false;
    int exit_status_ = -1;
};

// Path of a program built beside the tests (set by the build).
std::string built_program(const std::string& name);

}  // namespace testing_support
