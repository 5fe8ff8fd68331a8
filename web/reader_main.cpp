// reader on the web page: the same magazine as on the terminal, on the page's canvas.
#include "console/browser/browser_device.hpp"
#include "reader/magazine.hpp"

int main() {
    return console::run_in_browser([](console::Console& console) { reader::run_reader(console); });
}
