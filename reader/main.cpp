// reader: presents this issue of the magazine on the terminal it runs in.
#include "console/terminal.hpp"
#include "reader/magazine.hpp"

int main() { return console::run_on_terminal([](console::Console& console) { reader::run_reader(console); }); }
