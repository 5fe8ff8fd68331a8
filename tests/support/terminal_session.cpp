/*
 * Runs a program on a pseudo-terminal, sends it keys and feeds what it writes into an emulated
 * screen that tests can inspect. The program has two channels back: its terminal output, and a
 * pipe on which it reports lines such as "idle 1500", a word and the bytes written so far. A wait
 * takes a report first and then reads the terminal until that many bytes have come, so the screen
 * is complete when the test looks. Programs whose reports cannot arrive are followed by a
 * condition on the screen instead. Waits end at a deadline rather than hang the test.
 */
#include "tests/support/terminal_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace testing_support {

namespace {

constexpr int TIMEOUT_MS = 10000;
// The child finds the pipe's write end under this number and learns it from CONSOLE_IDLE_FD.
constexpr int REPORT_FD = 3;

// The steady clock keeps deadlines right when the system's time is set during a test.
std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// MAGAZINE_BINARY_DIR goes first; without it, a test running as /build/tests turns "reader" into
// /build/reader.
std::string built_program(const std::string& name) {
    if (const char* directory = std::getenv("MAGAZINE_BINARY_DIR")) return std::string(directory) + "/" + name;
    // The programs are built beside the test that runs them.
    char path[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self(path, length > 0 ? static_cast<std::size_t>(length) : 0);
    return self.substr(0, self.rfind('/') + 1) + name;
}

TerminalSession::TerminalSession(const SessionOptions& options) : screen_(options.columns, options.rows) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        ADD_FAILURE() << "cannot open a pseudo-terminal: " << std::strerror(errno);
        return;
    }
    const char* slave_name = ptsname(master_);
    // The test keeps this side open too: the mode can still be read after the program ends, and
    // the master does not report a hang-up when the program closes its own copies.
    slave_ = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    // Set before the fork, so the program finds the right size at its first query.
    ioctl(master_, TIOCSWINSZ, &size);
    tcgetattr(slave_, &original_mode_);

