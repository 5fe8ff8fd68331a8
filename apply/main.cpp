// apply: the crew application form of Quiet Ember Visions, on the terminal it runs in.
#include "apply/form.hpp"
#include "console/terminal.hpp"

int main() {
    return console::run_on_terminal([](console::Console& console) { apply::run_application(console); });
}
