// The benchmark: the reader's scripted tour in each output mode, its bytes
// beside what ncurses writes for the very same frames and beside the lower
// bound, then keys held down, the times from a key to its frame, and keys held
// down on slow links behind a relay, one that buffers and one that reads at
// the line rate. ncurses draws in the locale
// a program on that terminal would run in, and its output is read back and
// compared cell for cell with the frames: a ratio to a screen other than the
// reader's would measure nothing, so none is printed there.
// Bytes are counted exactly; times vary by machine and load. BENCH_FRAMES=1
// also lists every frame: its bytes, ncurses' bytes, the bound and the cells
// ncurses showed otherwise;
// BENCH_DUMP=folder writes each frame's bytes and ncurses' there;
// BENCH_NO_ALTERNATE_SCREEN=1 runs every row in a terminal without one;
// BENCH_REPETITIONS=N sets how often the frames are encoded again for the
// CPU times (20 by default); BENCH_TOUR_ONLY=1 leaves out what follows the tour;
// BENCH_SLOW_LINKS_ONLY=1 runs the slow links alone; BENCH_PIECES_ONLY=1 runs
// only the tables of keys while a page paints and of keys held paced and unpaced.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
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

// The terminal ncurses draws each mode's frames for, as a program run there
// would have it: its terminfo entry, in the locale of the mode's characters.
// The raw CP437 modes need a code page 437 locale, which the benchmark makes
// for itself (Cp437Locale); ANSI-BBS has no terminfo entry: ncurses draws
// for ansi.sys, the ANSI.SYS-level terminal that profile assumes (no insert
// or delete line, no erase or repeat of characters).
struct Yardstick {
    const char* short_name;  // the mode's
    const char* term;
    bench::NcursesColours colours;
    bool cp437;
    // The entry has automatic margins without xenl: the cursor goes to the
    // next row as soon as a glyph is written in the last column, and ncurses
    // counts on it (libvterm, as xterm, waits for the next glyph).
    bool wraps_at_once;
};

const Yardstick YARDSTICKS[] = {
    {"sixteen", "xterm-256color", bench::NcursesColours::sixteen, false, false},
    {"truecolor", "xterm-direct", bench::NcursesColours::direct, false, false},
    {"tmux", "tmux-256color", bench::NcursesColours::sixteen, false, false},
    {"cp437", "ansi.sys", bench::NcursesColours::eight, true, true},
    {"cp437-lines", "ansi", bench::NcursesColours::eight, true, true},
};

const Yardstick& yardstick_of(const bench::TourMode& mode) {
    for (const Yardstick& yardstick : YARDSTICKS)
        if (std::string_view(yardstick.short_name) == mode.short_name) return yardstick;
    std::fprintf(stderr, "measure: no terminal for ncurses in the mode %s\n", mode.short_name);
    std::exit(2);
}