    int report_pipe[2];
    if (pipe2(report_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    std::vector<std::string> environment_text = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",
                                                 "CONSOLE_IDLE_FD=" + std::to_string(REPORT_FD)};
    for (auto& [name, value] : options.environment) {
        // An option replaces the default of the same name, and an empty value just removes it:
        // LANG with "" starts the program without LANG.
        std::erase_if(environment_text, [&](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
        if (!value.empty()) environment_text.push_back(name + "=" + value);
    }
    std::vector<char*> environment;
    // These pointers lead into the strings of environment_text, which must not change from here
    // until execve.
    for (std::string& entry : environment_text) environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::vector<std::string> command = options.command;
    std::vector<char*> arguments;
    for (std::string& argument : command) arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        // A new session has no controlling terminal, which TIOCSCTTY needs; through it the program
        // gets the terminal's signals, such as SIGWINCH and SIGHUP.
        setsid();
        int terminal = open(slave_name, O_RDWR);
        ioctl(terminal, TIOCSCTTY, 0);
        dup2(options.input_closed ? open("/dev/null", O_RDONLY) : terminal, 0);
        dup2(terminal, 1);
        int error = options.error_file.empty() ? terminal
                                                : open(options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(error, 2);
        if (options.file_size_limit >= 0) {
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The copy made by dup2 lacks the close-on-exec flag, so it outlives execve while the
        // pipe's own descriptors close.
        dup2(report_pipe[1], REPORT_FD);
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) _exit(126);
        // execve does not search PATH, so the command must name its program by path.
        execve(arguments[0], arguments.data(), environment.data());
        _exit(127);
    }
    // With the test's write end closed, the pipe ends when the program does, and read_report sees
    // that instead of waiting out its deadline.
    close(report_pipe[1]);
    report_read_ = report_pipe[0];
}

TerminalSession::~TerminalSession() {
    // After wait_exit has reaped the child its pid may belong to another process, so it is not
    // signalled again.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, report_read_})
        if (fd >= 0) close(fd);
}

void TerminalSession::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written <= 0) {
            ADD_FAILURE() << "cannot write to the terminal";
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// This takes the next report in the pipe, so the idle report from before the key must already have
// been consumed.
void TerminalSession::press(std::string_view key) {
    send(key);
    wait_idle();
}

// Splits one line, "idle 1500" giving "idle" and 1500; on false, at the deadline or the pipe's
// end, both arguments keep their values.
bool TerminalSession::read_report(std::string& what, long long& count) {
    std::int64_t deadline = now_ms() + TIMEOUT_MS;
    for (;;) {
        std::size_t line_end = report_buffer_.find('\n');
        // One read may bring several lines or part of one; what follows the first newline stays
        // for the next call.
        if (line_end != std::string::npos) {
            std::string line = report_buffer_.substr(0, line_end);
            report_buffer_.erase(0, line_end + 1);
            std::size_t space = line.find(' ');
            what = line.substr(0, space);
            count = std::atoll(line.c_str() + space + 1);
            return true;
        }
        // Output must keep flowing while we wait, or a large frame would block the program.
        struct pollfd fds[2] = {{report_read_, POLLIN, 0}, {master_, POLLIN, 0}};
        // Recomputed each round, so steady output cannot stretch the wait past the deadline.
        int remaining = static_cast<int>(deadline - now_ms());
        if (remaining <= 0 || poll(fds, 2, remaining) <= 0) return false;
        if (fds[1].revents & POLLIN) {
            char buffer[8192];
            ssize_t count_read = read(master_, buffer, sizeof buffer);
            if (count_read > 0) {
                take_output(buffer, static_cast<std::size_t>(count_read));
            }
        }
        // A closed pipe with nothing left may signal POLLHUP alone; the read then returns 0 and
        // ends the wait.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            ssize_t count_read = read(report_read_, buffer, sizeof buffer);
            if (count_read <= 0) return false;
            report_buffer_.append(buffer, static_cast<std::size_t>(count_read));
        }
    }
}

// Screen, transcript and byte total advance together here, so the total can be compared with the
// program's reports.
void TerminalSession::take_output(const char* bytes, std::size_t count) {
    screen_.feed(std::string_view(bytes, count));
    output_.append(bytes, count);
    bytes_received_ += static_cast<long long>(count);
}

// The count is a total since the start, not a number of further bytes: with 1200 received and 1500
// asked for, it reads until 300 more have come. A report can overtake the output it speaks of, as
// they travel separately.
bool TerminalSession::receive_output_until(long long count) {
    std::int64_t deadline = now_ms() + TIMEOUT_MS;
    while (bytes_received_ < count) {
        struct pollfd fd {master_, POLLIN, 0};
        int remaining = static_cast<int>(deadline - now_ms());
        if (remaining <= 0 || poll(&fd, 1, remaining) <= 0) return false;
        char buffer[8192];
        ssize_t count_read = read(master_, buffer, sizeof buffer);
        if (count_read <= 0) return false;
        take_output(buffer, static_cast<std::size_t>(count_read));
    }
    return true;
}

bool TerminalSession::wait_idle() {
    std::string what;
    long long count = 0;
    if (!read_report(what, count)) {
        ADD_FAILURE() << "the program did not wait for a key within " << TIMEOUT_MS << " ms";
        return false;
    }
    if (what != "idle") {
        ADD_FAILURE() << "expected the program to wait for a key, but it reported '" << what << "'";
        // Put back at the front, so that a later wait_exit still finds the exit report.
        if (what == "exit") report_buffer_.insert(0, what + " " + std::to_string(count) + "\n");
        return false;
    }
    bytes_reported_ = count;
    if (!receive_output_until(count)) {
        ADD_FAILURE() << "the program reported " << count << " bytes but only " << bytes_received_ << " arrived";
        return false;
    }
    return true;
}

// Returns the exit status, -1 after death by a signal or -2 if the program could not be reaped in
// time; later calls repeat a stored result.
int TerminalSession::wait_exit() {
    if (exited_) return exit_status_;
    std::string what;
    long long count = 0;
    // Skip idle reports until the exit report; none arrives if the program died of a signal.
    while (read_report(what, count) && what != "exit") {
    }
    if (what == "exit") {
        bytes_reported_ = count;
        receive_output_until(count);
    }
    int status = 0;
    std::int64_t deadline = now_ms() + TIMEOUT_MS;
    pid_t result;
    while ((result = waitpid(pid_, &status, WNOHANG)) == 0 && now_ms() < deadline) {
        // The exit report is written just before exiting; the wait is brief.
        struct pollfd none {-1, 0, 0};
        // With no descriptors to watch, poll is a 5 ms sleep between checks.
        poll(&none, 0, 5);
    }
    if (result != pid_) {
        ADD_FAILURE() << "the program did not exit";
        return -2;
    }
    exited_ = true;
    if (WIFSIGNALED(status)) {
        terminating_signal = WTERMSIG(status);
        exit_status_ = -1;
    } else {
        exit_status_ = WEXITSTATUS(status);
    }
    return exit_status_;
}

// The condition is tested before the first read and after each chunk, so it may be met by a screen
// still being drawn; it should describe all that matters.
bool TerminalSession::wait_for_screen(const std::function<bool(const EmulatedTerminal&)>& condition,
                                      std::string_view what) {
    std::int64_t deadline = now_ms() + TIMEOUT_MS;
    while (!condition(screen_)) {
        struct pollfd fd {master_, POLLIN, 0};
        int remaining = static_cast<int>(deadline - now_ms());
        // After hang_up the master is -1, which poll ignores; without this check the wait would
        // last until the deadline.
        if (master_ < 0 || remaining <= 0 || poll(&fd, 1, remaining) <= 0) {
            ADD_FAILURE() << "the terminal did not show " << what << " within " << TIMEOUT_MS << " ms";
            return false;
        }
        char buffer[8192];
        ssize_t count_read = read(master_, buffer, sizeof buffer);
        if (count_read <= 0) {
            ADD_FAILURE() << "the output ended before the terminal showed " << what;
            return false;
        }
        take_output(buffer, static_cast<std::size_t>(count_read));
    }
    return true;
}

void TerminalSession::resize(int columns, int rows) {
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // The emulated screen changes first, so what the program redraws on the signal lands on the
    // new size.
    screen_.resize(columns, rows);
    ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the program
}

void TerminalSession::signal(int signal_number) { kill(pid_, signal_number); }

// Closing the master hangs up the terminal, which sends SIGHUP to the session's leader. The report
// pipe stays open, so wait_exit can still read the exit report.
void TerminalSession::hang_up() {
    close(master_);
    master_ = -1;
    close(slave_);
    slave_ = -1;
}

bool TerminalSession::wait_stopped() {
    int status = 0;
    std::int64_t deadline = now_ms() + TIMEOUT_MS;
    while (now_ms() < deadline) {
        // WUNTRACED makes waitpid report a stopped child as well as an ended one; an ended one
        // gives false.
        pid_t result = waitpid(pid_, &status, WUNTRACED | WNOHANG);
        if (result == pid_ && WIFSTOPPED(status)) return true;
        if (result == pid_) return false;
        struct pollfd none {-1, 0, 0};
        poll(&none, 0, 5);
    }
    return false;
}

// Compares with the mode recorded before the program started; an empty result means that flags and
// control characters are as they were. It needs slave_ open, so after hang_up it can only return
// the error text.
std::string TerminalSession::mode_difference() const {
    struct termios now {};
    if (tcgetattr(slave_, &now) != 0) return "cannot read the terminal's mode";
    std::string difference;
    if (now.c_iflag != original_mode_.c_iflag) difference += "input flags; ";
    if (now.c_oflag != original_mode_.c_oflag) difference += "output flags; ";
    if (now.c_lflag != original_mode_.c_lflag) difference += "local flags; ";
    if (now.c_cflag != original_mode_.c_cflag) difference += "control flags; ";
    if (std::memcmp(now.c_cc, original_mode_.c_cc, sizeof now.c_cc) != 0) difference += "control characters; ";
    return difference;
}

}  // namespace testing_support
