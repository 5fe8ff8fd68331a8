// Servers of a test's own on 127.0.0.1 (sshd, inetd): a free port, the daemon
// run in the foreground with its log read from its standard error, and a wait
// for a process that is not a child of the test to end.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A port of 127.0.0.1 that was free a moment ago; -1 if none could be had.
int free_loopback_port();

// Waits until the process `pid` (not a child of ours) has ended; false after `timeout_ms`.
bool process_ends(pid_t pid, int timeout_ms);

// A daemon in the foreground, its standard output and error read as its log;
// ended with SIGTERM when the object goes.
class TestDaemon {
public:
    TestDaemon() = default;
    ~TestDaemon() { stop(); }
    TestDaemon(const TestDaemon&) = delete;
    TestDaemon& operator=(const TestDaemon&) = delete;

    // Starts `command` (the program's path first) and reads its log until it
    // holds `ready`: true then; false if the daemon ended, its log showed
    // `failed` (when not empty) or `timeout_ms` passed first (a daemon that
    // is still running is then stopped).
    bool start(const std::vector<std::string>& command, std::string_view ready, int timeout_ms,
               std::string_view failed = {});
    // Ends the daemon with SIGTERM and waits for it.
    void stop();
    // What the daemon logged so far.
    std::string log();

private:
    // Reads what the daemon logged, waiting up to `timeout_ms` for the first
    // bytes; false when its log has ended or nothing came.
    bool read_log(int timeout_ms);

    pid_t pid_ = -1;
    int log_fd_ = -1;
    std::string log_;
};

}  // namespace testing_support
