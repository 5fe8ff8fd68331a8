// The programs' command line, read as both Debian's users and BBS software
// expect: `--help` and `--version` print to the standard output and end the
// program with status 0, before the terminal is touched; every other argument
// (a node number, the path of a drop file) is ignored and the program runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

// What a program says about itself.
struct ProgramDescription {
    std::string_view installed_name;  // the command's name once installed, e.g. "embers-reader"
    std::string_view how_to_quit;     // one line ending in '\n', right after the usage line
    std::string_view summary;         // what it does, lines ending in '\n', after the usage line
    std::string_view details;         // keys and exit statuses, lines ending in '\n', after the options
};

// The version of the package, as --version prints it.
std::string_view package_version();

// The text `--help` prints, and the text `--version` prints.
std::string help_text(const ProgramDescription& program);
std::string version_text(const ProgramDescription& program);

// Reads the arguments after the program's name. On `--help` or `--version`
// (the first of them counts; "--" ends the options) prints its text to the
// standard output and returns the exit status: 0, or 1 when the output cannot
// be written. Empty when the program is to run.
std::optional<int> answer_standard_options(int argument_count, const char* const* arguments,
                                           const ProgramDescription& program);

}  // namespace console
