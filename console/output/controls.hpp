// The vocabulary of control sequences the presenter and the terminal edge
// send, each spelt once, and the price of each: its length in bytes.
#pragma once

#include <string_view>

#include "console/output/output.hpp"

namespace console {

// The decimal digits of a number of 0 or more.
// Most are columns, rows and colour levels: one or two compares for them.
constexpr int digits(int number) {
    if (number < 10) return 1;
    if (number < 100) return 2;
    int count = 3;
    for (number /= 1000; number > 0; number /= 10) ++count;
    return count;
}

// The controls sent to the terminal: CSI, decimal parameters, a final byte.
// Each is written by one function and priced by the one beside it, so that
// a price is always the length of what would be written.
namespace control {
constexpr std::string_view CSI = "\x1b[";
constexpr char CURSOR_UP = 'A';
constexpr char CURSOR_DOWN = 'B';
constexpr char CURSOR_FORWARD = 'C';
constexpr char CURSOR_BACK = 'D';
constexpr char COLUMN = 'G';            // CHA
constexpr char POSITION = 'H';          // CUP
constexpr char ERASE_DISPLAY = 'J';     // ED; 1: from the top-left to the cursor
constexpr char ERASE_LINE = 'K';        // EL: from the cursor to the end of the row
constexpr char ERASE_CHARACTERS = 'X';  // ECH
constexpr char INSERT_CHARACTER = '@';  // ICH
constexpr char INSERT_LINE = 'L';       // IL
constexpr char DELETE_LINE = 'M';       // DL
constexpr char REPEAT = 'b';            // REP
constexpr char SCROLL_UP = 'S';         // SU
constexpr char SCROLL_DOWN = 'T';       // SD
constexpr char ROW = 'd';               // VPA
constexpr char RENDITION = 'm';         // SGR
constexpr char SCROLL_REGION = 'r';     // DECSTBM
constexpr std::string_view REVERSE_INDEX = "\x1bM";
// Controls of one byte: the final byte of a CSI, a parameter's separator, and these.
constexpr char CARRIAGE_RETURN = '\r';
constexpr char LINE_FEED = '\n';
constexpr char BACKSPACE = '\b';
constexpr char BELL = '\a';
constexpr char SEPARATOR = ';';
// `count` bytes of one-byte controls (a final byte, a separator, a carriage
// return, line feeds, backspaces, bells): a byte each.
constexpr int bytes_cost(int count = 1) { return count; }
inline void bytes(int count, char byte, Output& out) { out.repeat(static_cast<std::size_t>(count), byte); }
// SGR 0: the terminal's own colours.
constexpr std::string_view RESET_RENDITION = "\x1b[0m";
// The terminal's own colours, the cursor home, the whole screen cleared.
constexpr std::string_view RESET_CLEAR = "\x1b[0m\x1b[H\x1b[2J";
// The terminal's own colours, the cursor home.
constexpr std::string_view RESET_HOME = "\x1b[0m\x1b[H";
// xterm's mode 1049: save the cursor and show the alternate screen, cleared;
// show the normal screen again and restore the cursor.
constexpr std::string_view ENTER_ALTERNATE = "\x1b[?1049h";
constexpr std::string_view LEAVE_ALTERNATE = "\x1b[?1049l";

constexpr int CSI_COST = static_cast<int>(CSI.size());
// The price of a string control.
constexpr int cost(std::string_view control) { return static_cast<int>(control.size()); }

// CSI, the parameter unless it is the default 1, the final byte.
constexpr int csi_cost(int parameter) { return CSI_COST + (parameter != 1 ? digits(parameter) : 0) + bytes_cost(); }
inline void csi(int parameter, char final_byte, Output& out) {
    out.append(CSI);
    if (parameter != 1) out.number(parameter);
    out.push(final_byte);
}
// CSI with its parameter written even where it is 1 (ED 1 is not ED's default, 0).
constexpr int csi_given_cost(int parameter) { return CSI_COST + digits(parameter) + bytes_cost(); }
inline void csi_given(int parameter, char final_byte, Output& out) {
    out.append(CSI);
    out.number(parameter);
    out.push(final_byte);
}
// CUP, the parameters left out where they are 1.
constexpr int position_cost(int column, int row) {
    return CSI_COST + (row != 1 || column != 1 ? digits(row) : 0) + (column != 1 ? bytes_cost() + digits(column) : 0) +
           bytes_cost();
}
inline void position(int column, int row, Output& out) {
    out.append(CSI);
    if (row != 1 || column != 1) out.number(row);
    if (column != 1) {
        out.push(SEPARATOR);
        out.number(column);
    }
    out.push(POSITION);
}
// DECSTBM of rows top..bottom.
constexpr int region_cost(int top, int bottom) { return CSI_COST + digits(top) + bytes_cost(2) + digits(bottom); }
inline void region(int top, int bottom, Output& out) {
    out.append(CSI);
    out.number(top);
    out.push(SEPARATOR);
    out.number(bottom);
    out.push(SCROLL_REGION);
}
// DECSTBM without rows: the whole screen (the cursor goes home).
constexpr std::string_view WHOLE_REGION = "\x1b[r";
constexpr int WHOLE_REGION_COST = cost(WHOLE_REGION);
inline void whole_region(Output& out) { out.append(WHOLE_REGION); }
}  // namespace control

}  // namespace console
