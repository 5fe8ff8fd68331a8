// The terminal edge as the programs include it: the Terminal (console/terminal/
// terminal.hpp) and run_on_terminal (console/terminal/run_on_terminal.hpp).
#pragma once

#include "console/terminal/run_on_terminal.hpp"
#include "console/terminal/terminal.hpp"
