#include "console/terminal/signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "console/terminal/control_sequences.hpp"

namespace console::terminal_edge {

SignalState signal_state;

namespace {

constexpr std::array<int, 4> ENDING_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array<int, 5> CRASH_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The other signals whose default action ends the process (the real-time
// signals too, added where they are installed: their numbers are not constants).
constexpr int OTHER_FATAL_SIGNALS[] = {
    SIGUSR1,   SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

}  // namespace

// Empties the wake pipe once its byte has woken a wait.
void empty_wake_pipe() {
    char buffer[64];
    while (read(signal_state.wake_pipe[0], buffer, sizeof buffer) > 0) {}
}

void wake() {
    char byte = 0;
    if (signal_state.wake_pipe[1] >= 0) (void)!write(signal_state.wake_pipe[1], &byte, 1);
}

void on_ending_signal(int signal_number) {
    int saved_errno = errno;
    signal_state.ending = 1;
    signal_state.endings.fetch_add(1);
    if (signal_number == SIGHUP) signal_state.hung_up = 1;
    wake();
    errno = saved_errno;
}

void on_resize(int) {
    int saved_errno = errno;
    signal_state.resized = 1;
    wake();
    errno = saved_errno;
}

// One try, counted for the idle report; a stalled output takes what it can.
void write_from_handler(const char* bytes, std::size_t count) {
    ssize_t written = write(signal_state.write_fd, bytes, count);
    if (written > 0) signal_state.handler_bytes = signal_state.handler_bytes + static_cast<sig_atomic_t>(written);
}

// Whether this process's group has the terminal: reading it, writing to it or
// setting its mode from another group would stop the program with SIGTTIN or
// SIGTTOU. An input that is no controlling terminal has no foreground group.
bool owns_terminal() {
    pid_t foreground = tcgetpgrp(signal_state.input_fd);
    return foreground < 0 || foreground == getpgrp();
}

// Never waits: the output may be stalled, and the signal must act now. A
// terminal that another process group has (the shell, after a stop) is not ours to restore.
void restore_from_handler() {
    if (!signal_state.raw || !owns_terminal()) return;
    if (signal_state.keyboard_on_alternate) write_from_handler(KEYBOARD_POP, sizeof KEYBOARD_POP - 1);
    // Before the switch, on the screen where it was set: the shell gets the whole screen to scroll.
    if (signal_state.scroll_region) write_from_handler(control::WHOLE_REGION.data(), control::WHOLE_REGION.size());
    if (signal_state.alternate_screen)
        write_from_handler(control::LEAVE_ALTERNATE.data(), control::LEAVE_ALTERNATE.size());
    if (signal_state.keyboard_on_normal) write_from_handler(KEYBOARD_POP, sizeof KEYBOARD_POP - 1);
    write_from_handler(control::RESET_RENDITION.data(), control::RESET_RENDITION.size());
    if (signal_state.mouse) write_from_handler(MOUSE_OFF, sizeof MOUSE_OFF - 1);
    if (signal_state.cursor_style)
        write_from_handler(signal_state.user_cursor, static_cast<std::size_t>(signal_state.user_cursor_length));
    const std::string_view below = below_the_area(signal_state.area_rows);
    write_from_handler(below.data(), below.size());
    // The last things a handler can do for the terminal: a failure has no one to tell and nothing after to try.
    (void)tcsetattr(signal_state.input_fd, TCSANOW, &signal_state.saved);
    if (signal_state.output_flags >= 0) (void)fcntl(signal_state.write_fd, F_SETFL, signal_state.output_flags);
}

void take_held_input(std::string& out) {
    // The stop handler appends while it runs: held back meanwhile.
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTSTP);
    (void)sigprocmask(SIG_BLOCK, &stops, &before);
    out.append(signal_state.held_input, static_cast<std::size_t>(signal_state.held_length));
    signal_state.held_length = 0;
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Continued: in the foreground the terminal is taken again at once (and the
// program redraws); in the background (`bg`, or the shell's kill of a stopped
// job, which continues it) the terminal is left to the shell, and the program
// waits, a signal still ending it, until a continue in the foreground.
void take_terminal_again() {
    signal_state.continued = 1;
    if (!owns_terminal()) {
        signal_state.background = 1;
        wake();
        return;
    }
    signal_state.background = 0;
    signal_state.given_back = 0;
    // A handler has no one to tell of a failure and nothing else to try; the redraw still comes.
    if (signal_state.output_flags >= 0)
        (void)fcntl(signal_state.write_fd, F_SETFL, signal_state.output_flags | O_NONBLOCK);
    if (signal_state.raw) (void)tcsetattr(signal_state.input_fd, TCSANOW, &signal_state.raw_mode);
    wake();
}

namespace {

// How long a stop waits for a continue close behind it before it stops.
constexpr int STOP_WAIT_MS = 50;
// A stop is under way: on_stop runs.
volatile sig_atomic_t stopping = 0;
// A continue came since the stop on its way in or under way.
volatile sig_atomic_t continued_while_stopping = 0;

}  // namespace

// Whether cursor reports are due; while they are, the terminal's input is
// read until as many reports as are due have come, their due time passes
// (never more than ANSWER_HOLD_MS), a continue comes or the buffer is full,
// before the terminal goes back to the mode the shell had: in that mode the
// driver would echo a late answer onto the shell's screen and leave it for
// the shell to read. Keys typed meanwhile are held with the answers, in
// order, for the program once it runs again.
bool hold_due_answers() {
    if (signal_state.answers_due <= 0 || !signal_state.raw || !owns_terminal()) return false;
    constexpr long long ANSWER_HOLD_MS = 1500;  // the longest an answer is waited for
    struct timespec now {};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    const long long deadline = std::min(now.tv_sec * 1000LL + now.tv_nsec / 1'000'000 + ANSWER_HOLD_MS,
                                        signal_state.answers_due_until_ms.load());
    int answers = 0;
    bool in_sequence = false;  // after ESC [, before its final byte
    bool after_escape = false;
    constexpr int CAPACITY = static_cast<int>(sizeof signal_state.held_input);
    while (answers < signal_state.answers_due && signal_state.held_length < CAPACITY && !continued_while_stopping &&
           clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
        long long left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1'000'000);
        if (left <= 0) break;
        struct pollfd input = {signal_state.input_fd, POLLIN, 0};
        int ready = poll(&input, 1, static_cast<int>(left));
        if (ready < 0) continue;                             // a signal: the time and the continue again
        if (ready == 0 || !(input.revents & POLLIN)) break;  // the due time passed, or the terminal is gone
        char* room = signal_state.held_input + signal_state.held_length;
        ssize_t count =
            read(signal_state.input_fd, room, static_cast<std::size_t>(CAPACITY - signal_state.held_length));
        if (count <= 0) break;
        for (ssize_t index = 0; index < count; ++index) {
            unsigned char byte = static_cast<unsigned char>(room[index]);
            if (in_sequence && byte >= 0x40 && byte <= 0x7E) {
                in_sequence = false;
                if (byte == 'R') ++answers;
            }
            if (after_escape && byte == '[') in_sequence = true;
            after_escape = byte == 0x1B;
        }
        signal_state.held_length = signal_state.held_length + static_cast<sig_atomic_t>(count);
    }
    return true;
}

// Stops with the terminal given back, unless a continue comes first: the
// last word was then to run, and a stop after it would last for ever. A
// continue on its way in, while the terminal is given back or while stopped
// is noted (see on_continue), and the stop is raised only where none came.
// What no handler can close is the moment between the last look at that note
// (the last return to the program before it) and the raising of the stop
// signal: a continue sent within it is dropped by the kernel as the stop
// signal comes, as for any program that stops itself. SIGTSTP is held back
// while on_continue runs (see install_signal_handlers).
void on_stop(int) {
    int saved_errno = errno;
    stopping = 1;
    // Set first: a continue that breaks in before the restore is over still
    // has the program set its screens and levels again.
    signal_state.stop_restored = 1;
    // A continue that came while answers were held keeps the terminal with
    // the program: given back now, an answer still on its way would be
    // echoed in the moment before the program takes the terminal again.
    if (!signal_state.given_back && !(hold_due_answers() && continued_while_stopping)) {
        restore_from_handler();
        signal_state.given_back = 1;
    }
    // A continue sent close behind the stop (a script's `kill -TSTP; kill
    // -CONT`, or a storm of them) is waited for a moment, so that the stop
    // signal is not raised just as it comes: the gap left above then needs a
    // continue that comes exactly as the wait ends. The wait ends early when
    // any handler runs; a continue ends it.
    struct timespec now {};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    long long deadline = now.tv_sec * 1000LL + now.tv_nsec / 1'000'000 + STOP_WAIT_MS;
    while (!continued_while_stopping && clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
        long long left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1'000'000);
        if (left <= 0) break;
        (void)poll(nullptr, 0, static_cast<int>(left));  // a sleep: it answers only how it ended
    }
    // Asked before the look, so that the call's return, where a continue
    // sent meanwhile is taken, comes before it too.
    pid_t self = getpid();
    // SIGSTOP rather than SIGTSTP again: the kernel drops a default SIGTSTP
    // in a process group without a job-control shell, and the user who sent
    // this one asked for a stop. It fails only for a process that does not exist.
    if (!continued_while_stopping) (void)kill(self, SIGSTOP);
    // A continue from here on is taken once this handler has returned, as any
    // other: the note is not left for the next stop. Blocking a signal that
    // exists cannot fail.
    sigset_t continuing;
    sigemptyset(&continuing);
    sigaddset(&continuing, SIGCONT);
    (void)sigprocmask(SIG_BLOCK, &continuing, nullptr);
    stopping = 0;
    continued_while_stopping = 0;
    take_terminal_again();
    errno = saved_errno;
}

// `context` is what the continue interrupted: there SIGTSTP is held back only
// within on_stop, or on its way in (the kernel may have set up its frame and
// this one on top of it, running this one first).
void on_continue(int, siginfo_t*, void* context) {
    const ucontext_t* interrupted = static_cast<const ucontext_t*>(context);
    if (stopping || (interrupted != nullptr && sigismember(&interrupted->uc_sigmask, SIGTSTP) == 1)) {
        // on_stop takes the terminal again once it is over.
        continued_while_stopping = 1;
        return;
    }
    // Continued after a stop that our own handler did not see (SIGSTOP).
    int saved_errno = errno;
    take_terminal_again();
    errno = saved_errno;
}

// The terminal restored, the signal ends the process as it would have.
void on_fatal_signal(int signal_number) {
    restore_from_handler();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void install(int signal_number, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    // Fails only for a number that is no signal, or SIGKILL and SIGSTOP: none is installed here.
    (void)sigaction(signal_number, &action, nullptr);
}

template <typename Visit>
void for_each_other_fatal_signal(Visit visit) {
    for (int signal_number : OTHER_FATAL_SIGNALS) visit(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) visit(signal_number);
}

// The other fatal signals that were ignored when the Terminal was made (by the
// program or whoever started it) stay ignored.
void install_fatal_unless_ignored(int signal_number) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    install(signal_number, on_fatal_signal, static_cast<int>(SA_RESETHAND));
}

void uninstall_fatal(int signal_number) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == on_fatal_signal)
        signal(signal_number, SIG_DFL);
}

