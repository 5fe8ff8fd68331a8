// --help and --version of both programs, and the arguments they ignore: what
// reaches the standard output and the exit status, without a terminal; and
// a reader started as a BBS starts a door, with a node number and a drop file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "issue_assets.hpp"
#include "tests/support/menu_screens.hpp"
#include "harness/terminal_session.hpp"

namespace {

struct ProgramRun {
    int status = -1;
    std::string output;
    std::string errors;
};

std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs `program` with `arguments` (shell words) and no terminal: the standard
// input from /dev/null, the outputs to files.
ProgramRun run_without_terminal(const std::string& program, const std::string& arguments) {
    std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "command_line_test";
    std::filesystem::create_directories(folder);
    std::filesystem::path output = folder / "output", errors = folder / "errors";
    std::string command = "'" + testing_support::built_program(program) + "' " + arguments + " </dev/null >'" +
                          output.string() + "' 2>'" + errors.string() + "'";
    int status = std::system(command.c_str());
    return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_all(output), read_all(errors)};
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(StandardOptions, PrintToTheStandardOutputAndEndWithStatus0) {
    struct Case {
        const char* program;
        const char* arguments;
        std::string first_line;
    };
    const std::string version = MAGAZINE_VERSION;
    const Case cases[] = {
        {"reader", "--help", "Usage: embers-reader [OPTION]... [ARGUMENT]..."},
        {"reader", "--version", "embers-reader (EMBERS) " + version},
        {"apply", "--help", "Usage: embers-apply [OPTION]... [ARGUMENT]..."},
        {"apply", "--version", "embers-apply (EMBERS) " + version},
        // Among the arguments a BBS passes, the first of the two counts.
        {"reader", "3 --version --help", "embers-reader (EMBERS) " + version},
        {"apply", "/bbs/node3/DOOR.SYS --help --version", "Usage: embers-apply [OPTION]... [ARGUMENT]..."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.program) + " " + test.arguments);
        ProgramRun run = run_without_terminal(test.program, test.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(first_line(run.output), test.first_line);
        EXPECT_EQ(run.errors, "");
    }
    // The help leads with how to quit, right after the usage line.
    const std::pair<const char*, const char*> quitting[] = {
        {"reader", "To quit: Esc at the main menu (elsewhere Esc goes back); Ctrl-\\ at once."},
        {"apply", "To quit: Ctrl-\\ breaks off at once, writing nothing (the 23rd answer ends it)."},
    };
    for (const auto& [program, line] : quitting) {
        std::string output = run_without_terminal(program, "--help").output;
        EXPECT_EQ(first_line(output.substr(output.find('\n') + 1)), line) << program;
    }
    // The help names both options and where the manual is.
    ProgramRun help = run_without_terminal("reader", "--help");
    for (const char* part : {"\n      --help ", "\n      --version ", "man embers-reader\n"})
        EXPECT_NE(help.output.find(part), std::string::npos) << part;
}

TEST(StandardOptions, AFullStandardOutputIsAFailure) {
    for (const char* program : {"reader", "apply"}) {
        std::string command = "'" + testing_support::built_program(program) + "' --version >/dev/full 2>/dev/null";
        int status = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << program;
    }
}

// A BBS runs a door with the node number and the drop file's path; after
// "--" even an option's name is an argument to ignore.
TEST(OtherArguments, AreIgnoredAndTheReaderRuns) {
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader"), "7", "/bbs/node7/DOOR.SYS", "--", "--version"};
    testing_support::TerminalSession session(options);
    ASSERT_TRUE(session.wait_idle());
    EXPECT_EQ(compare_with(session.screen(), testing_support::with_bar(assets::main_menu_screen, " Introduction", 4)), "");
    session.send(testing_support::keys::ESCAPE);
    EXPECT_EQ(session.wait_exit(), 0);
}

}  // namespace
