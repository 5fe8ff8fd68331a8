// The archive the group uploads, opened as a caller would (cmake -E tar
// unpacks ZIP files): exactly the files it should hold, FILE_ID.DIZ within
// the limits BBS software reads, the info file 80 columns wide, every .BIN
// file the compiled screen's 4000 bytes with a SAUCE record saying 80
// columns, and every article the text the reader shows; every entry dated as
// the issue, and the same bytes from a second build in another time zone.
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
            EXPECT_GE(static_cast<unsigned char>(character), 32)
                << name << ": control code " << int(static_cast<unsigned char>(character)) << " on line " << index + 1;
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
// clang-format off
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
// clang-format on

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
    // The box of its first four lines has an even right edge.
    for (std::size_t index = 1; index < 4 && index < lines.size(); ++index)
        EXPECT_EQ(lines[index].size(), lines[0].size()) << "line " << index + 1 << ": " << lines[index];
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
        EXPECT_EQ(byte(94), 5u);                                                       // binary text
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

// An entry of the archive's central directory, with the date and time its
// local header repeats.
struct ZipEntry {
    std::string name;
    unsigned date = 0, time = 0;  // DOS: (year-1980)<<9 | month<<5 | day; hours<<11 | minutes<<5 | seconds/2
    unsigned local_date = 0, local_time = 0;
    unsigned extra_length = 0;  // of both headers
};

unsigned little_endian(const std::string& bytes, std::size_t at, std::size_t size) {
    unsigned value = 0;
    for (std::size_t index = size; index-- > 0;) value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + index));
    return value;
}

// The entries of the ZIP file in `bytes`, from its end-of-central-directory
// record; fails the test on a layout it cannot follow.
std::vector<ZipEntry> zip_entries(const std::string& bytes) {
    std::vector<ZipEntry> entries;
    std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    EXPECT_NE(end, std::string::npos) << "no end-of-central-directory record";
    if (end == std::string::npos) return entries;
    unsigned count = little_endian(bytes, end + 10, 2);
    std::size_t at = little_endian(bytes, end + 16, 4);
    for (unsigned index = 0; index < count; ++index) {
        EXPECT_EQ(bytes.substr(at, 4), std::string("PK\x01\x02", 4)) << "central header " << index;
        if (bytes.substr(at, 4) != std::string("PK\x01\x02", 4)) break;
        ZipEntry entry;
        entry.time = little_endian(bytes, at + 12, 2);
        entry.date = little_endian(bytes, at + 14, 2);
        std::size_t name_length = little_endian(bytes, at + 28, 2);
        std::size_t central_extra = little_endian(bytes, at + 30, 2);
        std::size_t comment_length = little_endian(bytes, at + 32, 2);
        std::size_t local = little_endian(bytes, at + 42, 4);
        entry.name = bytes.substr(at + 46, name_length);
        EXPECT_EQ(bytes.substr(local, 4), std::string("PK\x03\x04", 4)) << entry.name;
        entry.local_time = little_endian(bytes, local + 10, 2);
        entry.local_date = little_endian(bytes, local + 12, 2);
        entry.extra_length = static_cast<unsigned>(central_extra) + little_endian(bytes, local + 28, 2);
        entries.push_back(entry);
        at += 46 + name_length + central_extra + comment_length;
    }
    return entries;
}

TEST_F(ReleaseArchive, EveryEntryIsDatedAsTheIssueAtNoon) {
    // The manifest's date: 5 November 1993, and the time release-files gives every file.
    constexpr unsigned issue_day = (1993 - 1980) << 9 | 11 << 5 | 5;
    constexpr unsigned noon = 12 << 11;
    std::vector<ZipEntry> entries = zip_entries(read_file(RELEASE_ARCHIVE));
    EXPECT_EQ(entries.size(), std::size(SCREENS) + std::size(ARTICLES) + 2);
    for (const ZipEntry& entry : entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.date, issue_day);
        EXPECT_EQ(entry.time, noon);
        EXPECT_EQ(entry.local_date, issue_day);
        EXPECT_EQ(entry.local_time, noon);
        EXPECT_EQ(entry.extra_length, 0u) << "no Unix extras, whose times would be the build's";
    }
}

// The archive built again from the same sources, as the build makes it, in
// another folder, later, and in a time zone fourteen hours east of UTC: the
// same bytes as the build's.
TEST(ReleaseRebuild, GivesTheSameBytes) {
    std::string folder_template = (fs::path(::testing::TempDir()) / "release_rebuild.XXXXXX").string();
    ASSERT_NE(mkdtemp(folder_template.data()), nullptr);
    fs::path folder = folder_template;
    std::string files = (folder / "files").string(), archive = (folder / "EMBERS05.ZIP").string();
    std::string command = "TZ=XST-14 '" SCREEN_TOOL_PATH "' release-files '" ISSUE_MANIFEST "' '" + files +
                          "' --diz '" RELEASE_SOURCES "/file_id.diz' --info '" RELEASE_SOURCES "/embers05.txt'" +
                          " && TZ=XST-14 '" CMAKE_COMMAND "' -DZIP='" ZIP_PATH "' -DFOLDER='" + files +
                          "' -DARCHIVE='" + archive + "' -P '" RELEASE_PACK_SCRIPT "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string rebuilt = read_file(archive), built = read_file(RELEASE_ARCHIVE);
    EXPECT_FALSE(built.empty());
    EXPECT_TRUE(rebuilt == built) << "the rebuilt archive (" << rebuilt.size() << " bytes) differs from "
                                  << RELEASE_ARCHIVE << " (" << built.size() << " bytes)";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
