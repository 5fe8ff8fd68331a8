#include "console/command_line.hpp"

#include <cstdio>
#include <string>

namespace console {

std::string_view package_version() { return MAGAZINE_VERSION; }

std::string help_text(const ProgramDescription& program) {
    std::string text = "Usage: " + std::string(program.installed_name) + " [OPTION]... [ARGUMENT]...\n";
    text += program.how_to_quit;
    text += program.summary;
    text +=
        "\n"
        "      --help     display this help and exit\n"
        "      --version  output version information and exit\n"
        "Any other argument, such as the node number or the drop file a BBS passes\n"
        "to a door, is ignored.\n"
        "\n";
    text += program.details;
    text += "\nFull documentation: man " + std::string(program.installed_name) + "\n";
    return text;
}

std::string version_text(const ProgramDescription& program) {
    return std::string(program.installed_name) + " (EMBERS) " + std::string(package_version()) +
           "\n"
           "EMBERS #5, November 1993, the magazine of Quiet Ember Visions.\n";
}

std::optional<int> answer_standard_options(int argument_count, const char* const* arguments,
                                           const ProgramDescription& program) {
    for (int index = 1; index < argument_count; ++index) {
        std::string_view argument = arguments[index];
        if (argument == "--") break;
        std::string text;
        if (argument == "--help") text = help_text(program);
        else if (argument == "--version") text = version_text(program);
        else continue;
        // A closed or full standard output is a failure to say so, as GNU programs do.
        bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
        return std::fflush(stdout) == 0 && written ? 0 : 1;
    }
    return std::nullopt;
}

}  // namespace console
