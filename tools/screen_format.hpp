// The assets: the source-text helpers, the `.screen` text form, 80x25
// .BIN files with their SAUCE record, the manifest `issue.txt`, the rules a
// screen must keep, the C++ sources the build compiles them into, and the
// file helpers. One header per concern; this one includes them all.
//
// reader/assets/README.md describes the text form and the rules; this library
// is what enforces them. Nothing here touches global state; only files.hpp
// reads or writes the file system. Functions collect every problem they find
// rather than stopping at the first.
#pragma once

#include "tools/article.hpp"
#include "tools/bin_file.hpp"
#include "tools/files.hpp"
#include "tools/generator.hpp"
#include "tools/issue_layout.hpp"
#include "tools/manifest.hpp"
#include "tools/release_files.hpp"
#include "tools/rules.hpp"
#include "tools/screen_file.hpp"
#include "tools/source_text.hpp"
