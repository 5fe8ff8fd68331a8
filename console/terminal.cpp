#include "console/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <curses.h>
#include <term.h>

#include "console/cp437.hpp"

namespace console {

namespace {

// TERM names of BBS terminal programs and DOS-style ANSI: they take raw CP437.
constexpr std::array<std::string_view, 8> BBS_TERMINALS = {
    "ansi", "ansi-bbs", "pcansi", "syncterm", "ansi.sys", "ansisys", "scoansi", "netrunner",
};

constexpr std::array<int, 4> ENDING_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array<int, 5> CRASH_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The other signals whose default action ends the process (the real-time
// signals too, added where they are installed: their numbers are not constants).
constexpr int OTHER_FATAL_SIGNALS[] = {
    SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Keys are read from the terminal only while fewer than this many wait.
constexpr std::size_t KEY_QUEUE_LOW = 256;
constexpr std::size_t READ_CHUNK = 4096;

// A flag that the program sets and its signal handlers read: a lock-free
// atomic, so that a handler that interrupts the program between two of its
// steps reads a whole value, and everything written before it was set.
using HandlerFlag = std::atomic<bool>;
static_assert(HandlerFlag::is_always_lock_free, "a signal handler may read only lock-free atomics");

// What the signal handlers need, touched only with async-signal-safe calls.
// The descriptors and the saved modes are set before the handlers are
// installed (or before `raw`, which guards the modes, is set) and never while
// a handler may read them; everything that changes while the program runs is
// a lock-free atomic or a volatile sig_atomic_t.
struct SignalState {
    int input_fd = -1;
    int write_fd = -1;          // never blocks
    int output_flags = -1;      // >= 0: the output's file status flags to put back
    int wake_pipe[2] = {-1, -1};
    HandlerFlag raw{false};
    struct termios saved {};
    struct termios raw_mode {};
    HandlerFlag cursor_style{false};      // the cursor's shape was set and is given back on the way out
    HandlerFlag alternate_screen{false};  // frames may be on the alternate screen: the way out leaves it
    HandlerFlag mouse{false};             // the mouse may be reported: the way out stops it
    // The keyboard protocol's level is pushed on the normal screen, and on the
    // alternate screen while it shows: the way out pops each.
    volatile sig_atomic_t keyboard_on_normal = 0;
    volatile sig_atomic_t keyboard_on_alternate = 0;
    volatile sig_atomic_t stop_restored = 0;  // our stop handler restored the terminal before the stop
    volatile sig_atomic_t ending = 0;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
    // Continued while another process group has the terminal (a job put in the
    // background): nothing touches the terminal until a continue in the foreground.
    volatile sig_atomic_t background = 0;
    volatile sig_atomic_t handler_bytes = 0;  // written by the handlers, for the idle report
};
SignalState signal_state;

constexpr char RESET_SEQUENCE[] = "\x1b[0m";
// DECSCUSR: the PC's blinking underline cursor, and the terminal's own (the user's) style again.
constexpr char UNDERLINE_CURSOR[] = "\x1b[3 q";
constexpr char USER_CURSOR[] = "\x1b[0 q";
// Presses, releases and the wheel reported (1000), in the SGR form (1006), and no longer.
constexpr char MOUSE_ON[] = "\x1b[?1000h\x1b[?1006h";
constexpr char MOUSE_OFF[] = "\x1b[?1006l\x1b[?1000l";
// The keyboard protocol of kitty, foot, WezTerm and others: its first level
// (escape codes disambiguated, so that Esc comes as a sequence of its own)
// pushed onto the flags of the screen that shows, and popped again.
constexpr char KEYBOARD_PUSH[] = "\x1b[>1u";
constexpr char KEYBOARD_POP[] = "\x1b[<u";
constexpr std::string_view ENTER_ALTERNATE_SCREEN = "\x1b[?1049h";
// The question the first frame asks. Whether the keyboard protocol is
// there: a terminal that has it answers CSI ? flags u, others nothing.
// Whether the alternate screen switches:
// its mode is asked after entering it and after leaving it (a terminal that
// has it answers 1, set, and 2, reset; others 0 or nothing). How the terminal
// repeats: an "x" and a REP, a cursor report, a █ and a REP, a cursor report,
// at row 2 (a report from row 1 could be a modified F3); a terminal that
// repeats both answers columns 3 and 5, tmux 3.3a (which repeats only
// single-byte characters) 3 and 4, one without REP 2 and 3. Terminals answer
// in order, so the last cursor report ends the answers. The first frame,
// which follows at once, clears the whole screen.
constexpr char QUESTION[] =
    "\x1b[?u\x1b[?1049h\x1b[?1049$p\x1b[?1049l\x1b[?1049$p"
    "\x1b[2Hx\x1b[b\x1b[6n\xe2\x96\x88\x1b[b\x1b[6n";
constexpr int CURSOR_ANSWERS = 2;
constexpr std::size_t MODE_ANSWERS = 2;
constexpr int ALTERNATE_SCREEN_MODE = 1049;
// How long the exit gives the output to take what is queued.
constexpr int DRAIN_LIMIT_MS = 3000;
// How long an exit waits for answers still due: a round trip over a slow link.
constexpr int ANSWER_WAIT_MS = 500;
constexpr char LEAVE_ALTERNATE_SCREEN[] = "\x1b[?1049l";

// Below the 80x25 area: to its last row, then a line feed, which on a
// terminal of 25 rows scrolls the art up by one as the PC's shell did.
constexpr char BELOW_THE_AREA[] = "\x1b[25H\n";

// Empties the wake pipe once its byte has woken a wait.
void empty_wake_pipe() {
    char buffer[64];
    while (read(signal_state.wake_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

void wake() {
    char byte = 0;
    if (signal_state.wake_pipe[1] >= 0) (void)!write(signal_state.wake_pipe[1], &byte, 1);
}

void on_ending_signal(int) {
    int saved_errno = errno;
    signal_state.ending = 1;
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
    if (signal_state.alternate_screen) write_from_handler(LEAVE_ALTERNATE_SCREEN, sizeof LEAVE_ALTERNATE_SCREEN - 1);
    if (signal_state.keyboard_on_normal) write_from_handler(KEYBOARD_POP, sizeof KEYBOARD_POP - 1);
    write_from_handler(RESET_SEQUENCE, sizeof RESET_SEQUENCE - 1);
    if (signal_state.mouse) write_from_handler(MOUSE_OFF, sizeof MOUSE_OFF - 1);
    if (signal_state.cursor_style) write_from_handler(USER_CURSOR, sizeof USER_CURSOR - 1);
    write_from_handler(BELOW_THE_AREA, sizeof BELOW_THE_AREA - 1);
    tcsetattr(signal_state.input_fd, TCSANOW, &signal_state.saved);
    if (signal_state.output_flags >= 0) fcntl(signal_state.write_fd, F_SETFL, signal_state.output_flags);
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
    if (signal_state.output_flags >= 0) fcntl(signal_state.write_fd, F_SETFL, signal_state.output_flags | O_NONBLOCK);
    if (signal_state.raw) tcsetattr(signal_state.input_fd, TCSANOW, &signal_state.raw_mode);
    wake();
}

void on_stop(int) {
    int saved_errno = errno;
    restore_from_handler();
    signal_state.stop_restored = 1;
    // SIGSTOP rather than SIGTSTP again: the kernel drops a default SIGTSTP in
    // a process group without a job-control shell, and the user who sent this
    // one asked for a stop.
    raise(SIGSTOP);
    // Continued: take the terminal again and redraw everything.
    take_terminal_again();
    errno = saved_errno;
}

void on_continue(int) {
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
    sigaction(signal_number, &action, nullptr);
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

// Opens /dev/null on each of descriptors 0-2 that is closed, so that no pipe
// or file of the program takes its number; returns which were closed.
unsigned open_closed_standard_descriptors() {
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened >= 0) close(opened);
            continue;
        }
        closed |= 1u << fd;
    }
    return closed;
}

// A description of the output of its own, opened non-blocking, so that no
// write can hold the program; where the file cannot be opened again (a
// socket), the shared description is made non-blocking and its flags are put
// back on every way out. Regular files and disks take writes at once as they are.
int open_non_blocking_output(int output_fd) {
    struct stat status {};
    if (fstat(output_fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return output_fd;
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", output_fd);
        int reopened = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (reopened >= 0) return reopened;
    }
    int flags = fcntl(output_fd, F_GETFL);
    if (flags >= 0 && fcntl(output_fd, F_SETFL, flags | O_NONBLOCK) == 0) signal_state.output_flags = flags;
    return output_fd;
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Keys arrive in the character set the terminal is drawn in.
InputEncoding input_encoding(const TerminalProfile& profile) {
    return profile.charset == TerminalProfile::Charset::cp437 ? InputEncoding::cp437 : InputEncoding::utf8;
}

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& character : result)
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    return result;
}

bool row_is_blank(const Screen& screen, int row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column)
        if (!shows_no_glyph(screen.at(column, row).character)) return false;
    return true;
}

}  // namespace

bool is_bbs_terminal(std::string_view term) {
    std::string name = lower(term);
    for (std::string_view bbs : BBS_TERMINALS) {
        if (name == bbs) return true;
        // Variants such as ansi-m, pcansi-25, syncterm-256color.
        if (name.size() > bbs.size() && name.compare(0, bbs.size(), bbs) == 0 && name[bbs.size()] == '-') return true;
    }
    return false;
}

bool reports_sgr_mouse(const TerminalDescription& description) {
    if (names_code_page_437(description.codeset)) return false;
    std::string term = lower(description.term);
    if (term == "syncterm" || term.starts_with("syncterm-")) return true;  // it documents both modes
    if (is_bbs_terminal(term) || term == "linux" || term.starts_with("linux-")) return false;
    return description.terminfo_mouse;
}

TerminalProfile choose_profile(const TerminalDescription& description) {
    TerminalProfile profile;
    bool bbs = is_bbs_terminal(description.term);
    bool cp437_locale = names_code_page_437(description.codeset);
    profile.charset = (bbs || cp437_locale) ? TerminalProfile::Charset::cp437 : TerminalProfile::Charset::utf8;
    std::string colorterm = lower(description.colorterm);
    if (bbs)
        profile.colors = TerminalProfile::Colors::eight;
    else if (colorterm == "truecolor" || colorterm == "24bit")
        profile.colors = TerminalProfile::Colors::truecolor;
    else if (description.terminfo_colors >= 0 && description.terminfo_colors < 16)
        profile.colors = TerminalProfile::Colors::eight;
    else
        profile.colors = TerminalProfile::Colors::sixteen;
    // ANSI-BBS terminals: erasing in the current colours and relative moves, nothing more is assumed.
    profile.scroll_regions = !bbs && description.terminfo_scroll_region;
    profile.counted_scrolls = profile.scroll_regions && description.terminfo_counted_scrolls;
    // REP after a glyph of one byte where terminfo has it; after any glyph
    // only once the terminal has shown it does that (see Terminal).
    profile.repeat = !bbs && description.terminfo_repeat ? TerminalProfile::Repeat::single_byte_glyphs
                                                         : TerminalProfile::Repeat::none;
    // Insert and delete line where the terminfo entry declares both (TERM=ansi
    // has the counted forms, pcansi only the single ones) and on SyncTERM,
    // which documents both. ANSI.SYS-level terminals lack them, so a BBS TERM
    // without an entry (ansi-bbs) gets none.
    using Lines = TerminalProfile::InsertDeleteLines;
    if (description.terminfo_insert_delete_lines || lower(description.term).starts_with("syncterm"))
        profile.insert_delete_lines = Lines::counted;
    else if (description.terminfo_insert_delete_line)
        profile.insert_delete_lines = Lines::single;
    profile.erase_characters = !bbs && description.terminfo_erase_characters;
    profile.background_erase = bbs || description.terminfo_background_erase;
    profile.line_and_column = !bbs && description.terminfo_line_and_column;
    profile.late_wrap = !bbs && description.terminfo_late_wrap;
    profile.normal_intensity = !bbs;
    return profile;
}

TerminalDescription describe_terminal() {
    TerminalDescription description;
    if (const char* term = std::getenv("TERM")) description.term = term;
    if (const char* colorterm = std::getenv("COLORTERM")) description.colorterm = colorterm;
    description.codeset = environment_codeset();
    int error = 0;
    if (!description.term.empty() && setupterm(description.term.c_str(), -1, &error) == OK) {
        description.terminfo_colors = tigetnum(const_cast<char*>("colors"));
        if (description.terminfo_colors < 0) description.terminfo_colors = -1;
        auto has_string = [](const char* name) {
            char* value = tigetstr(const_cast<char*>(name));
            return value != nullptr && value != reinterpret_cast<char*>(-1);
        };
        auto has_flag = [](const char* name) { return tigetflag(const_cast<char*>(name)) > 0; };
        description.terminfo_scroll_region = has_string("csr");
        description.terminfo_counted_scrolls = has_string("indn") && has_string("rin");
        description.terminfo_repeat = has_string("rep");
        description.terminfo_insert_delete_lines = has_string("il") && has_string("dl");
        description.terminfo_insert_delete_line = has_string("il1") && has_string("dl1");
        description.terminfo_erase_characters = has_string("ech");
        description.terminfo_background_erase = has_flag("bce");
        description.terminfo_line_and_column = has_string("hpa") && has_string("vpa");
        description.terminfo_late_wrap = has_flag("am") && has_flag("xenl");
        description.terminfo_cursor_style = has_string("Ss");
        description.terminfo_mouse = has_string("kmous");
        char* enter_screen = tigetstr(const_cast<char*>("smcup"));
        description.terminfo_alternate_screen = enter_screen != nullptr && enter_screen != reinterpret_cast<char*>(-1) &&
                                                std::strstr(enter_screen, "\x1b[?1049h") != nullptr;
        del_curterm(cur_term);
    }
    return description;
}

Terminal::Terminal(int input_fd, int output_fd)
    : closed_at_start_(open_closed_standard_descriptors()),
      input_fd_(input_fd),
      output_fd_(output_fd),
      write_fd_(output_fd),
      description_(describe_terminal()),
      presenter_(choose_profile(description_)),
      decoder_(input_encoding(presenter_.profile())) {
    signal_state.cursor_style = description_.terminfo_cursor_style && !is_bbs_terminal(description_.term);
#ifdef MAGAZINE_TEST_SEAM
    // Only in the builds made for the tests: an installed program reads no test variable.
    if (const char* idle = std::getenv("CONSOLE_IDLE_FD")) idle_fd_ = std::atoi(idle);
#endif
    if (input_fd_ <= 2 && (closed_at_start_ & (1u << input_fd_))) input_closed_ = true;
    if (output_fd_ <= 2 && (closed_at_start_ & (1u << output_fd_))) output_dead_ = true;
    signal_state.output_flags = -1;
    write_fd_ = output_dead_ ? output_fd_ : open_non_blocking_output(output_fd_);
    signal_state.input_fd = input_fd_;
    signal_state.write_fd = write_fd_;
    signal_state.handler_bytes = 0;
    signal_state.background = 0;
    if (pipe2(signal_state.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) signal_state.wake_pipe[0] = -1;
    for (int signal_number : ENDING_SIGNALS) install(signal_number, on_ending_signal);
    for (int signal_number : CRASH_SIGNALS) install(signal_number, on_fatal_signal, static_cast<int>(SA_RESETHAND));
    for_each_other_fatal_signal(install_fatal_unless_ignored);
    install(SIGWINCH, on_resize);
    install(SIGTSTP, on_stop);
    install(SIGCONT, on_continue);
    signal(SIGPIPE, SIG_IGN);
    enter_raw_mode();
    read_output_mode();
}

void Terminal::read_output_mode() {
    // Without raw mode (input that is not a terminal) the driver may still turn LF into CR LF.
    struct termios output_mode {};
    presenter_.set_line_feed_keeps_column(tcgetattr(output_fd_, &output_mode) != 0 ||
                                          (output_mode.c_oflag & OPOST) == 0 || (output_mode.c_oflag & ONLCR) == 0);
}

Terminal::~Terminal() {
    restore_mode();
    for (int signal_number : ENDING_SIGNALS) signal(signal_number, SIG_DFL);
    for (int signal_number : CRASH_SIGNALS) signal(signal_number, SIG_DFL);
    for_each_other_fatal_signal(uninstall_fatal);
    signal(SIGWINCH, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
    signal(SIGCONT, SIG_DFL);
    signal_state.alternate_screen = false;
    signal_state.mouse = false;
    for (int& fd : signal_state.wake_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    signal_state.write_fd = -1;
    if (write_fd_ != output_fd_) close(write_fd_);
}

void Terminal::enter_raw_mode() {
    if (tcgetattr(input_fd_, &signal_state.saved) != 0) return;  // not a terminal: keys as bytes
    struct termios raw = signal_state.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // A job-control shell can resume a stopped program: there the terminal's
    // suspend key stops it at once, even while it is busy. Without one (a BBS
    // door, a forced command over SSH) nobody could, and the key is a key.
    pid_t session = getsid(0);
    if (getpgrp() != session && tcgetsid(input_fd_) == session) {
        raw.c_lflag |= ISIG;
        raw.c_cc[VINTR] = _POSIX_VDISABLE;
        raw.c_cc[VQUIT] = _POSIX_VDISABLE;
        if (raw.c_cc[VSUSP] != _POSIX_VDISABLE) suspend_code_ = raw.c_cc[VSUSP];
    }
    signal_state.raw_mode = raw;
    if (tcsetattr(input_fd_, TCSADRAIN, &raw) == 0) raw_ = signal_state.raw = true;
}

void Terminal::restore_mode() {
    if (!raw_) return;
    signal_state.raw = false;
    raw_ = false;
    // In the background the terminal is the shell's, its mode restored by the stop.
    if (signal_state.background) return;
    // Output the terminal has not taken, or a signal ending the program, must
    // not hold the program in a wait for the output to drain.
    bool drained = pending_offset_ >= pending_.size() && !signal_state.ending;
    if (!drained || tcsetattr(input_fd_, TCSADRAIN, &signal_state.saved) != 0)
        tcsetattr(input_fd_, TCSANOW, &signal_state.saved);
    if (signal_state.output_flags >= 0) fcntl(write_fd_, F_SETFL, signal_state.output_flags);
}

void Terminal::write_out(std::string_view bytes) {
    if (output_dead_) return;
    pending_.append(bytes);
    flush_output();
}

void Terminal::flush_output() {
    if (signal_state.background) return;  // a write could stop the program (SIGTTOU)
    while (pending_offset_ < pending_.size() && !output_dead_) {
        ssize_t written = write(write_fd_, pending_.data() + pending_offset_, pending_.size() - pending_offset_);
        if (written > 0) {
            bytes_written_ += written;
            pending_offset_ += static_cast<std::size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;  // the rest when the terminal has room (or after the signal)
        } else {
            output_dead_ = true;  // hung up or closed: the program ends at once
        }
    }
    pending_.clear();
    pending_offset_ = 0;
}

void Terminal::drain_output(std::int64_t until_ms) {
    while (pending_offset_ < pending_.size() && !output_dead_ && !signal_state.ending && !signal_state.background) {
        std::int64_t left = until_ms - now_ms();
        if (left <= 0) return;  // a peer that takes nothing holds the exit no longer
        // Asleep until the output takes bytes or a signal comes.
        struct pollfd fds[2] = {{write_fd_, POLLOUT, 0}, {signal_state.wake_pipe[0], POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left, DRAIN_LIMIT_MS))) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) empty_wake_pipe();
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) output_dead_ = true;
        flush_output();
    }
}

bool Terminal::size_fits() {
    struct winsize size {};
    if (ioctl(output_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return true;
    if (size.ws_col >= SCREEN_COLUMNS && size.ws_row >= SCREEN_ROWS) {
        presenter_.set_terminal_size(size.ws_col, size.ws_row);
        return true;
    }
    if (!notice_shown_) {
        char notice[200];
        std::snprintf(notice, sizeof notice,
                      "\x1b[0m\x1b[H\x1b[2JThis screen is 80 columns by 25 rows; the window is %d by %d.\r\n"
                      "Please make the window larger.",
                      size.ws_col, size.ws_row);
        std::string bytes;
        presenter_.leave_alternate_screen(bytes);
        bytes += notice;
        follow_screens(bytes);
        write_out(bytes);
        notice_shown_ = true;
        presenter_.invalidate();
    }
    return false;
}

void Terminal::present(Screen& screen) {
    handle_signals();
    if (signal_state.background) return;
    // The next frame is made when the terminal has taken the last one: it then
    // brings the terminal from what that frame drew to the model as it is now.
    flush_output();
    if (!pending_.empty()) return;
    if (!size_fits()) {
        screen.bells_pending = 0;
        return;
    }
    notice_shown_ = false;
    frame_.clear();
    // Asked with the first frame, whose clear of the screen removes the question's glyphs.
    if (!question_asked_) {
        question_asked_ = true;
        bool worth_asking = presenter_.profile().repeat == TerminalProfile::Repeat::single_byte_glyphs ||
                            (description_.terminfo_alternate_screen && !is_bbs_terminal(description_.term));
        if (raw_ && isatty(output_fd_) && presenter_.profile().charset == TerminalProfile::Charset::utf8 && worth_asking) {
            frame_ += QUESTION;
            cursor_answers_due_ = CURSOR_ANSWERS;
            answers_due_until_ms_ = now_ms() + ANSWER_WAIT_MS;
            decoder_.expect_answers_until(answers_due_until_ms_);
        }
    }
    if (signal_state.cursor_style && !cursor_style_shown_) {
        frame_ += UNDERLINE_CURSOR;
        cursor_style_shown_ = true;
    }
    if (signal_state.mouse && !mouse_shown_) {
        frame_ += MOUSE_ON;
        mouse_shown_ = true;
    }
    presenter_.present(screen, frame_);
    follow_screens(frame_);
    if (!frame_.empty()) write_out(frame_);
}

void Terminal::follow_screens(std::string& frame) {
    // The terminal keeps the protocol's flags for each screen apart: the
    // level is pushed on each screen the frame shows and popped before the
    // frame leaves the alternate screen.
    auto push_here = [&](std::string& out) {
        bool& pushed = alternate_shown_ ? keyboard_on_alternate_ : keyboard_on_normal_;
        if (keyboard_protocol_ && !pushed) {
            out += KEYBOARD_PUSH;
            pushed = true;
        }
    };
    std::string& out = followed_frame_;
    out.clear();
    push_here(out);
    for (std::size_t at = 0;;) {
        std::size_t enter = frame.find(ENTER_ALTERNATE_SCREEN, at);
        std::size_t leave = frame.find(LEAVE_ALTERNATE_SCREEN, at);
        std::size_t next = std::min(enter, leave);
        if (next == std::string::npos) {
            out.append(frame, at);
            break;
        }
        out.append(frame, at, next - at);
        if (next == enter) {
            out += ENTER_ALTERNATE_SCREEN;
            at = next + ENTER_ALTERNATE_SCREEN.size();
            alternate_shown_ = true;
        } else {
            if (alternate_shown_ && keyboard_on_alternate_) {
                out += KEYBOARD_POP;
                keyboard_on_alternate_ = false;
            }
            out += LEAVE_ALTERNATE_SCREEN;
            at = next + sizeof LEAVE_ALTERNATE_SCREEN - 1;
            alternate_shown_ = false;
        }
        push_here(out);
    }
    frame.swap(out);
    signal_state.keyboard_on_normal = keyboard_on_normal_;
    signal_state.keyboard_on_alternate = keyboard_on_alternate_ && alternate_shown_;
}

void Terminal::handle_signals() {
    if (signal_state.ending) break_signal_ = true;
    if (signal_state.continued && signal_state.stop_restored) {
        // The stop left the alternate screen and popped the keyboard level on
        // each screen (after a SIGSTOP, which nothing catches, they stayed).
        signal_state.stop_restored = 0;
        alternate_shown_ = false;
        keyboard_on_normal_ = keyboard_on_alternate_ = false;
        signal_state.keyboard_on_normal = 0;
        signal_state.keyboard_on_alternate = 0;
    }
    // Continued in the background, the redraw waits for the continue in the foreground.
    if (signal_state.resized || (signal_state.continued && !signal_state.background)) {
        signal_state.resized = 0;
        signal_state.continued = 0;
        // Whatever the terminal shows now is unknown: draw the whole screen again.
        // Continued, the shell may have set the terminal's output mode anew.
        read_output_mode();
        notice_shown_ = false;
        cursor_style_shown_ = false;
        mouse_shown_ = false;
        presenter_.invalidate();
        report_due_ = true;
    }
}

void Terminal::pump(int timeout_ms) {
    if (signal_state.background) {
        // The terminal is the shell's. A shell brings a running job to the
        // foreground without a signal (bash's `fg` sends SIGCONT only to a
        // stopped one), so the foreground is looked for a few times a second;
        // a signal that ends the program wakes the wait at once.
        constexpr int FOREGROUND_CHECK_MS = 100;
        int wait_ms = timeout_ms < 0 ? FOREGROUND_CHECK_MS : std::min(timeout_ms, FOREGROUND_CHECK_MS);
        struct pollfd wake_fd {signal_state.wake_pipe[0], POLLIN, 0};
        if (poll(&wake_fd, 1, wait_ms) > 0) empty_wake_pipe();
        if (!signal_state.ending && owns_terminal()) take_terminal_again();
        return;
    }
    bool want_keys = !input_closed_ && keys_.size() - next_key_ < KEY_QUEUE_LOW;
    bool want_room = pending_offset_ < pending_.size() && !output_dead_;
    // The output is watched even with nothing to write, so that a terminal or
    // pipe that closes ends the program at once.
    struct pollfd fds[3] = {
        {want_keys ? input_fd_ : -1, POLLIN, 0},
        {signal_state.wake_pipe[0], POLLIN, 0},
        {output_dead_ ? -1 : write_fd_, static_cast<short>(want_room ? POLLOUT : 0), 0},
    };
    int ready = poll(fds, 3, timeout_ms);
    if (ready < 0) {
        if (errno != EINTR) input_closed_ = true;  // no way left to wait for keys
        return;
    }
    if (fds[1].revents & POLLIN) empty_wake_pipe();
    if (fds[2].revents & POLLOUT) flush_output();
    if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) output_dead_ = true;
    decoded_.clear();
    if (fds[0].revents & POLLIN) {
        char buffer[READ_CHUNK];
        ssize_t count = read(input_fd_, buffer, sizeof buffer);
        if (count > 0) {
            bytes_read_ += count;
            decoder_.feed_following(std::string_view(buffer, static_cast<std::size_t>(count)), now_ms(), decoded_);
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            input_closed_ = true;  // end of input, or the terminal is gone
        }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        input_closed_ = true;
    }
    settle_if_quiet();
    take_answers();
    if (suspend_code_ >= 0) suspend_on_sequence();
    if (decoded_.empty()) return;
    // Taken keys are dropped before new ones are added: the vector's storage
    // is reused, so a flood costs no allocation.
    if (next_key_ > 0) {
        keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(next_key_));
        next_key_ = 0;
    }
    for (const KeyEvent& event : decoded_)
        if (event.kind == KeyEvent::Kind::ctrl_break) ++breaks_queued_;
    keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
}

void Terminal::settle_if_quiet() {
    // A pending Esc or sequence is settled only once its time is up with no byte
    // waiting: what waits unread in the terminal's buffer (the program was busy,
    // or stopped, or few keys were wanted) came in time and follows it.
    std::optional<std::int64_t> deadline = decoder_.deadline();
    if (!deadline) return;
    std::int64_t now = now_ms();
    if (now < *deadline) return;
    int waiting = 0;
    if (!input_closed_ && ioctl(input_fd_, FIONREAD, &waiting) == 0 && waiting > 0) return;
    decoder_.advance(now, decoded_);
}

void Terminal::suspend_on_sequence() {
    // The driver stops the program on the suspend key's byte, which then never
    // arrives: a suspend key among the codes came as a sequence (the keyboard
    // protocol's CSI 122;5 u, xterm's modifyOtherKeys) and stops it the same way.
    std::size_t kept = 0;
    bool stop = false;
    for (std::size_t index = 0; index < decoded_.size(); ++index) {
        const KeyEvent event = decoded_[index];
        bool is_code = event.kind == KeyEvent::Kind::code;
        if (is_code && event.code == KEY_EXTENDED && index + 1 < decoded_.size()) {
            decoded_[kept++] = event;  // a scan code is never the suspend key
            decoded_[kept++] = decoded_[++index];
        } else if (is_code && event.code == suspend_code_) {
            stop = true;
        } else {
            decoded_[kept++] = event;
        }
    }
    decoded_.resize(kept);
    if (stop) kill(0, SIGTSTP);
}

void Terminal::take_answers() {
    // Two mode reports answer the question; one more is enough to show the
    // answers are not as asked, and a peer that floods them costs no memory.
    mode_reports_.clear();
    decoder_.take_mode_reports(mode_reports_);
    for (const ModeReport& report : mode_reports_)
        if (cursor_answers_due_ > 0 && mode_answers_.size() <= MODE_ANSWERS) mode_answers_.push_back(report);
    keyboard_reports_.clear();
    decoder_.take_keyboard_flags_reports(keyboard_reports_);
    if (cursor_answers_due_ > 0 && !keyboard_reports_.empty()) keyboard_answered_ = true;
    cursor_reports_.clear();
    decoder_.take_cursor_reports(cursor_reports_);
    for (const CursorReport& report : cursor_reports_) {
        if (cursor_answers_due_ == 0) continue;  // nobody asked
        cursor_answers_.push_back(report);
        if (--cursor_answers_due_ > 0) continue;
        // All answers are in.
        answers_due_until_ms_ = std::numeric_limits<std::int64_t>::min();
        decoder_.expect_answers_until(answers_due_until_ms_);
        using Repeat = TerminalProfile::Repeat;
        if (presenter_.profile().repeat != Repeat::none) {
            const CursorReport& after_letter = cursor_answers_[0];
            const CursorReport& after_block = cursor_answers_[1];
            bool letters = after_letter.row == 2 && after_letter.column == 3;
            bool blocks = letters && after_block.row == 2 && after_block.column == 5;
            presenter_.set_repeat(blocks ? Repeat::any_glyph : letters ? Repeat::single_byte_glyphs : Repeat::none);
        }
        // The next frame pushes the protocol's level where the terminal has it.
        keyboard_protocol_ = keyboard_answered_;
        const std::vector<ModeReport> switched = {{ALTERNATE_SCREEN_MODE, 1}, {ALTERNATE_SCREEN_MODE, 2}};
        if (description_.terminfo_alternate_screen && mode_answers_ == switched) {
            presenter_.set_alternate_screen(true);
            signal_state.alternate_screen = true;
        }
    }
}

KeyEvent Terminal::take_key() {
    KeyEvent event = keys_[next_key_++];
    if (event.kind == KeyEvent::Kind::ctrl_break) {
        --breaks_queued_;
        break_given_ = true;
    }
    if (next_key_ == keys_.size()) {
        keys_.clear();
        next_key_ = 0;
    }
    report_due_ = true;
    return event;
}

void Terminal::tell_idle(const char* what) {
    if (idle_fd_ < 0) return;
    long long bytes = bytes_written_ + signal_state.handler_bytes;
    // One report for each wait that follows something new. The bytes read
    // tell a watcher which of the keys it sent this wait comes after.
    if (!report_due_ && last_report_ == what && last_report_bytes_ == bytes && last_report_read_ == bytes_read_)
        return;
    report_due_ = false;
    last_report_ = what;
    last_report_bytes_ = bytes;
    last_report_read_ = bytes_read_;
    char line[80];
    int length = std::snprintf(line, sizeof line, "%s %lld %lld\n", what, bytes, bytes_read_);
    (void)!write(idle_fd_, line, static_cast<std::size_t>(length));
}

KeyEvent Terminal::read_code(Screen& screen) {
    // Keys already typed are handled before anything is drawn.
    if (next_key_ == keys_.size()) pump(0);
    for (;;) {
        handle_signals();
        if (must_end()) {
            break_given_ = true;
            return KeyEvent{KeyEvent::Kind::ctrl_break, 0};
        }
        if (next_key_ < keys_.size()) return take_key();
        present(screen);
        if (must_end()) continue;
        std::optional<std::int64_t> deadline = decoder_.deadline();
        int timeout = -1;
        if (deadline) {
            timeout = static_cast<int>(std::clamp<std::int64_t>(*deadline - now_ms(), 0, KeyDecoder::ANSWER_TIMEOUT_MS));
        } else if (!signal_state.background) {  // in the background it waits for the foreground, not for a key
            tell_idle(pending_.empty() ? "idle" : "stalled");
        }
        pump(timeout);
    }
}

void Terminal::report_mouse() {
    if (raw_ && isatty(output_fd_) && reports_sgr_mouse(description_)) signal_state.mouse = true;
}

bool Terminal::break_pending() {
    // While keys wait, the terminal is asked for more at most once a
    // millisecond: a flood costs no system call per key, and a Ctrl-Break
    // typed meanwhile is still seen at once.
    std::int64_t now = now_ms();
    if (next_key_ == keys_.size() || now >= next_input_check_ms_) {
        pump(0);
        next_input_check_ms_ = now + 1;
    }
    handle_signals();
    if (must_end() || breaks_queued_ > 0) {
        break_given_ = true;
        return true;
    }
    return false;
}

void Terminal::discard_waiting_keys() {
    keys_.clear();
    next_key_ = 0;
    breaks_queued_ = 0;
}

void Terminal::discard_keys() {
    discard_waiting_keys();
    if (raw_ && cursor_answers_due_ > 0 && !signal_state.background) {
        // The terminal's answers may wait among the keys: what waits is read and
        // its keys dropped, rather than flushed with the answers. A flood that
        // goes on past a bound is flushed after all.
        constexpr int READS_AT_MOST = 64;
        for (int reads = 0; reads < READS_AT_MOST && !input_closed_; ++reads) {
            struct pollfd input {input_fd_, POLLIN, 0};
            if (poll(&input, 1, 0) <= 0 || !(input.revents & POLLIN)) break;
            pump(0);
            discard_waiting_keys();
        }
    }
    decoder_ = KeyDecoder(input_encoding(presenter_.profile()));
    decoder_.expect_answers_until(answers_due_until_ms_);
    if (raw_ && !signal_state.background) tcflush(input_fd_, TCIFLUSH);
}

void Terminal::finish(Screen& screen) {
    handle_signals();
    // Ended by a signal, the program takes no time for the output: what the
    // terminal takes at once is all it gets. Otherwise the output has a few
    // seconds to take the rest: a stalled link or a peer that reads nothing
    // never holds the exit longer.
    std::int64_t drain_until = now_ms() + DRAIN_LIMIT_MS;
    if (!break_signal_) drain_output(drain_until);
    question_asked_ = true;  // the last frame asks nothing: no frame after it would use the answer
    // Answers on their way would be read by the shell as typed text. They are
    // waited for until a round trip after the question, however long ago it
    // was asked: a terminal that never answers costs the exit nothing after that.
    while (cursor_answers_due_ > 0 && !input_closed_ && !output_dead_ && !signal_state.ending &&
           now_ms() < answers_due_until_ms_) {
        discard_waiting_keys();  // typed after the end: nobody takes them, and the reading goes on
        pump(static_cast<int>(std::min<std::int64_t>(answers_due_until_ms_ - now_ms(), ANSWER_WAIT_MS)));
    }
    keyboard_protocol_ = false;  // the last frames push nothing, and pop what was pushed
    if (!output_dead_ && !signal_state.background) {
        // The last frame stays on the normal screen.
        presenter_.set_alternate_screen(false);
        present(screen);
        // The notice stands for the screen: the ending shows on it as well,
        // and its line break is the one that leaves the notice's line.
        bool notice_line_ended = notice_shown_ && break_given_;
        if (notice_line_ended) write_out("\r\n^C\r\n");
        frame_.clear();
        presenter_.leave_alternate_screen(frame_);  // where the last frame could not be drawn
        presenter_.finish(frame_);
        follow_screens(frame_);
        if (keyboard_on_normal_) frame_ += KEYBOARD_POP;
        keyboard_on_normal_ = false;
        if (cursor_style_shown_) frame_ += USER_CURSOR;
        if (mouse_shown_) frame_ += MOUSE_OFF;
        // The shell's prompt goes below the art: on a line of its own after the
        // notice, nowhere new where the cursor already waits on a blank bottom row.
        if (notice_shown_) {
            if (!notice_line_ended) frame_ += "\r\n";
        } else if (!(screen.cursor_row == SCREEN_ROWS && screen.cursor_column == 1 && row_is_blank(screen, SCREEN_ROWS))) {
            frame_ += BELOW_THE_AREA;
        }
        write_out(frame_);
        handle_signals();
        if (!break_signal_) drain_output(drain_until);
    }
    handle_signals();
    restore_mode();
    // An output closed at the start, or one that closed or failed later (a pipe
    // whose reader left, a full disk, a socket whose peer closed), is said on
    // the standard error; a hang-up, which ends the input too, is not.
    bool output_lost = (closed_at_start_ & (1u << 1)) || (output_dead_ && !input_closed_);
    if (output_lost && output_fd_ == 1) {
        std::string message = program_invocation_short_name;
        message += ": the standard output is closed\n";
        (void)!write(2, message.data(), message.size());
    }
    tell_idle("exit");
}

bool Terminal::ended_by_signal() const { return break_signal_ || signal_state.ending; }

void report_unexpected_failure(std::string_view what, int cursor_column) {
    // The last frame stays: the message starts on a fresh line below the cursor.
    std::string message = cursor_column > 1 ? "\n" : "";
    message += program_invocation_short_name;
    message += ": stopped by an unexpected failure: ";
    message += what;
    message += "\n";
    (void)!write(2, message.data(), message.size());
}

}  // namespace console
