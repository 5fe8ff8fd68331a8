#include "console/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// What the signal handlers need: plain data, touched only with
// async-signal-safe calls.
struct SignalState {
    int input_fd = -1;
    int output_fd = -1;
    int wake_pipe[2] = {-1, -1};
    bool raw = false;
    struct termios saved {};
    struct termios raw_mode {};
    bool cursor_style = false;  // the cursor's shape was set and is given back on the way out
    volatile sig_atomic_t ending = 0;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
};
SignalState signal_state;

constexpr char RESET_SEQUENCE[] = "\x1b[0m";
// DECSCUSR: the PC's blinking underline cursor, and the terminal's own (the user's) style again.
constexpr char UNDERLINE_CURSOR[] = "\x1b[3 q";
constexpr char USER_CURSOR[] = "\x1b[0 q";
// Below the 80x25 area: to its last row, then a line feed, which on a
// terminal of 25 rows scrolls the art up by one as the PC's shell did.
constexpr char BELOW_THE_AREA[] = "\x1b[25H\n";

void wake() {
    char byte = 0;
    if (signal_state.wake_pipe[1] >= 0) (void)!write(signal_state.wake_pipe[1], &byte, 1);
}

void on_ending_signal(int) {
    signal_state.ending = 1;
    wake();
}

void on_resize(int) {
    signal_state.resized = 1;
    wake();
}

void restore_from_handler() {
    if (!signal_state.raw) return;
    (void)!write(signal_state.output_fd, RESET_SEQUENCE, sizeof RESET_SEQUENCE - 1);
    if (signal_state.cursor_style) (void)!write(signal_state.output_fd, USER_CURSOR, sizeof USER_CURSOR - 1);
    (void)!write(signal_state.output_fd, BELOW_THE_AREA, sizeof BELOW_THE_AREA - 1);
    tcsetattr(signal_state.input_fd, TCSADRAIN, &signal_state.saved);
}

void on_stop(int) {
    int saved_errno = errno;
    restore_from_handler();
    // SIGSTOP rather than SIGTSTP again: the kernel drops a default SIGTSTP in
    // a process group without a job-control shell, and the user who sent this
    // one asked for a stop.
    raise(SIGSTOP);
    // Continued: take the terminal again and redraw everything.
    if (signal_state.raw) tcsetattr(signal_state.input_fd, TCSADRAIN, &signal_state.raw_mode);
    signal_state.continued = 1;
    wake();
    errno = saved_errno;
}

void on_continue(int) {
    // Continued after a stop that our own handler did not see (SIGSTOP).
    if (signal_state.raw) tcsetattr(signal_state.input_fd, TCSADRAIN, &signal_state.raw_mode);
    signal_state.continued = 1;
    wake();
}

void on_crash(int signal_number) {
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
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
        std::uint8_t character = screen.at(column, row).character;
        if (character != ' ' && character != 0 && character != 255) return false;
    }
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
    profile.repeat = !bbs && description.terminfo_repeat;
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
        description.terminfo_repeat = has_string("rep");
        description.terminfo_erase_characters = has_string("ech");
        description.terminfo_background_erase = has_flag("bce");
        description.terminfo_line_and_column = has_string("hpa") && has_string("vpa");
        description.terminfo_late_wrap = has_flag("am") && has_flag("xenl");
        description.terminfo_cursor_style = has_string("Ss");
        del_curterm(cur_term);
    }
    return description;
}

