// The archive the group uploads, opened as a caller would (cmake -E tar
// unpacks ZIP files): exactly the files it should hold, FILE_ID.DIZ within
// the limits BBS software reads, the info file 80 columns wide, every .BIN
// file the compiled screen's 4000 bytes with a SAUCE record saying 80
// columns, and every article the text the reader shows.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "issue_assets.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Lines ended by CR LF; fails the test on a line end without CR, or on
// bytes after the last line end.
std::vector<std::string> dos_lines(const std::string& bytes, const std::string& name) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_TRUE(end > start && bytes[end - 1] == '\r') << name << ": line " << lines.size() + 1 << " lacks its CR";
        lines.push_back(bytes.substr(start, end > start ? end - start - 1 : 0));
    }
    EXPECT_EQ(start, bytes.size()) << name << ": the last line has no line end";
    return lines;
}

// Code page 437 text: no control codes but the line ends.
void expect_printable(const std::vector<std::string>& lines, const std::string& name) {
    for (std::size_t index = 0; index < lines.size(); ++index)
        for (char character : lines[index])
            EXPECT_GE(static_cast<unsigned char>(character), 32) << name << ": control code " << int(static_cast<unsigned char>(character)) << " on line " << index + 1;
}

class ReleaseArchive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A folder of this process's own: ctest runs the cases side by side.
        std::string folder_template = (fs::path(::testing::TempDir()) / "release_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(folder_template.data()), nullptr);
        folder_ = folder_template;
        std::string command = "cd '" + folder_.string() + "' && '" CMAKE_COMMAND "' -E tar xf '" RELEASE_ARCHIVE "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    static std::string part(const std::string& name) { return read_file(folder_ / name); }

    static fs::path folder_;
};
fs::path ReleaseArchive::folder_;

struct ScreenPart {
    const char* name;
    const console::ScreenImage* screen;
};
const ScreenPart SCREENS[] = {
    {"MAINMENU.BIN", &assets::main_menu_screen},       {"REVIEWSM.BIN", &assets::reviews_menu_screen},
    {"NEWSMENU.BIN", &assets::news_menu_screen},       {"ADSMENU.BIN", &assets::ads_menu_screen},
    {"INTRO.BIN", &assets::intro_screen},              {"CREDITS.BIN", &assets::credits_screen},
    {"ADKESTRA.BIN", &assets::ad_screen_1},            {"ADMIDNIG.BIN", &assets::ad_screen_2},
    {"NEWSFRAM.BIN", &assets::news_frame_screen},      {"REVIEWF1.BIN", &assets::review_frame_screen_1},
    {"REVIEWF2.BIN", &assets::review_frame_screen_2},  {"REVIEWF3.BIN", &assets::review_frame_screen_3},
    {"REVIEWF4.BIN", &assets::review_frame_screen_4},  {"REVIEWF5.BIN", &assets::review_frame_screen_5},
    {"REVIEWF6.BIN", &assets::review_frame_screen_6},
};

// Each article by the menu row that opens it.
struct ArticlePart {
    const char* name;
    const assets::ArticleRef* article;
};
const ArticlePart ARTICLES[] = {
    {"SCENEREP.TXT", &assets::news_refs[3]},   {"NEWRELEA.TXT", &assets::news_refs[4]},
    {"MEMBERNE.TXT", &assets::news_refs[5]},   {"BOARDCHA.TXT", &assets::news_refs[6]},
    {"NIGHTSHA.TXT", &assets::review_refs[3]}, {"ROTORST2.TXT", &assets::review_refs[4]},
    {"ORBITALH.TXT", &assets::review_refs[5]}, {"WIZARDSO.TXT", &assets::review_refs[6]},
    {"GUTTERBA.TXT", &assets::review_refs[7]}, {"COBALTRU.TXT", &assets::review_refs[8]},
};

