// The issue's screen assets: the `.screen` text form, 80x25 .BIN files with
// their SAUCE record, the manifest `issue.txt`, the rules a screen must keep,
// and the C++ sources the build compiles the screens into.
//
// reader/assets/README.md describes the text form and the rules; this library
// is what enforces them. Nothing here touches global state; only the
// `*_file` helpers at the end read or write the file system.
//
// Every problem is a Diagnostic naming the source text file, its 1-based line
// and its 1-based column counted in characters (Unicode code points), so that
// editors can jump to it. Functions collect every problem they find rather
// than stopping at the first.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"

namespace screen_format {

struct Diagnostic {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};
using Diagnostics = std::vector<Diagnostic>;

// "FILE:LINE:COLUMN: message".
std::string format_diagnostic(const Diagnostic& diagnostic);

// ---------------------------------------------------------------- glyphs

// The Unicode glyph the text form writes for a code page 437 byte: the
// console table, except byte 0 as U+2400 (a visible symbol for NUL).
char32_t glyph_of(std::uint8_t character);

// The byte a glyph of the text form stands for: U+2400 is 0, U+00A0 is 255,
// anything else as code page 437 shows it. Raw control characters (U+0000 to
// U+001F, U+007F) have no byte here: the form writes their glyphs instead, so
// that every cell is visible in a diff.
std::optional<std::uint8_t> byte_of(char32_t glyph);

// CP437 bytes to UTF-8 glyphs, one glyph per byte.
std::string glyphs_to_utf8(std::string_view cp437_bytes);

// ---------------------------------------------------------------- screens

// What the SAUCE record of a .BIN file says about it, in CP437 bytes without
// padding. Empty means "not given".
struct Header {
    std::string title;   // at most 35 bytes
    std::string author;  // at most 20
    std::string group;   // at most 20
    std::string date;    // empty or 8 digits, CCYYMMDD
    friend bool operator==(const Header&, const Header&) = default;
};

inline constexpr std::size_t TITLE_LIMIT = 35;
inline constexpr std::size_t AUTHOR_LIMIT = 20;
inline constexpr std::size_t GROUP_LIMIT = 20;
inline constexpr std::size_t DATE_LENGTH = 8;

struct Screen {
    Header header;
    console::CellGrid cells{};
    friend bool operator==(const Screen&, const Screen&) = default;
};

// Which parts of a cell the parser read cleanly (bits of ParsedScreen::known).
inline constexpr std::uint8_t CHARACTER_KNOWN = 1;
inline constexpr std::uint8_t FOREGROUND_KNOWN = 2;
inline constexpr std::uint8_t BACKGROUND_KNOWN = 4;

// A `.screen` text as read, with what is needed to point back into it.
struct ParsedScreen {
    std::string file;
    Screen screen;
    // Line number of row 1 of each block; 0 if the block is missing.
    int text_line = 0;
    int foreground_line = 0;
    int background_line = 0;
    // Per cell, row-major: the *_KNOWN bits of the parts that came out of the
    // text without a problem. Rule checks look only at known parts, so that
    // one broken digit is reported once and not again as a wrong colour. A
    // block with the wrong number of rows leaves all its cells unknown.
    std::array<std::uint8_t, console::SCREEN_CELLS> known{};
    // Problems of form: structure, glyphs outside code page 437, digits that
    // are not colours, header lines. Rule checks are separate (check_screen).
    Diagnostics errors;
};

// Reads the text form. `file` is the name diagnostics carry. Accepts any byte
// in any cell, including codes 0-31 and the blink bit, so that every .BIN can
// be represented; the rules that refuse those are in check_screen.
ParsedScreen parse_screen(std::string_view text, const std::string& file);

// The text form of `screen`: header lines for the fields given, then the
// three blocks. parse_screen(write_screen(s)).screen == s for every s whose
// header fits its limits.
std::string write_screen(const Screen& screen);

// ---------------------------------------------------------------- .BIN files

inline constexpr std::size_t SAUCE_SIZE = 128;
inline constexpr std::uint8_t END_OF_FILE = 0x1A;

struct BinReading {
    std::optional<Screen> screen;  // empty on error
    std::string error;             // why not, when empty
    bool had_sauce = false;
    int dropped_comment_lines = 0;  // SAUCE comment lines, which the text form does not keep
};

// Reads 4000 bytes of character/attribute pairs, optionally followed by an
// end-of-file byte 0x1A, a "COMNT" comment block and a SAUCE record. The
// header comes from the SAUCE record (trailing blanks and NULs dropped; a date
// that is not 8 digits is dropped). A SAUCE record that describes anything
// but 80-column binary text is refused.
BinReading read_bin(std::span<const std::uint8_t> bytes);

// The 4000 cell bytes, 0x1A, and a SAUCE record: version 00, the header
// fields space-padded, file size 4000, data type 5 (binary text), file type 40
// (80 columns / 2), no comments, no flags.
std::vector<std::uint8_t> write_bin(const Screen& screen);

// ---------------------------------------------------------------- the manifest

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
};

struct Manifest {
    std::string file;
    std::vector<ManifestScreen> screens;  // in manifest order
};

inline constexpr int LABEL_COLUMN = 61;
inline constexpr std::size_t LABEL_LIMIT = 20;
inline constexpr int FRAME_FIRST_BLANK_ROW = 6;
inline constexpr int FRAME_LAST_BLANK_ROW = 24;

// Reads the manifest text; `file` is its path, whose folder screen paths are
// relative to. Appends every problem to `errors`: unknown line forms, names
// that are not lower-case C++ identifiers or are used twice, labels for
// unknown or non-menu screens, rows outside 1-25, repeated rows, label texts
// that are empty, too long or not code page 437, menus without labels.
Manifest parse_manifest(std::string_view text, const std::string& file, Diagnostics& errors);

// ---------------------------------------------------------------- rules

// The rules of the issue for one screen of `kind`, on top of the form: no code
// below 32, no blink bit; a menu's labels exactly in place at column 61 in
// white (15) on black, the rest of each label row blank on black; a frame's
// rows 6-24 made of spaces. Appends to `errors`.
void check_screen(const ParsedScreen& parsed, const ManifestScreen& entry, Diagnostics& errors);

// Reads a file whole; empty when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

struct Issue {
    Manifest manifest;
    std::vector<Screen> screens;  // parallel to manifest.screens when errors is empty
    Diagnostics errors;
};

// Parses the manifest text, reads every screen through `read`, parses and
// checks each one. Diagnostics come in manifest order, sorted by place within
// each screen file.
Issue load_issue(std::string_view manifest_text, const std::string& manifest_file, const FileReader& read);

// ---------------------------------------------------------------- generated sources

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

// The C++ for a checked issue: in the options' namespace, a
// `const console::ScreenImage NAME` per screen and a
// `const std::array<MenuLabel, N> NAME_labels` per menu.
GeneratedSources generate_sources(const Issue& issue, const GeneratorOptions& options = {});

// A Makefile rule saying that `targets` depend on `prerequisites`, the form
// build tools read as a depfile: blanks, tabs and '#' escaped with '\', '$' as "$$".
std::string make_dependency_rule(const std::vector<std::string>& targets,
                                 const std::vector<std::string>& prerequisites);

// ---------------------------------------------------------------- files

std::optional<std::string> read_text_file(const std::string& path);
std::optional<std::vector<std::uint8_t>> read_binary_file(const std::string& path);
// Writes through a temporary file beside `path` and a rename, so that a
// failure never leaves a half-written file. False on failure.
bool write_file(const std::string& path, std::string_view contents);

}  // namespace screen_format
