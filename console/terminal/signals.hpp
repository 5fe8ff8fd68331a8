// The terminal edge's signal handling: the state the handlers share with the
// program, the handlers that restore the terminal and end, stop or continue
// the program, and the wake pipe through which a handler wakes the program's
// wait. The handlers touch only this state, with async-signal-safe calls.
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <string>

namespace console::terminal_edge {

// A flag that the program sets and its signal handlers read: a lock-free
// atomic, so that a handler that interrupts the program between two of its
// steps reads a whole value, and everything written before it was set.
using HandlerFlag = std::atomic<bool>;
static_assert(HandlerFlag::is_always_lock_free, "a signal handler may read only lock-free atomics");
// A count that handlers add to: one handler interrupting another loses no step.
using HandlerCount = std::atomic<int>;
static_assert(HandlerCount::is_always_lock_free, "a signal handler may touch only lock-free atomics");
// A time in milliseconds that the program sets and its handlers read.
using HandlerTime = std::atomic<long long>;
static_assert(HandlerTime::is_always_lock_free, "a signal handler may read only lock-free atomics");

// What the signal handlers need, touched only with async-signal-safe calls.
// The descriptors and the saved modes are set before the handlers are
// installed (or before `raw`, which guards the modes, is set) and never while
// a handler may read them; everything that changes while the program runs is
// a lock-free atomic or a volatile sig_atomic_t.
struct SignalState {
    int input_fd = -1;
    int write_fd = -1;      // never blocks
    int output_flags = -1;  // >= 0: the output's file status flags to put back
    int wake_pipe[2] = {-1, -1};
    HandlerFlag raw{false};
    struct termios saved {};
    struct termios raw_mode {};
    HandlerFlag cursor_style{false};  // the cursor's shape was set and is given back on the way out
    // What gives the cursor its style back: DECSCUSR with the style the
    // terminal said it had, or terminfo's Se. Written only while cursor_style
    // is false.
    char user_cursor[24] = {};
    volatile sig_atomic_t user_cursor_length = 0;
    HandlerFlag alternate_screen{false};  // frames may be on the alternate screen: the way out leaves it
    HandlerFlag mouse{false};             // the mouse may be reported: the way out stops it
    HandlerFlag scroll_region{false};     // a frame may have set a scroll region: the way out resets it
    // The keyboard protocol's level is pushed on the normal screen, and on the
    // alternate screen while it shows: the way out pops each.
    volatile sig_atomic_t keyboard_on_normal = 0;
    volatile sig_atomic_t keyboard_on_alternate = 0;
    volatile sig_atomic_t stop_restored = 0;  // our stop handler restored the terminal before the stop
    // The stop handler gave the terminal back and no continue has taken it
    // since: a second stop before the continue has nothing to give back.
    volatile sig_atomic_t given_back = 0;
    volatile sig_atomic_t ending = 0;
    // How many signals that end the program came (the exit's wait for the
    // terminal's last answer ends at the next one), and whether SIGHUP, which
    // says the terminal has gone, was among them.
    HandlerCount endings{0};
    volatile sig_atomic_t hung_up = 0;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
    // Continued while another process group has the terminal (a job put in the
    // background): nothing touches the terminal until a continue in the foreground.
    volatile sig_atomic_t background = 0;
    volatile sig_atomic_t handler_bytes = 0;  // written by the handlers, for the idle report
    // Cursor reports asked and not yet answered, and when the last is due
    // at the latest. A stop while one is due holds the terminal's input
    // until then (see on_stop): an answer that came
    // after the terminal was given back would be echoed to the shell and
    // left for it to read. What the stop read is held for the program, in
    // order, and taken by take_held_input once it runs again.
    volatile sig_atomic_t answers_due = 0;
    HandlerTime answers_due_until_ms{0};  // the monotonic clock's milliseconds
    char held_input[512] = {};
    volatile sig_atomic_t held_length = 0;
    // The rows of the 80x25 area the terminal shows (24 on a terminal of 24
    // rows), which the way out leaves the cursor below.
    volatile sig_atomic_t area_rows = 25;
};
extern SignalState signal_state;

// Installs the handlers: SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program
// as Ctrl-Break does; crashes and every other signal that ends a process
// (unless it was ignored) end it as that signal, after the terminal is
// restored; SIGWINCH redraws, SIGTSTP stops with the terminal restored
// (unless a continue comes first: once the last signal is a continue, the
// program runs), SIGCONT takes it again; SIGPIPE is ignored.
// `uninstall_signal_handlers` puts the defaults back.
void install_signal_handlers();
void uninstall_signal_handlers();

// Appends to `out` what a stop read from the terminal while answers were
// due, in the order it came, and forgets it.
void take_held_input(std::string& out);

// Empties the wake pipe once its byte has woken a wait.
void empty_wake_pipe();
// Whether this process's group has the terminal (see signals.cpp).
bool owns_terminal();
// Continued: takes the terminal again in the foreground, or marks the program
// as in the background (see signals.cpp).
void take_terminal_again();

}  // namespace console::terminal_edge
