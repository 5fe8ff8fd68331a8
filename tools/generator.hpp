// The C++ sources the build compiles a checked issue into.
#pragma once

#include <string>

#include "tools/rules.hpp"

namespace screen_format {

// Where the generated C++ goes: its namespace (one identifier or several
// joined by "::") and the file name of its header, which the source includes.
struct GeneratorOptions {
    std::string name_space = "assets";
    std::string header_name = "issue_assets.hpp";
};

// Empty if `options` can name generated sources; else why not.
std::string generator_options_problem(const GeneratorOptions& options);

// The source's file name: the header's with ".cpp" for its extension.
std::string source_name(const GeneratorOptions& options);

struct GeneratedSources {
    std::string header;  // GeneratorOptions::header_name
    std::string source;  // source_name(), which includes the header
};

// The C++ for a checked issue, in the options' namespace: a
// `const console::ScreenImage NAME` per screen. When the manifest has menus,
// frames or articles, also what the reader needs of them: the layout
// constants, per menu `NAME_labels` (in row order, each saying what Enter
// opens) and `NAME_menu`, the article store and the tables news_refs and
// review_refs, indexed by label row. Everything is constant-initialized.
GeneratedSources generate_sources(const Issue& issue, const GeneratorOptions& options = {});

}  // namespace screen_format
