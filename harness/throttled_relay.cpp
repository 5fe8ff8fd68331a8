// throttled_relay [--keys KEY_BYTES_PER_SECOND] [--read-at-rate] BYTES_PER_SECOND PROGRAM [ARGUMENT...]
//
// A slow link with a relay that buffers, as BBS software, sshd or a modem
// emulator is: PROGRAM runs on a pseudo-terminal of the relay's own (its size
// that of the relay's standard input), everything it writes is read at once
// into the relay's buffer, and passed on to the relay's standard output at
// BYTES_PER_SECOND. With --read-at-rate, the relay reads PROGRAM's output only
// as fast as it passes it on, a few bytes each tick, as a serial line takes
// them: what PROGRAM writes beyond that waits in the kernel's buffer of the
// pseudo-terminal, and once that is full PROGRAM's writes wait too. Keys from the standard input (put in raw mode)
// reach PROGRAM at once; with --keys, at KEY_BYTES_PER_SECOND, a byte at a time as a serial line brings them, and the
// relay's terminal says that line's speed (at 10 bits a byte, where termios has a speed for it, as a getty sets it).
// Descriptors other than 0-2 are passed on to PROGRAM as they are (the
// harness's idle reports). Ends when PROGRAM has ended and all it wrote was
// passed on, with PROGRAM's exit status (128 + N after signal N).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "harness/whole_number.hpp"

namespace {

// How often the relay passes bytes on while it holds some.
constexpr int TICK_MS = 5;

std::int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

bool write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// The termios speed of a line that carries `bits_per_second`, where there is one.
std::optional<speed_t> line_speed(long bits_per_second) {
    constexpr std::pair<long, speed_t> SPEEDS[] = {{110, B110},   {300, B300},   {600, B600},   {1200, B1200},
                                                   {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}};
    for (const auto& [rate, speed] : SPEEDS)
        if (rate == bits_per_second) return speed;
    return std::nullopt;
}

// Bytes held for a link, passed on no faster than its rate.
struct Throttle {
    explicit Throttle(long rate) : bytes_per_second(rate) {}
    long bytes_per_second;
    std::string held;
    std::size_t passed = 0;
    double allowance = 0;  // bytes the link may carry now
    std::int64_t last_tick = now_us();

    bool holding() const { return passed < held.size(); }
    // The bytes the link may carry now, the credit of an idle link capped at one tick's.
    std::size_t room() {
        std::int64_t now = now_us();
        allowance =
            std::min(allowance + static_cast<double>(now - last_tick) * static_cast<double>(bytes_per_second) / 1e6,
                     static_cast<double>(bytes_per_second) * TICK_MS / 1000 + 1);
        last_tick = now;
        return static_cast<std::size_t>(allowance);
    }
    void hold(const char* bytes, std::size_t count) {
        if (!holding()) last_tick = now_us();  // the link was idle: no credit for it
        held.append(bytes, count);
    }
    // Passes on to `fd` what the link carries by now; false when `fd` takes nothing.
    bool pass_on(int fd) {
        auto due = std::min(room(), held.size() - passed);
        if (due == 0) return true;
        if (!write_all(fd, held.data() + passed, due)) return false;
        passed += due;
        allowance -= static_cast<double>(due);
        if (passed == held.size()) {
            held.clear();
            passed = 0;
        }
        return true;
    }
};

}  // namespace

int main(int argument_count, char** arguments) {
    std::optional<long> key_rate;
    bool read_at_rate = false;
    for (bool options = true; options && argument_count > 1;) {
        std::string option = arguments[1];
        if (option == "--keys" && argument_count > 2) {
            key_rate = testing_support::whole_number<long>(arguments[2]);
            if (!key_rate || *key_rate <= 0) key_rate = 0;
            arguments += 2;
            argument_count -= 2;
        } else if (option == "--read-at-rate") {
            read_at_rate = true;
            ++arguments;
            --argument_count;
        } else {
            options = false;
        }
    }
    std::optional<long> rate = argument_count < 3 ? std::nullopt : testing_support::whole_number<long>(arguments[1]);
    if (!rate || *rate <= 0 || key_rate == 0) {
        std::fprintf(stderr,
                     "usage: throttled_relay [--keys KEY_BYTES_PER_SECOND] [--read-at-rate] BYTES_PER_SECOND PROGRAM "
                     "[ARGUMENT...]\n");
        return 2;
    }
    const long bytes_per_second = *rate;
    struct winsize size {};
    if (ioctl(0, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) size = {25, 80, 0, 0};
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        std::perror("throttled_relay: openpty");
        return 2;
    }
    if (key_rate) {
        struct termios line {};
        std::optional<speed_t> speed = line_speed(*key_rate * 10);
        if (speed && (tcgetattr(slave, &line) != 0 || cfsetispeed(&line, *speed) != 0 ||
                      cfsetospeed(&line, *speed) != 0 || tcsetattr(slave, TCSANOW, &line) != 0)) {
            std::perror("throttled_relay: line speed");
            return 2;
        }
    }
    // Keys pass on as they come only from an input in raw mode.
    struct termios saved {};
    bool raw = tcgetattr(0, &saved) == 0;
    if (raw) {
        struct termios mode = saved;
        cfmakeraw(&mode);
        if (tcsetattr(0, TCSANOW, &mode) != 0) {
            std::perror("throttled_relay: raw mode");
            return 2;
        }
    }
    pid_t child = fork();
    if (child == 0) {
        // PROGRAM runs only with the relay's terminal as its controlling terminal and its 0-2.
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
        for (int fd = 0; fd <= 2; ++fd)
            if (dup2(slave, fd) < 0) _exit(126);
        close(slave);
        close(master);
        execvp(arguments[2], arguments + 2);
        _exit(127);
    }
    if (child < 0) {
        std::perror("throttled_relay: fork");
        if (raw) (void)tcsetattr(0, TCSANOW, &saved);  // on the way out: nothing more to do if it fails
        return 2;
    }
    close(slave);
    signal(SIGPIPE, SIG_IGN);

    Throttle output(bytes_per_second);
    Throttle keys(key_rate.value_or(0));
    bool program_open = true;
    bool input_open = true;
    while (program_open || output.holding()) {
        // Reading at the rate, the program's output is read only while the link has room for it.
        std::size_t room = read_at_rate ? output.room() : sizeof(char[8192]);
        bool read_output = program_open && room > 0;
        struct pollfd fds[2] = {{input_open ? 0 : -1, POLLIN, 0}, {read_output ? master : -1, POLLIN, 0}};
        int timeout = output.holding() || keys.holding() || (program_open && !read_output) ? TICK_MS : -1;
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        char buffer[8192];
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            ssize_t count = read(0, buffer, sizeof buffer);
            if (count <= 0)
                input_open = false;
            else if (key_rate)
                keys.hold(buffer, static_cast<std::size_t>(count));
            else
                write_all(master, buffer, static_cast<std::size_t>(count));
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t count = read(master, buffer, std::min(room, sizeof buffer));
            if (count > 0) {
                output.hold(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                program_open = false;  // the program and everything it started have closed the terminal
            }
        }
        if (keys.holding() && program_open) keys.pass_on(master);
        if (output.holding() && !output.pass_on(1)) break;
    }
    if (raw) (void)tcsetattr(0, TCSANOW, &saved);  // on the way out: nothing more to do if it fails
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
