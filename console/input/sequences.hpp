// What the complete escape sequences a terminal sends mean as keys: the
// tables of the CSI, SS3 and Linux console sequences of the xterm, VT220,
// rxvt and Linux console families, their modified forms, and mouse reports.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/keys.hpp"

namespace console::input {

// The key or mouse action of CSI `parameters` `final_byte` (parameters: the
// parameter and intermediate bytes); nothing for any other sequence. `alt`: an
// extra ESC came before the sequence (rxvt's Alt), which adds Alt to a key.
void interpret_control_sequence(std::string_view parameters, std::uint8_t final_byte, bool alt,
                                std::vector<KeyEvent>& out);
// The same for SS3 (ESC O) sequences and the Linux console's ESC [ [ final.
void interpret_single_shift(std::string_view parameters, std::uint8_t final_byte, bool alt, std::vector<KeyEvent>& out);
void interpret_linux_function(std::uint8_t final_byte, bool alt, std::vector<KeyEvent>& out);
// An X10 mouse report (ESC [ M and three bytes: button, column and row, each plus 32).
void interpret_x10_mouse(const std::array<std::uint8_t, 3>& report, bool alt, std::vector<KeyEvent>& out);

}  // namespace console::input
