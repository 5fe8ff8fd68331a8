// Writes what the web edition's reader must show on the benchmark's tour
// (every section, sub-menu, article read to its end, advert, Esc out): the
// keys as the page gets them (KeyboardEvent.key) and the screen the reader
// hands its device at its first read and after each key, from reader_core on
// the console model, read as the browser edge reads: a frame whenever the
// program waits with no key waiting, through the same BrowserInput. The
// browser test (tests/browser/reader.test.mjs) presses the keys on the page
// and compares every frame the page was given.
//
// Output, on the standard output: {"keys": [...], "frames": [{"cells": HEX,
// "cursor": [COLUMN, ROW]}, ...], "status": STATUS}, one frame more than keys.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/tour.hpp"
#include "console/browser/browser_input.hpp"
#include "console/console.hpp"
#include "harness/terminal_session.hpp"
#include "reader/magazine.hpp"

namespace {

namespace keys = testing_support::keys;

struct Frame {
    console::CellGrid cells;
    int cursor_column;
    int cursor_row;
    bool operator==(const Frame&) const = default;
};

// The tour's keys by the names the browser gives them.
const std::map<std::string, std::string> BROWSER_NAMES = {
    {keys::UP, "ArrowUp"},  {keys::DOWN, "ArrowDown"}, {keys::HOME, "Home"},
    {keys::END, "End"},     {keys::PAGE_UP, "PageUp"}, {keys::PAGE_DOWN, "PageDown"},
    {keys::ENTER, "Enter"}, {keys::ESCAPE, "Escape"},  {"x", "x"},
};

class TourDevice final : public console::ConsoleDevice {
public:
    explicit TourDevice(std::vector<bench::TourStep> tour) : tour_(std::move(tour)) {}

    console::KeyEvent read_code(console::Screen& screen) override {
        if (!input_.has_event()) {
            frames.push_back(Frame{screen.cells, screen.cursor_column, screen.cursor_row});
            press(next_key());
        }
        return input_.take();
    }
    bool break_pending() override { return input_.break_pending(); }
    void discard_keys() override { input_.discard(); }

    std::vector<std::string> keys_pressed;
    std::vector<Frame> frames;

private:
    // The step's key; a step read "until still" is pressed again until its
    // press changed nothing. After the tour, Esc ends the reader at the main menu.
    std::string next_key() {
        if (step_ < tour_.size() && presses_ > 0) {
            bool still = frames.size() >= 2 && frames[frames.size() - 1] == frames[frames.size() - 2];
            if (!tour_[step_].until_still || still) {
                ++step_;
                presses_ = 0;
            }
        }
        if (step_ >= tour_.size()) return "Escape";
        ++presses_;
        return BROWSER_NAMES.at(tour_[step_].key);
    }
    void press(const std::string& key) {
        keys_pressed.push_back(key);
        input_.press_key(key, 0);
    }

    std::vector<bench::TourStep> tour_;
    std::size_t step_ = 0;
    int presses_ = 0;
    console::BrowserInput input_;
};

void write_hex(const console::CellGrid& cells) {
    for (const console::Cell& cell : cells) std::printf("%02x%02x", cell.character, cell.attribute);
}

}  // namespace

int main() {
    TourDevice device(bench::reader_tour());
    console::Console console(device);
    int status = 0;
    try {
        reader::run_reader(console);
    } catch (const console::ProgramHalt& halt) {
        status = halt.status;
    }
    device.frames.push_back(Frame{console.screen.cells, console.screen.cursor_column, console.screen.cursor_row});

    std::printf("{\"keys\": [");
    for (std::size_t index = 0; index < device.keys_pressed.size(); ++index)
        std::printf("%s\"%s\"", index == 0 ? "" : ", ", device.keys_pressed[index].c_str());
    std::printf("],\n\"frames\": [");
    for (std::size_t index = 0; index < device.frames.size(); ++index) {
        const Frame& frame = device.frames[index];
        std::printf("%s\n{\"cells\": \"", index == 0 ? "" : ",");
        write_hex(frame.cells);
        std::printf("\", \"cursor\": [%d, %d]}", frame.cursor_column, frame.cursor_row);
    }
    std::printf("],\n\"status\": %d}\n", status);
    return 0;
}
