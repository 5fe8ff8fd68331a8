// The rules of the issue, on top of the forms: what each screen must keep
// because the reader draws over it, and the loading of a whole issue.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/manifest.hpp"
#include "tools/screen_file.hpp"

namespace screen_format {

// The rules of the issue for one screen of `kind`, on top of the form: no code
// below 32, no blink bit; a menu's labels exactly in place at LABEL_COLUMN in
// the label colours, the rest of each label row blank on black; a frame's
// article window rows made of spaces. Appends to `errors`.
void check_screen(const ParsedScreen& parsed, const ManifestScreen& entry, Diagnostics& errors);

// Reads a file whole; empty when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

struct Issue {
    Manifest manifest;  // each entry holds its art when errors is empty
    Diagnostics errors;
};

// Parses the manifest text, reads every screen and article through `read`,
// parses and checks each one, and lays out the articles. Diagnostics come in
// manifest order, sorted by place within each file; the screens' first, then
// the articles'.
Issue load_issue(std::string_view manifest_text, const std::string& manifest_file, const FileReader& read);

}  // namespace screen_format