TEST_F(ReleaseArchive, HoldsTheDizTheInfoFileEveryScreenAndEveryArticle) {
    std::set<std::string> expected = {"FILE_ID.DIZ", "EMBERS05.TXT"};
    for (const ScreenPart& screen : SCREENS) expected.insert(screen.name);
    for (const ArticlePart& article : ARTICLES) expected.insert(article.name);
    std::set<std::string> held;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder_))
        held.insert(fs::relative(entry.path(), folder_).string());
    EXPECT_EQ(held, expected);
}

TEST_F(ReleaseArchive, FileIdDizIsAtMostTenLinesOf45CharactersNamingTheIssue) {
    std::string diz = part("FILE_ID.DIZ");
    std::vector<std::string> lines = dos_lines(diz, "FILE_ID.DIZ");
    EXPECT_GE(lines.size(), 3u);
    EXPECT_LE(lines.size(), 10u);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 45u) << line;
    expect_printable(lines, "FILE_ID.DIZ");
    for (const char* words : {"E M B E R S  #5", "November 1993", "Quiet Ember Visions"})
        EXPECT_NE(diz.find(words), std::string::npos) << words;
}

TEST_F(ReleaseArchive, TheInfoFileIsCp437TextOf80Columns) {
    std::string info = part("EMBERS05.TXT");
    std::vector<std::string> lines = dos_lines(info, "EMBERS05.TXT");
    EXPECT_GT(lines.size(), 10u);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    expect_printable(lines, "EMBERS05.TXT");
    EXPECT_NE(info.find("Quiet Ember Visions"), std::string::npos);
    // Drawn in code page 437: the box corners are bytes 0xD5 and 0xB8, not UTF-8.
    EXPECT_NE(info.find("\xD5\xCD"), std::string::npos);
}

TEST_F(ReleaseArchive, EveryScreenIsItsCellsAndASauceRecordSaying80Columns) {
    for (const ScreenPart& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        std::string bin = part(screen.name);
        ASSERT_EQ(bin.size(), 4000u + 1 + 128);
        bool cells_equal = true;
        for (std::size_t cell = 0; cell < 2000; ++cell)
            cells_equal = cells_equal &&
                          static_cast<std::uint8_t>(bin[2 * cell]) == screen.screen->cells[cell].character &&
                          static_cast<std::uint8_t>(bin[2 * cell + 1]) == screen.screen->cells[cell].attribute;
        EXPECT_TRUE(cells_equal) << "the cells differ from the screen the reader shows";
        EXPECT_EQ(bin[4000], '\x1A');  // the end of file before the record
        std::string sauce = bin.substr(4001);
        EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
        auto byte = [&](std::size_t offset) { return static_cast<unsigned>(static_cast<std::uint8_t>(sauce[offset])); };
        EXPECT_EQ(byte(90) | byte(91) << 8 | byte(92) << 16 | byte(93) << 24, 4000u);  // the file's size
        EXPECT_EQ(byte(94), 5u);   // binary text
        EXPECT_EQ(byte(95), 40u);  // its width in pairs of columns: 80
        EXPECT_EQ(byte(104), 0u);  // no comment lines
    }
}

TEST_F(ReleaseArchive, EveryArticleIsTheTextTheReaderShows) {
    constexpr std::size_t line_length = assets::ARTICLE_LINE;
    for (const ArticlePart& article : ARTICLES) {
        SCOPED_TRACE(article.name);
        ASSERT_GT(article.article->length, 0) << "no article on that row";
        std::vector<std::string> lines = dos_lines(part(article.name), article.name);
        std::size_t length = static_cast<std::size_t>(article.article->length);
        ASSERT_EQ(lines.size(), length / line_length);
        for (std::size_t index = 0; index < lines.size(); ++index) {
            // The store's line: the marker's column, the text, blanks to the end.
            std::size_t start = static_cast<std::size_t>(article.article->start) + index * line_length;
            std::string shown(reinterpret_cast<const char*>(assets::article_store.data()) + start + 1, line_length - 1);
            shown.erase(shown.find_last_not_of(' ') + 1);
            EXPECT_EQ(lines[index], shown) << "line " << index + 1;
        }
    }
}

}  // namespace
