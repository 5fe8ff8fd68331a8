#include "console/console.hpp"

#include <array>
#include <cstdio>

namespace console {

void Console::check_break() {
    if (device_.break_pending()) end_on_break();
}

void Console::end_on_break() {
    device_.discard_keys();
    screen.write_text("^C\r\n");
    throw ProgramHalt{255};
}

void Console::write_text(std::string_view text) {
    check_break();
    screen.write_text(text);
}

void Console::write_line(std::string_view text) {
    write_text(text);
    screen.write_text("\r\n");
}

std::uint8_t Console::read_key() {
    for (;;) {
        Input input = read_input();
        if (!input.mouse) return input.code;
    }
}

Console::Input Console::read_input() {
    check_break();
    KeyEvent event = device_.read_code(screen);
    if (event.kind == KeyEvent::Kind::ctrl_break) end_on_break();
    if (event.kind == KeyEvent::Kind::mouse) return {0, event.mouse};
    return {event.code, std::nullopt};
}

// Editing keys: character codes are typed; Backspace or Ctrl-S erase one
// character, Esc or Ctrl-A the whole line; Ctrl-D recalls the next character of
// the previous line and Ctrl-F all of its remaining characters; Enter echoes a
// line break and returns. Other control codes and extended keys are ignored.
// Erasing walks back over the very cells the characters were echoed to, so it
// also works across a wrapped row.
std::string Console::read_line() {
    struct EchoPlace {
        int column;
        int row;
    };
    std::string line;
    std::array<EchoPlace, READ_LINE_LIMIT> places{};

    auto type = [&](char character) {
        if (line.size() >= READ_LINE_LIMIT) return;
        places[line.size()] = {screen.cursor_column, screen.cursor_row};
        line.push_back(character);
        write_text(std::string_view(&character, 1));
        // An echo that scrolled the window moved every earlier place up one row.
        if (screen.cursor_row == screen.window.bottom && screen.cursor_column == screen.window.left &&
            places[line.size() - 1].row == screen.window.bottom)
            for (std::size_t index = 0; index < line.size(); ++index) --places[index].row;
    };
    auto erase_one = [&] {
        if (line.empty()) return;
        line.pop_back();
        EchoPlace place = places[line.size()];
        if (place.row < screen.window.top) return;  // scrolled out of the window
        screen.cursor_column = place.column;
        screen.cursor_row = place.row;
        write_text(" ");
        screen.cursor_column = place.column;
        screen.cursor_row = place.row;
    };

    for (;;) {
        std::uint8_t code = read_key();
        switch (code) {
        case KEY_EXTENDED: read_key(); break;
        case KEY_ENTER:
            write_text("\r\n");
            previous_line_ = line;
            return line;
        case KEY_BACKSPACE:
        case KEY_CTRL_S: erase_one(); break;
        case KEY_ESCAPE:
        case KEY_CTRL_A:
            while (!line.empty()) erase_one();
            break;
        case KEY_CTRL_D:
            if (line.size() < previous_line_.size()) type(previous_line_[line.size()]);
            break;
        case KEY_CTRL_F:
            while (line.size() < previous_line_.size() && line.size() < READ_LINE_LIMIT)
                type(previous_line_[line.size()]);
            break;
        default:
            if (code >= FIRST_CHARACTER_CODE) type(static_cast<char>(code));
        }
    }
}

void Console::halt_program(int status) { throw ProgramHalt{status}; }

void Console::runtime_error(int code, std::uint16_t segment, std::uint16_t offset) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code, segment, offset);
    write_line(text);
    throw ProgramHalt{code};
}

}  // namespace console