Terminal::Terminal(int input_fd, int output_fd)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      description_(describe_terminal()),
      presenter_(choose_profile(description_)),
      decoder_(input_encoding(presenter_.profile())) {
    signal_state.cursor_style = description_.terminfo_cursor_style && !is_bbs_terminal(description_.term);
    if (const char* idle = std::getenv("CONSOLE_IDLE_FD")) idle_fd_ = std::atoi(idle);
    signal_state.input_fd = input_fd_;
    signal_state.output_fd = output_fd_;
    if (pipe2(signal_state.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) signal_state.wake_pipe[0] = -1;
    for (int signal_number : ENDING_SIGNALS) install(signal_number, on_ending_signal);
    for (int signal_number : CRASH_SIGNALS) install(signal_number, on_crash, static_cast<int>(SA_RESETHAND));
    install(SIGWINCH, on_resize);
    install(SIGTSTP, on_stop);
    install(SIGCONT, on_continue);
    signal(SIGPIPE, SIG_IGN);
    enter_raw_mode();
}

Terminal::~Terminal() {
    restore_mode();
    for (int signal_number : ENDING_SIGNALS) signal(signal_number, SIG_DFL);
    for (int signal_number : CRASH_SIGNALS) signal(signal_number, SIG_DFL);
    signal(SIGWINCH, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
    signal(SIGCONT, SIG_DFL);
    for (int& fd : signal_state.wake_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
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
    signal_state.raw_mode = raw;
    if (tcsetattr(input_fd_, TCSADRAIN, &raw) == 0) raw_ = signal_state.raw = true;
}

void Terminal::restore_mode() {
    if (!raw_) return;
    signal_state.raw = false;
    tcsetattr(input_fd_, TCSADRAIN, &signal_state.saved);
    raw_ = false;
}

void Terminal::write_out(std::string_view bytes) {
    while (!bytes.empty() && !output_dead_) {
        ssize_t written = write(output_fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes_written_ += written;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            struct pollfd output {output_fd_, POLLOUT, 0};
            poll(&output, 1, 1000);
        } else {
            output_dead_ = true;  // hung up or closed: the program ends at its next read
        }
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
        write_out(notice);
        notice_shown_ = true;
        presenter_.invalidate();
    }
    return false;
}

void Terminal::present(Screen& screen) {
    handle_signals();
    if (!size_fits()) {
        screen.bells_pending = 0;
        return;
    }
    notice_shown_ = false;
    // Without raw mode (input that is not a terminal) the driver may still turn LF into CR LF.
    struct termios output_mode {};
    presenter_.set_line_feed_keeps_column(tcgetattr(output_fd_, &output_mode) != 0 ||
                                          (output_mode.c_oflag & OPOST) == 0 || (output_mode.c_oflag & ONLCR) == 0);
    frame_.clear();
    if (signal_state.cursor_style && !cursor_style_shown_) {
        frame_ += UNDERLINE_CURSOR;
        cursor_style_shown_ = true;
    }
    presenter_.present(screen, frame_);
    if (!frame_.empty()) write_out(frame_);
}

void Terminal::handle_signals() {
    if (signal_state.wake_pipe[0] >= 0) {
        char buffer[64];
        while (read(signal_state.wake_pipe[0], buffer, sizeof buffer) > 0) {
        }
    }
    if (signal_state.ending) break_signal_ = true;
    if (signal_state.resized || signal_state.continued) {
        signal_state.resized = 0;
        signal_state.continued = 0;
        // Whatever the terminal shows now is unknown: draw the whole screen again.
        notice_shown_ = false;
        cursor_style_shown_ = false;
        presenter_.invalidate();
    }
}

bool Terminal::drain_input(int timeout_ms) {
    struct pollfd fds[2] = {{input_fd_, POLLIN, 0}, {signal_state.wake_pipe[0], POLLIN, 0}};
    int ready = poll(fds, signal_state.wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0) return errno == EINTR;
    if (fds[0].revents & POLLIN) {
        char buffer[4096];
        ssize_t count = read(input_fd_, buffer, sizeof buffer);
        if (count > 0) {
            std::vector<KeyEvent> events;
            decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(count)), now_ms(), events);
            keys_.insert(keys_.end(), events.begin(), events.end());
            return true;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        return false;  // end of input, or the terminal is gone
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
    if (ready == 0) {
        std::vector<KeyEvent> events;
        decoder_.advance(now_ms(), events);
        keys_.insert(keys_.end(), events.begin(), events.end());
    }
    return true;
}

void Terminal::tell_idle(const char* what) {
    if (idle_fd_ < 0) return;
    char line[64];
    int length = std::snprintf(line, sizeof line, "%s %lld\n", what, bytes_written_);
    (void)!write(idle_fd_, line, static_cast<std::size_t>(length));
}

KeyEvent Terminal::read_code(Screen& screen) {
    // Keys already typed are handled before anything is drawn.
    if (keys_.empty() && !input_closed_ && !drain_input(0)) input_closed_ = true;
    for (;;) {
        handle_signals();
        if (break_signal_ || input_closed_ || output_dead_) return KeyEvent{KeyEvent::Kind::ctrl_break, 0};
        if (!keys_.empty()) {
            KeyEvent event = keys_.front();
            keys_.pop_front();
            return event;
        }
        present(screen);
        std::optional<std::int64_t> deadline = decoder_.deadline();
        int timeout = -1;
        if (deadline) {
            timeout = static_cast<int>(std::max<std::int64_t>(0, *deadline - now_ms()));
        } else {
            tell_idle("idle");
        }
        if (!drain_input(timeout)) input_closed_ = true;
    }
}

bool Terminal::break_pending() {
    if (!input_closed_ && !drain_input(0)) input_closed_ = true;
    handle_signals();
    if (break_signal_ || input_closed_ || output_dead_) return true;
    for (const KeyEvent& event : keys_)
        if (event.kind == KeyEvent::Kind::ctrl_break) return true;
    return false;
}

void Terminal::discard_keys() {
    keys_.clear();
    decoder_ = KeyDecoder(input_encoding(presenter_.profile()));
    if (raw_) tcflush(input_fd_, TCIFLUSH);
}

void Terminal::finish(Screen& screen) {
    if (!output_dead_) {
        present(screen);
        frame_.clear();
        presenter_.finish(frame_);
        if (cursor_style_shown_) frame_ += USER_CURSOR;
        // The shell's prompt goes below the art: on a line of its own after the
        // notice, nowhere new where the cursor already waits on a blank bottom row.
        if (notice_shown_) {
            frame_ += "\r\n";
        } else if (!(screen.cursor_row == SCREEN_ROWS && screen.cursor_column == 1 && row_is_blank(screen, SCREEN_ROWS))) {
            frame_ += BELOW_THE_AREA;
        }
        write_out(frame_);
    }
    restore_mode();
    tell_idle("exit");
}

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
