/*
 * Measures what encoding a sequence of frames costs in CPU time and output bytes, without a real
 * terminal. The session's environment is put in place just long enough to read a terminal
 * description, from which a profile is chosen; the emulated terminal's abilities then stand in for
 * the answers a real one would send. Each repetition runs all the frames in order through one new
 * presenter, because what it writes for a frame may depend on those before.
 */
#include "bench/encoding_cost.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "bench/cpu_clock.hpp"
#include "console/output/presenter.hpp"
#include "console/output/terminal_profile.hpp"
#include "console/screen.hpp"
#include "console/terminal/description.hpp"

namespace bench {

namespace {

// Sets a variable of this process's environment; one that cannot be set (no
// memory left) ends the benchmark, whose numbers would be another terminal's.
void set_variable(const std::string& name, const std::string& value) {
    if (setenv(name.c_str(), value.c_str(), 1) != 0) {
        std::perror(("measure: setenv " + name).c_str());
        std::exit(2);
    }
}

// The terminal's description as the reader reads it in the session's environment.
console::TerminalDescription described(const std::map<std::string, std::string>& environment) {
    // Defaults that the session's own entries replace or extend. Variables named in neither stay
    // as this process inherited them.
    std::map<std::string, std::string> variables = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"COLORTERM", ""}};
    for (const auto& [name, value] : environment) variables[name] = value;
    std::map<std::string, std::string> saved;
    for (const auto& [name, value] : variables) {
        // The old value is copied before the variable is set, because setenv may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(name.c_str())) saved[name] = old;
        set_variable(name, value);
    }
    console::TerminalDescription description = console::describe_terminal();
    // A variable that was absent before is removed again, not left with the session's value. The
    // environment belongs to the whole process, so no other thread may use it between the change
    // and this point.
    for (const auto& [name, value] : variables) {
        auto old = saved.find(name);
        if (old != saved.end())
            set_variable(name, old->second);
        else
            unsetenv(name.c_str());
    }
    return description;
}

// Copies cell by cell at equal indexes, so a frame must not have more cells than a Screen.
console::Screen screen_of(const Frame& frame) {
    console::Screen screen;
    for (std::size_t index = 0; index < frame.cells.size(); ++index)
        screen.cells[index] = console::Cell{frame.cells[index].code, frame.cells[index].attribute};
    screen.cursor_column = frame.cursor_column;
    screen.cursor_row = frame.cursor_row;
    return screen;
}

}  // namespace

FrameCosts encode_in_process(const std::vector<Frame>& frames, const std::map<std::string, std::string>& environment,
                             const TourTerminal& terminal, int repetitions) {
    using console::TerminalProfile;
    const console::TerminalDescription description = described(environment);
    const TerminalProfile profile = console::choose_profile(description);
    // The answers to the first frame's question, which the terminal edge asks on UTF-8 terminals.
    const bool asked = profile.charset == TerminalProfile::Charset::utf8 &&
                       (profile.repeat != TerminalProfile::Repeat::none || profile.alternate_screen_asked);
    TerminalProfile::Repeat answered_repeat = profile.repeat;
    // The answer can only settle an ability the profile already counts on: a profile without
    // repeat keeps none, whatever the terminal could do.
    if (profile.repeat != TerminalProfile::Repeat::none) {
        using Repeats = testing_support::EmulatedTerminal::Repeats;
        answered_repeat = terminal.repeats == Repeats::any_glyph          ? TerminalProfile::Repeat::any_glyph
                          : terminal.repeats == Repeats::single_byte_only ? TerminalProfile::Repeat::single_byte_glyphs
                                                                          : TerminalProfile::Repeat::none;
    }
    const bool alternate = profile.alternate_screen_asked && terminal.alternate_screen;

    std::vector<console::Screen> screens;
    for (const Frame& frame : frames) screens.push_back(screen_of(frame));
    FrameCosts costs;
    // The largest double lets the first measurement win the std::min below; with no repetitions it
    // would stay as the result.
    costs.cpu_ms.assign(frames.size(), std::numeric_limits<double>::max());
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        console::Presenter presenter(profile);
        std::vector<long long> bytes;
        std::string out;
        for (std::size_t index = 0; index < screens.size(); ++index) {
            // The answers take effect from the second frame on; the first is encoded with the
            // profile as chosen.
            if (index == 1 && asked) {
                presenter.set_repeat(answered_repeat);
                presenter.set_alternate_screen(alternate);
            }
            // Copying the screen and clearing `out` come before the clock starts, so neither is
            // timed and the size counts this frame alone.
            console::Screen screen = screens[index];
            out.clear();
            const double start = thread_cpu_ms();
            presenter.present(screen, out);
            const double used = thread_cpu_ms() - start;
            // Keeps the fastest run of each frame: 0.40, 0.31 and 0.35 ms give 0.31, which leaves
            // out delays such as cold caches.
            costs.cpu_ms[index] = std::min(costs.cpu_ms[index], used);
            bytes.push_back(static_cast<long long>(out.size()));
        }
        // Byte counts are not combined over repetitions; those of the last one remain.
        costs.bytes = std::move(bytes);
    }
    return costs;
}

}  // namespace bench
