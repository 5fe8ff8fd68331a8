// reader on the web page: the same magazine as on the terminal, on the page's canvas.
#include "console/browser/browser_device.hpp"
#include "issue_assets.hpp"
#include "reader/magazine.hpp"

namespace {

// Where the menus stand, so that a click on a label moves the bar there and opens it.
constexpr console::MenuLook READER_MENUS{
    assets::LABEL_COLUMN,
    static_cast<int>(assets::LABEL_LIMIT),
    console::make_attribute(assets::LABEL_FOREGROUND, assets::LABEL_BACKGROUND),
    console::make_attribute(assets::BAR_FOREGROUND, assets::BAR_BACKGROUND),
};

}  // namespace

int main() {
    return console::run_in_browser([](console::Console& console) { reader::run_reader(console); }, READER_MENUS);
}
