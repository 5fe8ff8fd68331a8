// The manifest (reader/assets/issue.txt): which screens the issue has, of
// which kind, and the labels of its menus.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/issue_layout.hpp"
#include "tools/screen_file.hpp"
#include "tools/source_text.hpp"

namespace screen_format {

enum class ScreenKind { menu, page, frame };

struct ManifestLabel {
    int row = 0;
    std::string text;  // CP437 bytes
    int line = 0;      // where the label line is
    int column = 0;    // column of the opening quote
};

struct ManifestScreen {
    ScreenKind kind = ScreenKind::page;
    std::string name;
    std::string file;  // as written in the manifest
    std::string path;  // the manifest's folder joined with `file`
    int line = 0;
    int file_column = 0;
    std::vector<ManifestLabel> labels;  // menus only, in row order
    ScreenArt art;                      // filled by load_issue
};

struct Manifest {
    std::string file;
    std::vector<ManifestScreen> screens;  // in manifest order
};

// Reads the manifest text; `file` is its path, whose folder screen paths are
// relative to. Appends every problem to `errors`: unknown line forms, names
// that are not lower-case C++ identifiers or are used twice, labels for
// unknown or non-menu screens, rows outside 1-25, repeated rows, label texts
// that are empty, too long or not code page 437, menus without labels.
Manifest parse_manifest(std::string_view text, const std::string& file, Diagnostics& errors);

}  // namespace screen_format
