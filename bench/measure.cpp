// Prints what typical screens cost on the wire and how long a lone Esc takes
// to arrive as a key code. Bytes are counted exactly; times vary by machine.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/presenter.hpp"
#include "issue_assets.hpp"
#include "tests/support/terminal_session.hpp"

namespace {

using console::Presenter;
using console::Screen;
using console::TerminalProfile;
using testing_support::TerminalSession;

struct NamedProfile {
    const char* name;
    TerminalProfile profile;
};

const NamedProfile PROFILES[] = {
    {"utf-8, 16 colours", {TerminalProfile::Charset::utf8, TerminalProfile::Colors::sixteen, true}},
    {"utf-8, 24-bit colour", {TerminalProfile::Charset::utf8, TerminalProfile::Colors::truecolor, true}},
    {"cp437 BBS, 8 colours", {TerminalProfile::Charset::cp437, TerminalProfile::Colors::eight, false}},
};

std::size_t frame_bytes(Presenter& presenter, Screen& screen) {
    std::string bytes;
    presenter.present(screen, bytes);
    return bytes.size();
}

void presenter_costs() {
    std::printf("%-24s %10s %10s %10s\n", "bytes per frame", "art", "bar move", "scroll 1");
    for (const NamedProfile& named : PROFILES) {
        Presenter presenter(named.profile);
        Screen screen;
        screen.blit_screen(assets::main_menu_screen);
        std::size_t art = frame_bytes(presenter, screen);

        // The bar leaves one 13-character label and lands on another.
        screen.attribute = console::make_attribute(9, 0);
        screen.goto_xy(61, 5);
        screen.write_text(" Game Reviews");
        screen.attribute = console::make_attribute(15, 0);
        screen.goto_xy(61, 4);
        screen.write_text(" Introduction");
        screen.goto_xy(74, 5);
        std::size_t move = frame_bytes(presenter, screen);

        // A 19-row window of text moves up by one row.
        for (int row = 6; row <= 24; ++row)
            for (int column = 1; column <= 80; ++column)
                screen.at(column, row) = console::Cell{static_cast<std::uint8_t>('A' + (row + column) % 26), 0x07};
        frame_bytes(presenter, screen);
        for (int row = 6; row <= 23; ++row)
            for (int column = 1; column <= 80; ++column) screen.at(column, row) = screen.at(column, row + 1);
        for (int column = 1; column <= 80; ++column) screen.at(column, 24) = console::Cell{'z', 0x07};
        std::size_t scroll = frame_bytes(presenter, screen);
        std::printf("%-24s %10zu %10zu %10zu\n", named.name, art, move, scroll);
    }
}

long long session_bytes(TerminalSession& session, const char* key) {
    long long before = session.bytes_reported();
    session.press(key);
    return session.bytes_reported() - before;
}

void reader_costs() {
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("reader")};
    TerminalSession session(options);
    session.wait_idle();
    std::printf("\nreader on xterm-256color, bytes sent:\n");
    std::printf("  first main menu          %lld\n", session.bytes_reported());
    std::printf("  main menu bar move       %lld\n", session_bytes(session, testing_support::keys::DOWN));
    std::printf("  open the reviews menu    %lld\n", session_bytes(session, testing_support::keys::ENTER));
    std::printf("  sub-menu bar move        %lld\n", session_bytes(session, testing_support::keys::DOWN));
    std::printf("  back to the main menu    %lld\n", session_bytes(session, testing_support::keys::ESCAPE));
    session.press(testing_support::keys::UP);
    std::printf("  open the introduction    %lld\n", session_bytes(session, testing_support::keys::ENTER));
    std::printf("  redraw it on a key       %lld\n", session_bytes(session, "x"));
    session.press(testing_support::keys::ESCAPE);
    session.send(testing_support::keys::ESCAPE);
    session.wait_exit();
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

void escape_latency() {
    testing_support::SessionOptions options;
    options.command = {testing_support::built_program("console_probe"), "keys"};
    TerminalSession session(options);
    session.wait_idle();
    double worst = 0, total = 0;
    const int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        session.press(testing_support::keys::ESCAPE);
        double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        total += elapsed;
        if (elapsed > worst) worst = elapsed;
    }
    session.send("q");
    session.wait_exit();
    std::printf("\nlone Esc to its key code drawn: mean %.1f ms, worst %.1f ms over %d presses\n", total / rounds,
                worst, rounds);
}

}  // namespace

int main() {
    presenter_costs();
    reader_costs();
    apply_costs();
    escape_latency();
}
