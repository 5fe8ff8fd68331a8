// The descriptors of the terminal edge: the standard ones closed at the start,
// and an output that never blocks.
#pragma once

namespace console::terminal_edge {

// Opens /dev/null on each of descriptors 0-2 that is closed, so that no pipe
// or file of the program takes its number; returns which were closed (bit n for n).
unsigned open_closed_standard_descriptors();

// A descriptor for writing to `output_fd` that never blocks (see descriptors.cpp);
// where the shared description had to be made non-blocking, its flags to put
// back are in signal_state.output_flags.
int open_non_blocking_output(int output_fd);

}  // namespace console::terminal_edge