// A code page 437 locale for ncurses, made with glibc's localedef (from
// Debian's locales package: the en_US source and the IBM437 charmap) in a
// folder of its own, which goes when this does; none where it cannot be made.
class Cp437Locale {
public:
    static constexpr const char* NAME = "en_US.IBM437";
    Cp437Locale() {
        char folder[] = "/tmp/measure_locale_XXXXXX";
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        const std::string target = folder_ + "/" + NAME;
        const char* arguments[] = {"localedef", "-c", "-i", "en_US", "-f", "IBM437", target.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t child = -1;
        // localedef's status is 1 for warnings with the locale written all
        // the same: the locale is judged by its files, and by loading it.
        if (posix_spawnp(&child, "localedef", &actions, nullptr, const_cast<char* const*>(arguments), environ) == 0) {
            int status = 0;
            if (waitpid(child, &status, 0) != child) child = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        std::error_code missing;
        made_ = child > 0 && std::filesystem::exists(target + "/LC_CTYPE", missing);
    }
    ~Cp437Locale() {
        std::error_code ignored;  // a folder in /tmp left behind harms no figure
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    Cp437Locale(const Cp437Locale&) = delete;
    Cp437Locale& operator=(const Cp437Locale&) = delete;
    bool made() const { return made_; }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    bool made_ = false;
};

// The terminal ncurses draws `mode` for; none where its locale cannot be had.
std::optional<bench::NcursesTerminal> ncurses_terminal(const bench::TourMode& mode, const Cp437Locale& cp437) {
    const Yardstick& yardstick = yardstick_of(mode);
    bench::NcursesTerminal terminal;
    terminal.term = yardstick.term;
    terminal.colours = yardstick.colours;
    if (yardstick.cp437) {
        if (!cp437.made()) return std::nullopt;
        terminal.locale = Cp437Locale::NAME;
        terminal.locale_folder = cp437.folder();
    }
    return terminal;
}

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

// The glyph bytes of the cells that look different in `after` than in
// `before` (screens of the same size, cell for cell).
long long differing_glyph_bytes(std::span<const testing_support::SeenCell> before,
                                std::span<const testing_support::SeenCell> after, bool cp437) {
    long long bytes = 0;
    for (std::size_t index = 0; index < after.size(); ++index)
        if (looks_different(before[index], after[index])) bytes += glyph_bytes(after[index].code, cp437);
    return bytes;
}

// The glyphs of the cells that changed since the frame before: no terminal can
// show the frame with fewer bytes unless it was told the text some other way
// (scrolled, repeated, erased, or kept on its other screen).
long long lower_bound(const Frame& before, const Frame& after, bool cp437) {
    return differing_glyph_bytes(before.cells, after.cells, cp437);
}

// Whether the user sees the same in two cells: the glyph and its colours,
// the terminal's own or set; a blank's foreground and blink show nothing.
bool shows_the_same(const testing_support::SeenCell& a, const testing_support::SeenCell& b) {
    if (a.code != b.code) return false;
    if (a.code == ' ')
        return console::background_of(a.attribute) == console::background_of(b.attribute) &&
               a.default_background == b.default_background;
    return a.attribute == b.attribute && a.default_colors == b.default_colors;
}

// The bytes as the emulator must take them to show what the mode's terminal
// shows. libvterm 0.1.4 reads the empty colour space field of ITU T.416's
// `38:2::R:G:B` (xterm's form, which ncurses writes on xterm-direct) as the
// red: the field is left out. On an ANSI-BBS terminal (`bbs`) the terminal's
// own colours are light grey on black: SGR 0, 39 and 49 set those.
std::string as_the_terminal_takes(std::string_view bytes, bool bbs) {
    std::string taken;
    std::size_t index = 0;
    while (index < bytes.size()) {
        std::size_t start = bytes.find("\x1b[", index);
        if (start == std::string_view::npos) start = bytes.size();
        taken.append(bytes.substr(index, start - index));
        if (start == bytes.size()) break;
        std::size_t final = start + 2;
        while (final < bytes.size() && (bytes[final] < 0x40 || bytes[final] > 0x7E)) ++final;
        if (final == bytes.size() || bytes[final] != 'm') {
            taken.append(bytes.substr(start, final + 1 - start));
            index = final + 1;
            continue;
        }
        std::string parameters;
        std::string_view rest = bytes.substr(start + 2, final - start - 2);
        while (true) {
            const std::size_t end = std::min(rest.find(';'), rest.size());
            std::string parameter(rest.substr(0, end));
            if (parameter.starts_with("38:2::") || parameter.starts_with("48:2::")) parameter.erase(4, 1);
            if (bbs && (parameter.empty() || parameter == "0")) parameter = "0;37;40";
            if (bbs && parameter == "39") parameter = "37";
            if (bbs && parameter == "49") parameter = "40";
            parameters += (parameters.empty() ? "" : ";") + parameter;
            if (end == rest.size()) break;
            rest.remove_prefix(end + 1);
        }
        taken += "\x1b[" + parameters + "m";
        index = final + 1;
    }
    return taken;
}

// What ncurses' bytes show, read back through the harness's emulator behaving
// as the mode's terminal: for each frame, how many of its cells differ from
// the reader's frame, and the first of those cells described.
struct NcursesScreens {
    std::vector<int> cells_otherwise;
    std::string first_difference;
};

// A terminal that wraps at once, over libvterm, which (as xterm) keeps the
// cursor in the last column until the next glyph: after each glyph written
// there while automatic margins are on (DECAWM, CSI ? 7 h and l), the cursor
// goes to the start of the next row, scrolling at the bottom. REP writes its
// glyph again as many times, on into the next rows as any glyph does
// (libvterm 0.1.4 stops it at the right margin). `cp437`: each byte is a
// glyph of its own, else UTF-8.
class WrappingAtOnce {
public:
    WrappingAtOnce(testing_support::EmulatedTerminal& emulator, bool cp437) : emulator_(emulator), cp437_(cp437) {}

    void feed(std::string_view bytes) {
        for (std::size_t index = 0; index < bytes.size();) {
            const auto byte = static_cast<unsigned char>(bytes[index]);
            if (!sequence_.empty()) {
                sequence_ += static_cast<char>(byte);
                ++index;
                if (sequence_.size() == 2 ? byte != '[' : byte >= 0x40 && byte <= 0x7E) end_sequence();
            } else if (byte == 0x1B) {
                sequence_ = "\x1b";
                ++index;
            } else if (byte < 0x20 || byte == 0x7F) {
                emulator_.feed(bytes.substr(index, 1));
                ++index;
            } else {
                std::size_t length = 1;
                while (!cp437_ && byte >= 0xC0 && index + length < bytes.size() &&
                       (static_cast<unsigned char>(bytes[index + length]) & 0xC0) == 0x80)
                    ++length;
                last_glyph_ = bytes.substr(index, length);
                write_glyph();
                index += length;
            }
        }
    }

private:
    void write_glyph() {
        const bool in_last_column = emulator_.cursor_column() == emulator_.columns();
        emulator_.feed(last_glyph_);
        if (margins_ && in_last_column) emulator_.feed("\r\n");
    }

    // A whole escape or control sequence, in sequence_.
    void end_sequence() {
        std::string sequence = std::move(sequence_);
        sequence_.clear();
        if (sequence == "\x1b[?7h" || sequence == "\x1b[?7l") margins_ = sequence.back() == 'h';
        if (sequence.size() < 3 || sequence[1] != '[' || sequence.back() != 'b' || last_glyph_.empty()) {
            emulator_.feed(sequence);
            return;
        }
        const std::string_view digits = std::string_view(sequence).substr(2, sequence.size() - 3);
        const int count = digits.empty() ? 1 : testing_support::whole_number<int>(digits).value_or(1);
        for (int repeat = 0; repeat < count; ++repeat) write_glyph();
    }

    testing_support::EmulatedTerminal& emulator_;
    bool cp437_;
    std::string sequence_;    // the escape or control sequence being read, from its ESC on
    std::string last_glyph_;  // the glyph written last, which REP repeats
    bool margins_ = true;
};

NcursesScreens read_back(const std::vector<Frame>& frames, const std::vector<std::string>& written,
                         const bench::TourTerminal& terminal, bool wraps_at_once) {
    testing_support::EmulatedTerminal emulator;
    emulator.set_cp437_relay(terminal.cp437_relay);
    emulator.set_repeats(terminal.repeats);
    emulator.set_alternate_screen(terminal.alternate_screen);
    WrappingAtOnce wrapping_at_once(emulator, terminal.cp437_relay);
    NcursesScreens screens;
    for (std::size_t index = 0; index < frames.size() && index < written.size(); ++index) {
        const std::string taken = as_the_terminal_takes(written[index], terminal.cp437_relay);
        if (wraps_at_once)
            wrapping_at_once.feed(taken);
        else
            emulator.feed(taken);
        int otherwise = 0;
        for (int row = 1; row <= console::SCREEN_ROWS; ++row) {
            for (int column = 1; column <= console::SCREEN_COLUMNS; ++column) {
                const testing_support::SeenCell& ours =
                    frames[index].cells[static_cast<std::size_t>((row - 1) * console::SCREEN_COLUMNS + column - 1)];
                const testing_support::SeenCell seen = emulator.cell(column, row);
                if (shows_the_same(ours, seen)) continue;
                if (++otherwise == 1 && screens.first_difference.empty()) {
                    char line[200];
                    std::snprintf(line, sizeof line,
                                  "frame %zu, row %d column %d: the reader's glyph %d attribute %02X%s, "
                                  "ncurses' glyph %d attribute %02X%s",
                                  index, row, column, ours.code, ours.attribute,
                                  ours.default_colors ? " (default colours)" : "", seen.code, seen.attribute,
                                  seen.default_colors ? " (default colours)" : "");
                    screens.first_difference = line;
                }
            }
        }
        screens.cells_otherwise.push_back(otherwise);
    }
    return screens;
}

struct Totals {
    int frames = 0;
    long long ours = 0, ncurses = 0, bound = 0;
    long long ncurses_cells_otherwise = 0;  // cells ncurses showed otherwise than the reader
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
        // A ratio to a screen other than the reader's would compare nothing.
        if (totals.ncurses_cells_otherwise == 0)
            print_ratio(totals.ours, totals.ncurses);
        else
            std::printf(" %9s", "differs");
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
// presenter beside ncurses' refresh of the same frames (on `ncurses`, none
// when null). The two take turns, one replay of the tour each per
// repetition, so that a slow spell of a shared machine falls on both alike
// instead of on whichever happened to run during it.
void cpu_table(const bench::TourMode& mode, const std::vector<Frame>& frames, const bench::TourTerminal& terminal,
               const bench::NcursesTerminal* ncurses) {
    const int times = repetitions();
    std::vector<long long> bytes_of_frames;
    std::vector<double> ours_ms, ncurses_ms;
    bool ncurses_ran = ncurses != nullptr;
    for (int repetition = 0; repetition < times; ++repetition) {
        bench::FrameCosts ours = bench::encode_in_process(frames, mode.environment, terminal, 1);
        keep_least(ours_ms, ours.cpu_ms);
        bytes_of_frames = std::move(ours.bytes);
        if (!ncurses_ran) continue;
        std::vector<double> replay_ms;
        ncurses_ran = bench::replay_with_ncurses(frames, *ncurses, nullptr, 1, &replay_ms).size() == frames.size();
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
        print_cpu_times("ncurses refresh", ncurses_ms);
        double total = 0, ncurses_total = 0;
        for (double time : ours_ms) total += time;
        for (double time : ncurses_ms) ncurses_total += time;
        std::printf("  %-22s %29.2f\n", "presenter / ncurses", total / ncurses_total);
    }
    std::printf("  %-22s %29lld\n", "bytes encoded here", bytes);
}

void tour_table(const bench::TourMode& mode, const Cp437Locale& cp437) {
    bench::TourTerminal terminal = mode.terminal;
    const bool without_alternate_screen = std::getenv("BENCH_NO_ALTERNATE_SCREEN") != nullptr;
    if (without_alternate_screen) terminal.alternate_screen = false;
    std::vector<Frame> frames = bench::record_tour(bench::reader_tour(), mode.environment, terminal);
    std::printf("\n%s%s\n", mode.name, without_alternate_screen ? ", without an alternate screen" : "");
    if (frames.empty()) {
        std::printf("  the reader did not start\n");
        return;
    }
    const std::optional<bench::NcursesTerminal> ncurses_terminal_used = ncurses_terminal(mode, cp437);
    std::vector<long long> ncurses;
    std::vector<std::string> ncurses_written;
    NcursesScreens ncurses_screens;
    if (ncurses_terminal_used) {
        ncurses = bench::replay_with_ncurses(frames, *ncurses_terminal_used, &ncurses_written);
        if (ncurses.size() != frames.size())
            std::printf("  ncurses could not start on %s in the locale %s\n", ncurses_terminal_used->term.c_str(),
                        ncurses_terminal_used->locale.c_str());
        else
            ncurses_screens = read_back(frames, ncurses_written, terminal, yardstick_of(mode).wraps_at_once);
    } else {
        std::printf(
            "  ncurses not run: no code page 437 locale could be made (localedef, and Debian's\n"
            "  locales package for the en_US source and the IBM437 charmap)\n");
    }
    bool with_ncurses = ncurses.size() == frames.size() && ncurses_screens.cells_otherwise.size() == frames.size();
    if (with_ncurses)
        std::printf("  ncurses on %s in the locale %s\n", ncurses_terminal_used->term.c_str(),
                    ncurses_terminal_used->locale.c_str());
    std::printf("  %-12s %6s %9s %9s %9s %9s %9s\n", "part", "frames", "bytes", "ncurses", "/ncurses", "bound",
                "/bound");
    std::printf("  %-12s %6d %9lld", "first frame", 1, frames.front().bytes);
    if (with_ncurses) std::printf(" %9lld", ncurses.front());
    std::printf("\n");
    Totals whole;
    Totals parts[3];
    int frames_otherwise = 0;
    long long cells_otherwise = 0;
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
        const int otherwise = with_ncurses ? ncurses_screens.cells_otherwise[index] : 0;
        frames_otherwise += otherwise > 0 ? 1 : 0;
        cells_otherwise += otherwise;
        if (index == 0) continue;  // the first frame is counted on its own line
        Totals step;
        step.frames = 1;
        step.ours = frames[index].bytes;
        step.ncurses = with_ncurses ? ncurses[index] : 0;
        step.bound = lower_bound(frames[index - 1], frames[index], mode.terminal.cp437_relay);
        step.ncurses_cells_otherwise = otherwise;
        if (std::getenv("BENCH_FRAMES"))
            std::printf("    frame %2zu %-7s %6lld %6lld %6lld %5d\n", index, bench::part_name(frames[index].part),
                        step.ours, step.ncurses, step.bound, otherwise);
        for (Totals* totals : {&whole, &parts[static_cast<int>(frames[index].part) - 1]}) {
            totals->frames += step.frames;
            totals->ours += step.ours;
            totals->ncurses += step.ncurses;
            totals->bound += step.bound;
            totals->ncurses_cells_otherwise += step.ncurses_cells_otherwise;
        }
    }
    for (Part part : {Part::menus, Part::pages, Part::viewer})
        print_row(bench::part_name(part), parts[static_cast<int>(part) - 1], with_ncurses);
    print_row("whole tour", whole, with_ncurses);
    if (with_ncurses && frames_otherwise == 0)
        std::printf("  ncurses' screen, read back, is the reader's in every cell of all %zu frames\n", frames.size());
    else if (with_ncurses)
        std::printf(
            "  ncurses' screen, read back, differs in %lld cells of %d of the %zu frames; the first:\n"
            "    %s\n",
            cells_otherwise, frames_otherwise, frames.size(), ncurses_screens.first_difference.c_str());
    cpu_table(mode, frames, terminal, ncurses_terminal_used ? &*ncurses_terminal_used : nullptr);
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

// How the relay between the reader and the caller takes the reader's output.
enum class Relay {
    buffers,       // reads all at once and passes it on at the line rate
    reads_at_rate  // reads only as fast as it passes on: the pseudo-terminal's buffer fills
};

// The longest article (New Releases) on an ANSI-BBS terminal, then 13 Downs
// at 10 keys a second. With `bits_per_second`, through a relay (`relay`)
// that passes on a tenth of that in bytes a second; `told`: the reader is
// told the rate (EMBERS_BAUD). Without, on the harness's terminal directly;
// that run also gives the screens the others must show (`page` and `final`).
constexpr int HELD_DOWNS = 13;
SlowLinkRun held_downs_in_article(long bits_per_second, bool told, Relay relay, std::vector<std::string>& page,
                                  std::vector<std::string>& final) {
    testing_support::SessionOptions options = reader_options();
    options.environment = {{"TERM", "ansi-bbs"}};
    options.cp437_relay = true;
    if (bits_per_second > 0) {
        std::vector<std::string> relay_command = {testing_support::built_program("throttled_relay")};
        if (relay == Relay::reads_at_rate) relay_command.push_back("--read-at-rate");
        relay_command.push_back(std::to_string(bits_per_second / 10));
        options.command.insert(options.command.begin(), relay_command.begin(), relay_command.end());
    }
    if (told) options.environment["EMBERS_BAUD"] = std::to_string(bits_per_second);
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
        // The caller's terminal goes on drawing, and answering, between the keys.
        if (key > 0) session.run_for(std::chrono::milliseconds(100));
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

// The glyphs that differ between two screens: what a paint from one to the
// other sends at the least, a byte each (code page 437).
long differing_glyphs(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    long count = 0;
    for (std::size_t row = 0; row < from.size() && row < to.size(); ++row)
        for (std::size_t column = 0; column < from[row].size() && column < to[row].size(); ++column)
            count += from[row][column] != to[row][column];
    return count;
}

void slow_links() {
    std::printf(
        "\n13 Downs held at 10 keys a second in an article, TERM=ansi-bbs (the window drawn again\n"
        "for a line): from the last key until the caller's screen shows the final line, through a\n"
        "relay that passes the bytes on at the line rate (10 bits a byte): one that buffers (reads\n"
        "all the reader writes at once, as BBS software and sshd do) and one that reads at the rate\n"
        "(the pseudo-terminal's buffer fills); told: the reader is told the rate (EMBERS_BAUD).\n"
        "floor: the glyphs that differ between the page and the final screen, sent at the line rate.\n"
        "Goal, told or not, through either relay: at most 6.5 s at 2400 bit/s, 1.6 s at 9600,\n"
        "0.5 s at 33600; never slower told than not told.\n");
    std::printf("  %-40s %10s %9s %8s %6s\n", "", "settle (s)", "floor (s)", "bytes", "right");
    std::vector<std::string> page, final;
    SlowLinkRun fast = held_downs_in_article(0, false, Relay::buffers, page, final);
    std::printf("  %-40s %10.3f %9s %8lld %6s\n", "a fast terminal, no relay", fast.settle_ms / 1000, "", fast.bytes,
                fast.right ? "yes" : "no");
    const long glyphs = differing_glyphs(page, final);
    for (long rate : {33600L, 9600L, 2400L})
        for (Relay relay : {Relay::buffers, Relay::reads_at_rate})
            for (bool told : {false, true}) {
                SlowLinkRun run = held_downs_in_article(rate, told, relay, page, final);
                std::string name = std::to_string(rate) + " bit/s, " +
                                   (relay == Relay::buffers ? "buffers" : "reads at rate") + ", " +
                                   (told ? "told" : "not told");
                double floor_s = static_cast<double>(glyphs) * 10 / static_cast<double>(rate);
                std::printf("  %-40s %10.2f %9.2f %8lld %6s\n", name.c_str(), run.settle_ms / 1000, floor_s, run.bytes,
                            run.right ? "yes" : "no");
                // Only to show the row now: what a failing output loses, the exit's flush loses too.
                (void)std::fflush(stdout);
            }
}

// Keys typed while a page paints on a slow link: from the Game Reviews menu,
// Enter opens the first review and 13 Downs follow, at 10 keys a second from
// the Enter on, on an ANSI-BBS terminal through a relay that buffers at 2400
// bit/s, the reader told the rate. From the Enter to the caller's screen
// showing where the keys left it, beside one fresh paint of that screen (the
// same keys sent at once on a fast terminal: the menu drawn over once).
struct PaintRun {
    double settle_ms = -1;
    long long bytes = 0;
};

PaintRun keys_while_painting(long bits_per_second, std::vector<std::string>& menu, std::vector<std::string>& final,
                             long long& fresh_bytes) {
    testing_support::SessionOptions options = reader_options();
    options.environment = {{"TERM", "ansi-bbs"}};
    options.cp437_relay = true;
    const bool fast = bits_per_second == 0;
    if (!fast) {
        options.command.insert(options.command.begin(), {testing_support::built_program("throttled_relay"),
                                                         std::to_string(bits_per_second / 10)});
        options.environment["EMBERS_BAUD"] = std::to_string(bits_per_second);
    }
    TerminalSession session(options);
    PaintRun run;
    if (fast) session.wait_idle();
    session.send(std::string(keys::DOWN) + keys::ENTER);
    if (fast) {
        session.wait_idle();
        menu = shown_rows(session);
        // The review and the Downs at once: one frame from the menu.
        long long before = session.bytes_reported();
        std::string at_once = keys::ENTER;
        for (int key = 0; key < HELD_DOWNS; ++key) at_once += keys::DOWN;
        session.send(at_once);
        session.wait_idle();
        final = shown_rows(session);
        fresh_bytes = session.bytes_reported() - before;
        return run;
    }
    if (!wait_until_shown(session, menu)) return run;
    const std::size_t before = session.output().size();
    const auto enter = std::chrono::steady_clock::now();
    session.send(keys::ENTER);
    for (int key = 0; key < HELD_DOWNS; ++key) {
        session.run_for(std::chrono::milliseconds(100));
        session.send(keys::DOWN);
    }
    if (!wait_until_shown(session, final)) return run;
    run.settle_ms = milliseconds_since(enter);
    run.bytes = static_cast<long long>(session.output().size() - before);
    return run;
}

void keys_while_a_page_paints() {
    std::printf(
        "\nkeys while a page paints: Enter opens the first review from its menu and 13 Downs follow at\n"
        "10 keys a second, TERM=ansi-bbs, through a relay that buffers, the reader told the rate: from\n"
        "the Enter until the caller's screen shows where the keys left it, beside one fresh paint of\n"
        "that screen from the menu (the same keys at once on a fast terminal) at the line rate.\n"
        "Goal: at most 1.3 fresh paints.\n");
    std::printf("  %-20s %10s %8s %12s %12s %8s\n", "", "settle (s)", "bytes", "fresh (s)", "fresh bytes", "/fresh");
    std::vector<std::string> menu, final;
    long long fresh_bytes = 0;
    keys_while_painting(0, menu, final, fresh_bytes);
    for (long rate : {2400L, 9600L}) {
        PaintRun run = keys_while_painting(rate, menu, final, fresh_bytes);
        const double fresh_s = static_cast<double>(fresh_bytes) * 10 / static_cast<double>(rate);
        std::string name = std::to_string(rate) + " bit/s";
        if (run.settle_ms < 0) {
            std::printf("  %-20s %10s\n", name.c_str(), "wrong");
            continue;
        }
        std::printf("  %-20s %10.1f %8lld %12.1f %12lld %8.2f\n", name.c_str(), run.settle_ms / 1000, run.bytes,
                    fresh_s, fresh_bytes, run.settle_ms / 1000 / fresh_s);
        (void)std::fflush(stdout);
    }
}

// Keys held in an article, paced and not, on the terminals that move rows
// (scroll regions, insert and delete line) and on one that does not: 25 Downs
// in the longest article (New Releases) at 25 keys a second, through a relay
// that buffers at a line rate. Unpaced: the reader is not told the rate and
// the terminal answers no question (nothing clocks the frames, though the
// first frame's lost answer bounds the size of a piece); told: the
// reader is told the rate (EMBERS_BAUD), the terminal answering none; clocked:
// not told, the terminal answering the cursor reports. From the last key until
// the caller's screen shows where the keys left it, beside the floor: the
// glyphs that differ between the page and that screen, at the line rate.
struct HeldProfile {
    const char* name;
    std::map<std::string, std::string> environment;
    bool cp437;
    testing_support::EmulatedTerminal::Repeats repeats;
    bool alternate_screen;
};

const HeldProfile HELD_PROFILES[] = {
    {"xterm-256color", {}, false, testing_support::EmulatedTerminal::Repeats::any_glyph, true},
    {"tmux-256color",
     {{"TERM", "tmux-256color"}},
     false,
     testing_support::EmulatedTerminal::Repeats::single_byte_only,
     false},
    {"ansi", {{"TERM", "ansi"}}, true, testing_support::EmulatedTerminal::Repeats::any_glyph, true},
    {"ansi-bbs", {{"TERM", "ansi-bbs"}}, true, testing_support::EmulatedTerminal::Repeats::any_glyph, true},
};
constexpr int DOWNS_HELD_LONG = 25;

enum class Pacing { unpaced, told, clocked };

// What the terminal shows, cell by cell.
std::vector<testing_support::SeenCell> shown_cells(const TerminalSession& session) {
    std::vector<testing_support::SeenCell> cells;
    for (int row = 1; row <= console::SCREEN_ROWS; ++row)
        for (int column = 1; column <= console::SCREEN_COLUMNS; ++column)
            cells.push_back(session.screen().cell(column, row));
    return cells;
}

// One run; without a rate (0), on the harness's terminal directly, which
// gives the screens the others must show (`page`, `final`) and their floor.
SlowLinkRun held_in_article(const HeldProfile& profile, long bits_per_second, Pacing pacing,
                            std::vector<std::string>& page, std::vector<std::string>& final, long long& floor_bytes) {
    testing_support::SessionOptions options = reader_options();
    options.environment = profile.environment;
    options.cp437_relay = profile.cp437;
    options.terminal_repeats = profile.repeats;
    options.terminal_alternate_screen = profile.alternate_screen;
    options.terminal_answers = pacing == Pacing::clocked;
    if (bits_per_second > 0)
        options.command.insert(options.command.begin(), {testing_support::built_program("throttled_relay"),
                                                         std::to_string(bits_per_second / 10)});
    if (pacing == Pacing::told) options.environment["EMBERS_BAUD"] = std::to_string(bits_per_second);
    TerminalSession session(options);
    SlowLinkRun run;
    const bool reference = page.empty();
    if (reference) session.wait_idle();
    session.send(std::string(keys::DOWN) + keys::DOWN + keys::ENTER + keys::DOWN + keys::ENTER);
    std::vector<testing_support::SeenCell> page_cells;
    if (reference) {
        session.wait_idle();
        page = shown_rows(session);
        page_cells = shown_cells(session);
    } else if (!wait_until_shown(session, page)) {
        return run;
    }
    const std::size_t before = session.output().size();
    auto last_key = std::chrono::steady_clock::now();
    for (int key = 0; key < DOWNS_HELD_LONG; ++key) {
        if (key > 0) session.run_for(std::chrono::milliseconds(40));
        session.send(keys::DOWN);
        last_key = std::chrono::steady_clock::now();
    }
    if (reference) {
        session.wait_idle();
        final = shown_rows(session);
        floor_bytes = differing_glyph_bytes(page_cells, shown_cells(session), profile.cp437);
    } else if (!wait_until_shown(session, final)) {
        return run;
    }
    run.settle_ms = milliseconds_since(last_key);
    run.bytes = static_cast<long long>(session.output().size() - before);
    run.right = true;
    return run;
}

void pacing_never_costs() {
    std::printf(
        "\n25 Downs held at 25 keys a second in an article, through a relay that buffers at the line\n"
        "rate: from the last key until the caller's screen shows where they left it. unpaced: not\n"
        "told the rate, the terminal answering nothing (no frame waits; only the first frame's lost\n"
        "answer bounds a piece); told: EMBERS_BAUD, answering nothing; clocked: not told, the\n"
        "terminal answering the cursor reports. floor: the glyphs that differ, at the line rate.\n"
        "Goal: told and clocked never slower than unpaced.\n");
    std::printf("  %-22s %6s %9s %16s %16s %16s\n", "", "bit/s", "floor (s)", "unpaced (s, B)", "told (s, B)",
                "clocked (s, B)");
    for (const HeldProfile& profile : HELD_PROFILES) {
        std::vector<std::string> page, final;
        long long floor_bytes = 0;
        held_in_article(profile, 0, Pacing::unpaced, page, final, floor_bytes);
        const bool scrolls = std::string_view(profile.name) != "ansi-bbs";
        for (long rate : {2400L, 9600L}) {
            if (rate == 2400 && !scrolls) continue;  // unpaced, 29 KB: two minutes
            std::printf("  %-22s %6ld %9.2f", profile.name, rate,
                        static_cast<double>(floor_bytes) * 10 / static_cast<double>(rate));
            for (Pacing pacing : {Pacing::unpaced, Pacing::told, Pacing::clocked}) {
                SlowLinkRun run = held_in_article(profile, rate, pacing, page, final, floor_bytes);
                if (run.right)
                    std::printf(" %7.2f %8lld", run.settle_ms / 1000, run.bytes);
                else
                    std::printf(" %16s", "wrong");
                (void)std::fflush(stdout);
            }
            std::printf("\n");
        }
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
    // Only the slow links, where a change touches nothing else.
    if (std::getenv("BENCH_SLOW_LINKS_ONLY")) {
        slow_links();
        return 0;
    }
    if (std::getenv("BENCH_PIECES_ONLY")) {
        keys_while_a_page_paints();
        pacing_never_costs();
        return 0;
    }
    std::printf(
        "The reader's tour: bytes it writes per part, what ncurses writes for the same frames\n"
        "(after its first frame; idlok on), and the lower bound: the glyph bytes of the changed cells.\n"
        "  frames   frames drawn in the part\n"
        "  bytes    bytes the reader wrote\n"
        "  ncurses  bytes ncurses wrote for the same frames\n"
        "  /ncurses bytes / ncurses (goal: at most 0.65 on the whole tour), only where ncurses'\n"
        "           screen is the reader's in every cell of every frame of the part: \"differs\"\n"
        "           otherwise, with how many cells below the table\n"
        "  bound    glyph bytes of the cells that changed (a scroll, REP, an erase and the\n"
        "           alternate screen, which keeps the menu an article or page was opened from,\n"
        "           show cells without sending their glyphs)\n"
        "  /bound   bytes / bound\n"
        "xterm-256color and 24-bit colour run in a terminal that repeats any glyph and has the\n"
        "alternate screen, as xterm; tmux's row, which the goal does not cover, one as tmux 3.3a.\n"
        "ncurses runs as a program on that terminal would: in the locale C.UTF-8, or for raw CP437\n"
        "in a code page 437 locale made for the run (none: ncurses is left out there), on the\n"
        "terminfo entry named above each table. Its output is read back through the same emulator,\n"
        "for the raw CP437 entries one that wraps at once as their terminfo says (am, no xenl),\n"
        "with an ANSI-BBS terminal's own colours, light grey on black.\n");
    const Cp437Locale cp437;
    for (const bench::TourMode& mode : bench::tour_modes()) tour_table(mode, cp437);
    if (std::getenv("BENCH_TOUR_ONLY")) return 0;
    keys_held_down();
    latencies(rounds);
    apply_costs();
    slow_links();
    keys_while_a_page_paints();
    pacing_never_costs();
}
