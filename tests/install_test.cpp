// `cmake --install` of the build folder, into a staging folder (DESTDIR) as
// a person installing to a prefix of their own would: the manual pages name
// the installed paths of the documentation they refer to, and those files
// are there.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string command_output(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    pclose(pipe);
    return output;
}

TEST(Install, TheManualPagesNameTheInstalledDocumentation) {
    std::string folder_template = (fs::path(::testing::TempDir()) / "install_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(folder_template.data()), nullptr);
    fs::path staging = folder_template;
    for (const char* prefix : {"/usr/local", "/opt/embers"}) {
        SCOPED_TRACE(prefix);
        std::string install = "DESTDIR='" + staging.string() +
                              "' '" CMAKE_COMMAND "' --install '" BINARY_DIRECTORY "' --prefix " + prefix +
                              " >/dev/null 2>&1";
        ASSERT_EQ(std::system(install.c_str()), 0) << install;
        fs::path root = staging / fs::path(prefix).relative_path();
        std::string documentation = std::string(prefix) + "/share/doc/embers/";
        for (const char* name : {"README.md", "doors.md"})
            EXPECT_TRUE(fs::exists(root / "share/doc/embers" / name)) << name;
        for (const char* page : {"embers-reader.1", "embers-apply.1"}) {
            fs::path installed = root / "share/man/man1" / (std::string(page) + ".gz");
            ASSERT_TRUE(fs::exists(installed)) << installed;
            std::string text = command_output("gzip -dc '" + installed.string() + "'");
            EXPECT_NE(text.find(documentation + "doors.md"), std::string::npos) << page;
            EXPECT_NE(text.find(documentation + "README.md"), std::string::npos) << page;
            EXPECT_EQ(text.find("/usr/share/doc/"), std::string::npos) << page;
        }
    }
    std::error_code ignored;
    fs::remove_all(staging, ignored);
}

}  // namespace
