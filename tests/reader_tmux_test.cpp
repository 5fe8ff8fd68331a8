// The reader inside a real tmux server: every menu and page as a tmux client
// shows it, cell by cell and in colour. tmux keeps its own
// grid and does not treat the right edge as xterm does (a cursor move after a
// glyph in column 80 counts from one past the edge), so what libvterm shows in
// the other end-to-end tests is not enough to know what a person sees there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness/emulated_terminal.hpp"
#include "harness/terminal_session.hpp"
#include "issue_assets.hpp"
#include "tests/support/article_pages.hpp"
#include "tests/support/menu_screens.hpp"

namespace {

namespace keys = testing_support::keys;

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char character : text) result += character == '\'' ? std::string("'\\''") : std::string(1, character);
    return result + "'";
}

// The absolute path of the tmux on PATH; empty if there is none.
std::string tmux_program() {
    std::string path;
    if (FILE* pipe = popen("command -v tmux", "r")) {
        char buffer[4096];
        if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) path = buffer;
        pclose(pipe);
    }
    if (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

// One tmux server on a socket of its own, 80x25 without a status line, its
// one pane running the reader with TERM set to `term`, and a tmux client
// attached to it in the terminal of the harness, which shows what tmux draws
// as a person's terminal would. The reader's idle reports come through a FIFO
// that the pane's shell opens as descriptor 3.
class TmuxPane {
public:
    explicit TmuxPane(const std::string& term) {
        std::string pattern = (std::filesystem::temp_directory_path() / "reader-tmux-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        directory_ = pattern;
        const std::string fifo = directory_ + "/idle";
        if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        // Opened before the pane starts, so that its shell's open does not wait.
        idle_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (idle_ < 0) throw std::runtime_error("cannot open the FIFO of the idle reports");
        if (tmux_program().empty()) throw std::runtime_error("no tmux on PATH (scripts/setup installs it)");
        const std::string pane_command = "exec 3>" + quoted(fifo) + "; TERM=" + term + " CONSOLE_IDLE_FD=3 exec " +
                                         quoted(testing_support::built_program("reader"));
        // The status line is off before the session exists, so the reader starts in 25 rows.
        tmux("start-server \\; set-option -g status off \\; new-session -d -x 80 -y 25 " + quoted(pane_command));
        testing_support::SessionOptions options;
        options.command = {tmux_program(), "-f", "/dev/null", "-S", socket(), "attach-session"};
        client_ = std::make_unique<testing_support::TerminalSession>(options);
    }
    ~TmuxPane() {
        tmux("kill-server");
        client_.reset();
        if (idle_ >= 0) close(idle_);
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // Types `key` (its bytes as they are, into the pane) and waits until the
    // reader has read it and waits for the next one.
    void press(std::string_view key) {
        take_reports(std::chrono::milliseconds(0));
        std::string arguments = "send-keys -H";
        for (char byte : key) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(byte));
            arguments += hex;
        }
        tmux(arguments);
        wait_for_read(read_ + static_cast<long>(key.size()));
    }

    // Waits until the reader has read `count` bytes (keys, and the answers
    // tmux gave its questions) and waits for a key; false after ten seconds.
    bool wait_for_read(long count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read_ < count && std::chrono::steady_clock::now() < deadline)
            take_reports(std::chrono::milliseconds(100));
        return read_ >= count;
    }

    // Waits until the client's terminal shows `cells` with the cursor at
    // `column`, `row` (tmux may still be drawing what the reader wrote); the
    // differences seen last if that does not happen within ten seconds.
    std::string wait_for_screen(const console::CellGrid& cells, int column, int row) {
        auto differences = [&](const testing_support::EmulatedTerminal& shown) {
            std::string found = compare_with(shown, cells);
            if (shown.cursor_column() != column || shown.cursor_row() != row)
                found += "cursor at (" + std::to_string(shown.cursor_column()) + "," +
                         std::to_string(shown.cursor_row()) + "), expected (" + std::to_string(column) + "," +
                         std::to_string(row) + ")\n";
            return found;
        };
        if (client_->wait_for_screen([&](const auto& shown) { return differences(shown).empty(); }, "the screen"))
            return "";
        return differences(client_->screen());
    }

private:
    std::string socket() const { return directory_ + "/socket"; }

    // The output of a tmux command line on this server.
    std::string tmux(const std::string& arguments) const {
        const std::string command = "TERM=xterm-256color " + quoted(tmux_program()) + " -f /dev/null -S " +
                                    quoted(socket()) + " " + arguments + " 2>&1";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t length;
            while ((length = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, length);
            pclose(pipe);
        }
        return output;
    }

    // Reads the reader's reports that come within `wait`, keeping the count
    // of bytes it has read.
    void take_reports(std::chrono::milliseconds wait) {
        pollfd ready{idle_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return;
        char buffer[4096];
        ssize_t length;
        while ((length = read(idle_, buffer, sizeof buffer)) > 0) {
            reports_.append(buffer, static_cast<std::size_t>(length));
            for (std::size_t end = reports_.find('\n'); end != std::string::npos; end = reports_.find('\n')) {
                // "idle WRITTEN READ": the bytes written to the terminal and read from it.
                const std::string line = reports_.substr(0, end);
                reports_.erase(0, end + 1);
                if (line.rfind("idle ", 0) != 0) continue;
                const std::size_t read_at = line.find(' ', 5);
                if (read_at != std::string::npos)
                    read_ = std::max(read_, std::strtol(line.c_str() + read_at + 1, nullptr, 10));
            }
        }
    }

    std::string directory_;
    int idle_ = -1;
    std::string reports_;
    long read_ = -1;  // no report yet
    std::unique_ptr<testing_support::TerminalSession> client_;
};

struct TmuxCase {
    const char* name;
    const char* term;
    std::vector<const char*> keys;  // typed from the start, each waited for
    const console::ScreenImage* image;
    std::string_view bar_label;  // on the menus: the label under the light bar at column 61; empty on a page
    int bar_row;
    int cursor_column, cursor_row;
    const assets::ArticleRef* article = nullptr;  // an article shown at `top` instead of the image
    int top = 0;
};

void PrintTo(const TmuxCase& test, std::ostream* out) { *out << test.name; }

class ReaderInTmux : public ::testing::TestWithParam<TmuxCase> {};

TEST_P(ReaderInTmux, ShowsEachScreenCellForCell) {
    const TmuxCase& test = GetParam();
    TmuxPane pane(test.term);
    ASSERT_TRUE(pane.wait_for_read(0)) << "the reader did not wait for a key in tmux";
    for (const char* key : test.keys) pane.press(key);
    const console::CellGrid expected = test.article != nullptr ? testing_support::expected_page(*test.article, test.top)
                                       : !test.bar_label.empty()
                                           ? testing_support::with_bar(*test.image, test.bar_label, test.bar_row)
                                           : test.image->cells;
    EXPECT_EQ(pane.wait_for_screen(expected, test.cursor_column, test.cursor_row), "");
}

// The menus, each sub-menu and the way back from two, the pages of the main
// menu and of the board ads, where the art reaches column 80, and the first
// review as it opens and scrolled (the rows moved by the terminal).
std::vector<TmuxCase> cases() {
    using namespace assets;
    const char* const DOWN = keys::DOWN;
    const char* const ENTER = keys::ENTER;
    const char* const ESCAPE = keys::ESCAPE;
    const ArticleRef* const review = &review_refs[static_cast<std::size_t>(reviews_menu_screen_labels[0].row)];
    const std::vector<TmuxCase> screens = {
        {"main_menu", "", {}, &main_menu_screen, " Introduction", 4, 0, 0},
        {"reviews_menu", "", {DOWN, ENTER}, &reviews_menu_screen, reviews_menu_screen_labels[0].text, 3, 0, 0},
        {"news_menu", "", {DOWN, DOWN, ENTER}, &news_menu_screen, news_menu_screen_labels[0].text, 3, 0, 0},
        {"ads_menu", "", {DOWN, DOWN, DOWN, ENTER}, &ads_menu_screen, ads_menu_screen_labels[0].text, 3, 0, 0},
        {"main_menu_after_reviews", "", {DOWN, ENTER, ESCAPE}, &main_menu_screen, " Game Reviews", 5, 0, 0},
        {"main_menu_after_ads", "", {DOWN, DOWN, DOWN, ENTER, ESCAPE}, &main_menu_screen, " Board Ads", 7, 0, 0},
        {"introduction", "", {ENTER}, &intro_screen, "", 0, 80, 25},
        {"credits", "", {keys::UP, ENTER}, &credits_screen, "", 0, 80, 25},
        {"first_advert", "", {DOWN, DOWN, DOWN, ENTER, ENTER}, &ad_screen_1, "", 0, 69, 3},
        {"second_advert", "", {DOWN, DOWN, DOWN, ENTER, keys::UP, ENTER}, &ad_screen_2, "", 0, 1, 5},
        {"review", "", {DOWN, ENTER, ENTER}, nullptr, "", 0, 0, 0, review, 0},
        {"review_scrolled", "", {DOWN, ENTER, ENTER, DOWN, DOWN, DOWN, keys::UP}, nullptr, "", 0, 0, 0, review, 160},
    };
    std::vector<TmuxCase> result;
    for (const char* term : {"tmux-256color", "xterm-256color"}) {
        for (TmuxCase test : screens) {
            test.term = term;
            // On a menu the cursor waits just after the bar's label, at the
            // start of the next row where the label ends in column 80.
            if (!test.bar_label.empty()) {
                const int after = 61 + static_cast<int>(test.bar_label.size());
                test.cursor_column = after > 80 ? 1 : after;
                test.cursor_row = after > 80 ? test.bar_row + 1 : test.bar_row;
            }
            // In an article the cursor waits on the marker, in column 1.
            if (test.article != nullptr) {
                const int marker = reader::marker_row(static_cast<std::int16_t>(test.top), test.article->length);
                test.cursor_column = 1;
                test.cursor_row = testing_support::ARTICLE_WINDOW_TOP - 1 + std::max(marker, 1);
            }
            result.push_back(test);
        }
    }
    return result;
}

INSTANTIATE_TEST_SUITE_P(Screens, ReaderInTmux, ::testing::ValuesIn(cases()), [](const auto& test) {
    std::string name = std::string(test.param.term) + "_" + test.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
