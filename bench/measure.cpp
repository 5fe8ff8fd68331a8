// The benchmark: the reader's scripted tour in each output mode, its bytes
// beside what ncurses writes for the very same frames and beside the lower
// bound, then keys held down, the times from a key to its frame, and keys held
// down on slow links behind a relay that buffers.
// Bytes are counted exactly; times vary by machine and load. BENCH_FRAMES=1
// also lists every frame: its bytes, ncurses' bytes and the bound;
// BENCH_DUMP=folder writes each frame's bytes and ncurses' there;
// BENCH_NO_ALTERNATE_SCREEN=1 runs every row in a terminal without one;
// BENCH_REPETITIONS=N sets how often the frames are encoded again for the
// CPU times (20 by default); BENCH_TOUR_ONLY=1 leaves out what follows the tour.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/encoding_cost.hpp"
#include "bench/ncurses_replay.hpp"
#include "bench/tour.hpp"
#include "console/cp437.hpp"
#include "harness/terminal_session.hpp"
#include "harness/whole_number.hpp"

namespace {

using bench::Frame;
using bench::Part;
using testing_support::TerminalSession;
namespace keys = testing_support::keys;

struct Mode {
    const char* name;
    const char* short_name;  // in the names of the files BENCH_DUMP writes
    std::map<std::string, std::string> environment;
    bool cp437;
    const char* ncurses_term;  // nullptr: compared with the lower bound only
    bench::NcursesColours ncurses_colours;
    bench::TourTerminal terminal{cp437};
    // Where ncurses cannot write what the terminal takes (raw CP437), its
    // bytes are not compared; its CPU for the same frames on this entry is.
    const char* ncurses_cpu_term = nullptr;
};

// clang-format off
const Mode MODES[] = {
    {"UTF-8, 16 colours, TERM=xterm-256color", "sixteen", {}, false, "xterm-256color", bench::NcursesColours::sixteen},
    {"UTF-8, 24-bit colour, COLORTERM=truecolor (ncurses on xterm-direct)",
     "truecolor",
     {{"COLORTERM", "truecolor"}},
     false,
     "xterm-direct",
     bench::NcursesColours::direct},
    // tmux 3.3a: REP of single-byte characters only, and it does not say it has an alternate screen.
    {"UTF-8, 16 colours, as inside tmux 3.3a (TERM=tmux-256color)",
     "tmux",
     {{"TERM", "tmux-256color"}},
     false,
     "tmux-256color",
     bench::NcursesColours::sixteen,
     {false, testing_support::EmulatedTerminal::Repeats::single_byte_only, false}},
    {"raw CP437, 8 colours, TERM=ansi-bbs", "cp437", {{"TERM", "ansi-bbs"}}, true, nullptr, bench::NcursesColours::eight,
     bench::TourTerminal{true}, "ansi"},
    // Still no scroll regions, but insert and delete line move the article's rows.
    {"raw CP437, 8 colours, insert/delete line, TERM=ansi", "cp437-lines", {{"TERM", "ansi"}}, true, nullptr,
     bench::NcursesColours::eight, bench::TourTerminal{true}, "ansi"},
};
// clang-format on

int glyph_bytes(std::uint8_t code, bool cp437) {
    if (cp437 || code == ' ') return 1;
    char buffer[4];
    return console::append_utf8(console::CP437_TO_UNICODE[code], buffer);
}

bool looks_different(const testing_support::SeenCell& a, const testing_support::SeenCell& b) {
    if (a.code != b.code) return true;
    if (a.code == ' ') return console::background_of(a.attribute) != console::background_of(b.attribute);
    return a.attribute != b.attribute;
}

// The glyphs of the cells that changed since the frame before: no terminal can
// show the frame with fewer bytes unless it was told the text some other way
// (scrolled, repeated, erased, or kept on its other screen).
long long lower_bound(const Frame& before, const Frame& after, bool cp437) {
    long long bytes = 0;
    for (std::size_t index = 0; index < after.cells.size(); ++index)
        if (looks_different(before.cells[index], after.cells[index]))
            bytes += glyph_bytes(after.cells[index].code, cp437);
    return bytes;
}

struct Totals {
    int frames = 0;
    long long ours = 0, ncurses = 0, bound = 0;
};

void print_ratio(long long numerator, long long denominator) {
    if (denominator > 0)
        std::printf(" %9.3f", static_cast<double>(numerator) / static_cast<double>(denominator));
    else
        std::printf(" %9s", "-");
}

void print_row(const char* name, const Totals& totals, bool with_ncurses) {
    std::printf("  %-12s %6d %9lld", name, totals.frames, totals.ours);
    if (with_ncurses) {
        std::printf(" %9lld", totals.ncurses);
        print_ratio(totals.ours, totals.ncurses);
    } else {
        std::printf(" %9s %9s", "-", "-");
    }
    std::printf(" %9lld", totals.bound);
    print_ratio(totals.ours, totals.bound);
    std::printf("\n");
}

// A count given in `text` (a variable's value or an argument): a positive
// whole number, else the benchmark ends with status 2 rather than measure
// something other than what was asked.
int count_given(const char* what, const char* text) {
    std::optional<int> count = testing_support::whole_number<int>(text);
    if (!count || *count < 1) {
        std::fprintf(stderr, "measure: %s must be a positive whole number, not '%s'\n", what, text);
        std::exit(2);
    }
    return *count;
}

int repetitions() {
    const char* text = std::getenv("BENCH_REPETITIONS");
    return text != nullptr ? count_given("BENCH_REPETITIONS", text) : 20;
}

void print_cpu_times(const char* what, const std::vector<double>& times) {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double total = 0;
    for (double time : times) total += time;
    std::printf("  %-22s %9.4f %9.4f %9.2f\n", what, sorted[sorted.size() / 2], sorted.back(), total);
}

// The least of `times` in each entry of `least`, entry by entry.
void keep_least(std::vector<double>& least, const std::vector<double>& times) {
    if (least.empty()) least.assign(times.size(), std::numeric_limits<double>::max());
    for (std::size_t index = 0; index < least.size() && index < times.size(); ++index)
        least[index] = std::min(least[index], times[index]);
}

// The CPU of each frame, first included, encoded in this process: the
// presenter beside ncurses' refresh of the same frames (on `ncurses_term`,
// none when null). The two take turns, one replay of the tour each per
// repetition, so that a slow spell of a shared machine falls on both alike
// instead of on whichever happened to run during it.
void cpu_table(const Mode& mode, const std::vector<Frame>& frames, const bench::TourTerminal& terminal,
               const char* ncurses_term) {
    const int times = repetitions();
    std::vector<long long> bytes_of_frames;
    std::vector<double> ours_ms, ncurses_ms;
    bool ncurses_ran = ncurses_term != nullptr;
    for (int repetition = 0; repetition < times; ++repetition) {
        bench::FrameCosts ours = bench::encode_in_process(frames, mode.environment, terminal, 1);
        keep_least(ours_ms, ours.cpu_ms);
        bytes_of_frames = std::move(ours.bytes);
        if (!ncurses_ran) continue;
        std::vector<double> replay_ms;
        ncurses_ran =
            bench::replay_with_ncurses(frames, ncurses_term, mode.ncurses_colours, nullptr, 1, &replay_ms).size() ==
            frames.size();
        keep_least(ncurses_ms, replay_ms);
    }
    long long bytes = 0;
    for (long long frame_bytes : bytes_of_frames) bytes += frame_bytes;
    if (std::getenv("BENCH_FRAMES"))
        for (std::size_t index = 0; index < bytes_of_frames.size(); ++index)
            std::printf("    encoded %3zu %6lld %8.4f\n", index, bytes_of_frames[index], ours_ms[index]);
    std::printf("  CPU, ms per frame: every frame, the first too, the least of %d encodings, taking turns\n", times);
    std::printf("  %-22s %9s %9s %9s\n", "", "median", "worst", "tour");
    print_cpu_times("presenter", ours_ms);
    if (ncurses_ran) {
        print_cpu_times(mode.ncurses_term != nullptr ? "ncurses refresh" : "ncurses refresh, ansi", ncurses_ms);
        double total = 0, ncurses_total = 0;
        for (double time : ours_ms) total += time;
        for (double time : ncurses_ms) ncurses_total += time;
        std::printf("  %-22s %29.2f\n", "presenter / ncurses", total / ncurses_total);
    }
    std::printf("  %-22s %29lld\n", "bytes encoded here", bytes);
}

void tour_table(const Mode& mode) {
    bench::TourTerminal terminal = mode.terminal;
    const bool without_alternate_screen = std::getenv("BENCH_NO_ALTERNATE_SCREEN") != nullptr;
    if (without_alternate_screen) terminal.alternate_screen = false;
    std::vector<Frame> frames = bench::record_tour(bench::reader_tour(), mode.environment, terminal);
    std::printf("\n%s%s\n", mode.name, without_alternate_screen ? ", without an alternate screen" : "");
    if (frames.empty()) {
        std::printf("  the reader did not start\n");
        return;
    }
    std::vector<long long> ncurses;
    std::vector<std::string> ncurses_written;
    if (mode.ncurses_term != nullptr) {
        ncurses = bench::replay_with_ncurses(frames, mode.ncurses_term, mode.ncurses_colours, &ncurses_written);
        if (ncurses.size() != frames.size()) std::printf("  ncurses could not start on %s\n", mode.ncurses_term);
    }
    bool with_ncurses = ncurses.size() == frames.size();
    std::printf("  %-12s %6s %9s %9s %9s %9s %9s\n", "part", "frames", "bytes", "ncurses", "/ncurses", "bound",
                "/bound");
    std::printf("  %-12s %6d %9lld", "first frame", 1, frames.front().bytes);
    if (with_ncurses) std::printf(" %9lld", ncurses.front());
    std::printf("\n");
    Totals whole;
    Totals parts[3];
    for (std::size_t index = 0; index < frames.size(); ++index) {
        if (const char* folder = std::getenv("BENCH_DUMP")) {
            // Each frame's bytes, ours and ncurses', and its cells, to read side by side.
            auto dump = [&](const char* whose, const std::string& bytes) {
                std::string name =
                    std::string(folder) + "/" + mode.short_name + "-" + std::to_string(index) + "." + whose;
                FILE* file = std::fopen(name.c_str(), "wb");
                bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
                if (file != nullptr && std::fclose(file) != 0) written = false;
                if (!written) std::fprintf(stderr, "measure: cannot write %s\n", name.c_str());
            };
            dump("ours", frames[index].written);
            std::string cells;
            for (const testing_support::SeenCell& cell : frames[index].cells) {
                cells += static_cast<char>(cell.code);
                cells += static_cast<char>(cell.attribute);
            }
            dump("cells", cells);
            if (index < ncurses_written.size()) dump("ncurses", ncurses_written[index]);
        }
        if (index == 0) continue;  // the first frame is counted on its own line
        Totals step;
        step.frames = 1;
        step.ours = frames[index].bytes;
        step.ncurses = with_ncurses ? ncurses[index] : 0;
        step.bound = lower_bound(frames[index - 1], frames[index], mode.cp437);
        if (std::getenv("BENCH_FRAMES"))
            std::printf("    frame %2zu %-7s %6lld %6lld %6lld\n", index, bench::part_name(frames[index].part),
                        step.ours, step.ncurses, step.bound);
        for (Totals* totals : {&whole, &parts[static_cast<int>(frames[index].part) - 1]}) {
            totals->frames += step.frames;
            totals->ours += step.ours;
            totals->ncurses += step.ncurses;
            totals->bound += step.bound;
        }
    }
    for (Part part : {Part::menus, Part::pages, Part::viewer})
        print_row(bench::part_name(part), parts[static_cast<int>(part) - 1], with_ncurses);
    print_row("whole tour", whole, with_ncurses);
    const char* ncurses_cpu_term = mode.ncurses_term != nullptr ? mode.ncurses_term : mode.ncurses_cpu_term;
    cpu_table(mode, frames, terminal, with_ncurses || mode.ncurses_term == nullptr ? ncurses_cpu_term : nullptr);
}

testing_support::SessionOptions reader_options() {
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    return options;
}

// Downs sent in one burst with an Enter after them, which opens Game Reviews:
// the frames drawn until its menu shows, and the bytes written for them.
void burst(int downs, int& frames, long long& bytes) {
    testing_support::TerminalSession session(reader_options());
    session.wait_idle();
    long long before = session.bytes_reported();
    int idles = session.idle_reports();
    std::string keys_sent;
    for (int count = 0; count < downs; ++count) keys_sent += keys::DOWN;
    keys_sent += keys::ENTER;
    session.send(keys_sent);
    while (session.wait_idle() && session.screen().row_text(3, 61, 75) != "Nightshade Keep") {}
    frames = session.idle_reports() - idles;
    bytes = session.bytes_reported() - before;
}

void keys_held_down() {
    int one_frames = 0, many_frames = 0;
    long long one_bytes = 0, many_bytes = 0;
    burst(1, one_frames, one_bytes);
    burst(10001, many_frames, many_bytes);
    std::printf("\nkeys already waiting are handled before drawing (xterm-256color):\n");
    std::printf("  %-34s %7s %7s\n", "sent at once", "frames", "bytes");
    std::printf("  %-34s %7d %7lld\n", "1 Down, Enter", one_frames, one_bytes);
    std::printf("  %-34s %7d %7lld\n", "10,001 Downs, Enter", many_frames, many_bytes);
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void print_times(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("  %-34s %8.2f %8.2f %6zu\n", what, times[times.size() / 2], times.back(), times.size());
}

// The time from sending the key that `legacy` names (in the form the terminal
// sends it now) to the first byte of its frame; then waits for the whole frame.
double time_to_frame(TerminalSession& session, std::string_view legacy) {
    const std::string bytes = session.key(legacy);
    auto start = std::chrono::steady_clock::now();
    session.send(bytes);
    session.wait_output();
    double elapsed = milliseconds_since(start);
    session.wait_idle();
    return elapsed;
}

void latencies(int rounds) {
    std::printf("\ntimes (ms), from a key's arrival to the first byte of its frame:\n");
    std::printf("  %-34s %8s %8s %6s\n", "", "median", "worst", "count");
    std::vector<double> starts;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        testing_support::TerminalSession session(reader_options());
        session.wait_output();
        starts.push_back(milliseconds_since(start));
        session.wait_idle();
    }
    testing_support::TerminalSession session(reader_options());
    session.wait_idle();
    std::vector<double> arrows;
    for (int round = 0; round < rounds; ++round) arrows.push_back(time_to_frame(session, keys::DOWN));
    // Into a sub-menu and out with a lone Esc, which waits 25 ms for a following byte
    // unless the terminal speaks the keyboard protocol: then Esc comes as CSI 27 u and acts at once.
    std::vector<double> escapes[2];
    for (bool keyboard_protocol : {false, true}) {
        testing_support::SessionOptions options = reader_options();
        options.terminal_keyboard_protocol = keyboard_protocol;
        TerminalSession reader(options);
        reader.wait_idle();
        reader.press(keys::DOWN);  // Game Reviews
        for (int round = 0; round < rounds; ++round) {
            reader.press(keys::ENTER);
            escapes[keyboard_protocol].push_back(time_to_frame(reader, keys::ESCAPE));
        }
    }
    // A lone Esc whose frame is small: it erases an answer in apply.
    std::vector<double> erases[2];
    for (bool keyboard_protocol : {false, true}) {
        char folder[] = "/tmp/measure_apply_XXXXXX";
        if (!mkdtemp(folder)) return;
        testing_support::SessionOptions options;
        options.command = {testing_support::built_program("apply")};
        options.working_directory = folder;
        options.terminal_keyboard_protocol = keyboard_protocol;
        {
            TerminalSession apply(options);
            apply.wait_idle();
            for (int round = 0; round < rounds; ++round) {
                apply.press("abc");
                erases[keyboard_protocol].push_back(time_to_frame(apply, keys::ESCAPE));
            }
            apply.send("\x1c");
            apply.wait_exit();
        }
        rmdir(folder);
    }
    print_times("Down in the main menu", arrows);
    print_times("lone Esc out of a sub-menu", escapes[0]);
    print_times("the same, keyboard protocol", escapes[1]);
    print_times("lone Esc erasing an answer (apply)", erases[0]);
    print_times("the same, keyboard protocol", erases[1]);
    print_times("start to the first frame", starts);
}

// What the terminal shows, row by row.
std::vector<std::string> shown_rows(const TerminalSession& session) {
    std::vector<std::string> rows;
    for (int row = 1; row <= console::SCREEN_ROWS; ++row) rows.push_back(session.screen().row_text(row));
    return rows;
}

// Receives output until the terminal shows `rows`; false if the output
// stops for ten seconds first.
bool wait_until_shown(TerminalSession& session, const std::vector<std::string>& rows) {
    while (shown_rows(session) != rows)
        if (!session.wait_output()) return false;
    return true;
}

struct SlowLinkRun {
    double settle_ms = -1;  // from the last key to the screen showing where the keys left it
    long long bytes = 0;    // that reached the terminal from the first held key on
    bool right = false;     // the screen shows the final line
};

// The longest article (New Releases) on an ANSI-BBS terminal, then 13 Downs
// at 10 keys a second. With `bits_per_second`, through a relay that buffers
// and passes on a tenth of that in bytes a second; `paced`: the reader is told
// the rate (EMBERS_BAUD). Without, on the harness's terminal directly; that
// run also gives the screens the others must show (`page` and `final`).
constexpr int HELD_DOWNS = 13;
SlowLinkRun held_downs_in_article(long bits_per_second, bool paced, std::vector<std::string>& page,
                                  std::vector<std::string>& final) {
    testing_support::SessionOptions options = reader_options();
    options.environment = {{"TERM", "ansi-bbs"}};
    options.cp437_relay = true;
    if (bits_per_second > 0)
        options.command.insert(options.command.begin(), {testing_support::built_program("throttled_relay"),
                                                         std::to_string(bits_per_second / 10)});
    if (paced) options.environment["EMBERS_BAUD"] = std::to_string(bits_per_second);
    TerminalSession session(options);
    SlowLinkRun run;
    // News/Releases, New Releases: the keys go at once, the screen shows where they lead.
    if (page.empty()) session.wait_idle();
    session.send(std::string(keys::DOWN) + keys::DOWN + keys::ENTER + keys::DOWN + keys::ENTER);
    if (page.empty()) {
        session.wait_idle();
        page = shown_rows(session);
    } else if (!wait_until_shown(session, page)) {
        return run;
    }
    std::size_t before = session.output().size();
    auto last_key = std::chrono::steady_clock::now();
    for (int key = 0; key < HELD_DOWNS; ++key) {
        if (key > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        session.send(keys::DOWN);
        last_key = std::chrono::steady_clock::now();
    }
    if (final.empty()) {
        session.wait_idle();
        final = shown_rows(session);
    } else if (!wait_until_shown(session, final)) {
        return run;
    }
    run.settle_ms = milliseconds_since(last_key);
    run.bytes = static_cast<long long>(session.output().size() - before);
    run.right = true;
    return run;
}

void slow_links() {
    std::printf(
        "\n13 Downs held at 10 keys a second in an article, TERM=ansi-bbs (the window drawn again\n"
        "for a line): from the last key until the caller's screen shows the final line, through a\n"
        "relay that buffers (as BBS software and sshd do) and passes the bytes on at the line rate\n"
        "(10 bits a byte); paced: the reader is told the rate (EMBERS_BAUD). Goal: 8 s at 2400 bit/s,\n"
        "2 s at 9600, paced.\n");
    std::printf("  %-34s %10s %8s %6s\n", "", "settle (s)", "bytes", "right");
    std::vector<std::string> page, final;
    SlowLinkRun fast = held_downs_in_article(0, false, page, final);
    std::printf("  %-34s %10.3f %8lld %6s\n", "a fast terminal, no relay", fast.settle_ms / 1000, fast.bytes,
                fast.right ? "yes" : "no");
    for (long rate : {9600L, 2400L})
        for (bool paced : {false, true}) {
            SlowLinkRun run = held_downs_in_article(rate, paced, page, final);
            std::string name = std::to_string(rate) + " bit/s, " + (paced ? "paced" : "not paced");
            std::printf("  %-34s %10.1f %8lld %6s\n", name.c_str(), run.settle_ms / 1000, run.bytes,
                        run.right ? "yes" : "no");
            // Only to show the row now: what a failing output loses, the exit's flush loses too.
            (void)std::fflush(stdout);
        }
}

long long session_bytes(TerminalSession& session, const char* key) {
    long long before = session.bytes_reported();
    session.press(key);
    return session.bytes_reported() - before;
}

void apply_costs() {
    // A whole form typed key by key, as an applicant types it, in a folder of its own.
    char folder[] = "/tmp/measure_apply_XXXXXX";
    if (!mkdtemp(folder)) return;
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("apply")};
    options.working_directory = folder;
    TerminalSession session(options);
    session.wait_idle();
    long long form = session.bytes_reported();
    const char* answers[23] = {"Kaziq",        "Ada Mirren/17", "(417) 555-0142",
                               "12 Ember Row", "Larkfield, MO", "14400 ext",
                               "a 486 tower",  "VGA colour",    "4",
                               "QEV",          "Dusk Rats",     "none",
                               "C, Pascal",    "assembler",     "BASIC",
                               "Kestrane",     "Midnight C.",   "Owl Hollow",
                               "Rustbelt",     "Tin Lantern",   "Ready when",
                               "you are,",     "Cinder."};
    long long one_key = 0;
    for (int field = 0; field < 23; ++field) {
        for (const char* key = answers[field]; *key; ++key) {
            long long typed = session_bytes(session, std::string(key, 1).c_str());
            if (field == 0 && key == answers[0]) one_key = typed;
        }
        if (field < 22) session.press(testing_support::keys::ENTER);
    }
    session.send(testing_support::keys::ENTER);
    session.wait_exit();
    std::printf("\napply on xterm-256color, bytes sent:\n");
    std::printf("  the form with the date   %lld\n", form);
    std::printf("  one character typed      %lld\n", one_key);
    std::printf("  the whole form, to exit  %lld\n", session.bytes_reported());
    std::string file = std::string(folder) + "/Kaziapp.qev";
    std::remove(file.c_str());
    rmdir(folder);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? count_given("the number of rounds", argv[1]) : 50;
    std::printf(
        "The reader's tour: bytes it writes per part, what ncurses writes for the same frames\n"
        "(after its first frame; idlok on), and the lower bound: the glyph bytes of the changed cells.\n"
        "  frames   frames drawn in the part\n"
        "  bytes    bytes the reader wrote\n"
        "  ncurses  bytes ncurses wrote for the same frames\n"
        "  /ncurses bytes / ncurses (goal: at most 0.65 on the whole tour)\n"
        "  bound    glyph bytes of the cells that changed (a scroll, REP, an erase and the\n"
        "           alternate screen, which keeps the menu an article or page was opened from,\n"
        "           show cells without sending their glyphs)\n"
        "  /bound   bytes / bound\n"
        "xterm-256color and 24-bit colour run in a terminal that repeats any glyph and has the\n"
        "alternate screen, as xterm; tmux's row, which the goal does not cover, one as tmux 3.3a.\n");
    for (const Mode& mode : MODES) tour_table(mode);
    if (std::getenv("BENCH_TOUR_ONLY")) return 0;
    keys_held_down();
    latencies(rounds);
    apply_costs();
    slow_links();
}
