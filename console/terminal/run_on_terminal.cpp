#include "console/terminal/run_on_terminal.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace console {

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