void install_signal_handlers() {
    for (int signal_number : ENDING_SIGNALS) install(signal_number, on_ending_signal);
    for (int signal_number : CRASH_SIGNALS) install(signal_number, on_fatal_signal, static_cast<int>(SA_RESETHAND));
    for_each_other_fatal_signal(install_fatal_unless_ignored);
    install(SIGWINCH, on_resize);
    install(SIGTSTP, on_stop);
    // SIGTSTP is held back while the continue is taken, so that a stop does
    // not meet the terminal half taken.
    struct sigaction continuing {};
    continuing.sa_sigaction = on_continue;
    continuing.sa_flags = SA_SIGINFO;
    sigemptyset(&continuing.sa_mask);
    sigaddset(&continuing.sa_mask, SIGTSTP);
    (void)sigaction(SIGCONT, &continuing, nullptr);  // SIGCONT can always be caught
    signal(SIGPIPE, SIG_IGN);
}

void uninstall_signal_handlers() {
    for (int signal_number : ENDING_SIGNALS) signal(signal_number, SIG_DFL);
    for (int signal_number : CRASH_SIGNALS) signal(signal_number, SIG_DFL);
    for_each_other_fatal_signal(uninstall_fatal);
    signal(SIGWINCH, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
    signal(SIGCONT, SIG_DFL);
}

}  // namespace console::terminal_edge
