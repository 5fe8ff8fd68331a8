#include "console/terminal/descriptors.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/terminal/signals.hpp"

namespace console::terminal_edge {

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

}  // namespace console::terminal_edge
