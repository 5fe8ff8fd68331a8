#include "tools/manifest.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>

namespace screen_format {

namespace {

constexpr std::string_view CPP_KEYWORDS[] = {
    "alignas",     "alignof",   "and",        "and_eq",    "asm",      "auto",         "bitand",
    "bitor",       "bool",      "break",      "case",      "catch",    "char",         "char8_t",
    "char16_t",    "char32_t",  "class",      "compl",     "concept",  "const",        "consteval",
    "constexpr",   "constinit", "const_cast", "continue",  "co_await", "co_return",    "co_yield",
    "decltype",    "default",   "delete",     "do",        "double",   "dynamic_cast", "else",
    "enum",        "explicit",  "export",     "extern",    "false",    "float",        "for",
    "friend",      "goto",      "if",         "inline",    "int",      "long",         "mutable",
    "namespace",   "new",       "noexcept",   "not",       "not_eq",   "nullptr",      "operator",
    "or",          "or_eq",     "private",    "protected", "public",   "register",     "reinterpret_cast",
    "requires",    "return",    "short",      "signed",    "sizeof",   "static",       "static_assert",
    "static_cast", "struct",    "switch",     "template",  "this",     "thread_local", "throw",
    "true",        "try",       "typedef",    "typeid",    "typename", "union",        "unsigned",
    "using",       "virtual",   "void",       "volatile",  "wchar_t",  "while",        "xor",
    "xor_eq"};

// Empty if `name` can be a variable of the generated sources; else why not.
std::string name_problem(std::string_view name) {
    bool identifier = !name.empty() && name.front() >= 'a' && name.front() <= 'z' &&
                      std::all_of(name.begin(), name.end(),
                                  [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
    if (!identifier)
        return "screen name \"" + std::string(name) +
               "\" must be lower-case letters, digits and '_', starting with a letter";
    if (std::find(std::begin(CPP_KEYWORDS), std::end(CPP_KEYWORDS), name) != std::end(CPP_KEYWORDS))
        return "screen name \"" + std::string(name) + "\" is a C++ keyword";
    if (name.ends_with("_labels"))
        return "screen name \"" + std::string(name) + "\" ends in \"_labels\", which names a menu's labels";
    return {};
}

struct Token {
    std::string_view text;
    std::size_t offset = 0;
};

// Splits at blanks, up to `limit` tokens; the last token keeps the rest of the line.
std::vector<Token> tokenize(std::string_view line, std::size_t limit) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (tokens.size() < limit) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at == line.size()) break;
        std::size_t end = at;
        if (tokens.size() + 1 == limit)
            end = trim_end(line).size();
        else
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        tokens.push_back({line.substr(at, end - at), at});
        at = end;
    }
    return tokens;
}

std::string_view kind_name(ScreenKind kind) {
    switch (kind) {
        case ScreenKind::menu:
            return "menu";
        case ScreenKind::page:
            return "page";
        case ScreenKind::frame:
            return "frame";
    }
    return "page";
}

struct PendingLabel {
    std::string name;
    int name_column = 0;
    ManifestLabel label;
};

std::optional<ManifestLabel> parse_label_text(const SourceLine& line, const std::vector<Token>& tokens,
                                              const std::string& file, Diagnostics& errors) {
    ManifestLabel label;
    label.line = line.number;
    const Token& row = tokens[2];
    int row_column = column_of(line.text, row.offset);
    bool row_digits = !row.text.empty() && row.text.size() <= 2 &&
                      std::all_of(row.text.begin(), row.text.end(), [](char c) { return c >= '0' && c <= '9'; });
    bool good = true;
    if (row_digits) label.row = std::stoi(std::string(row.text));
    if (!row_digits || label.row < 1 || label.row > ROWS) {
        errors.push_back({file, line.number, row_column, "label row \"" + std::string(row.text) + "\" is not 1-25"});
        good = false;
    }
    const Token& quoted = tokens[3];
    label.column = column_of(line.text, quoted.offset);
    if (quoted.text.size() < 2 || quoted.text.front() != '"' || quoted.text.back() != '"') {
        errors.push_back({file, line.number, label.column, "label text must be in double quotes"});
        return std::nullopt;
    }
    std::vector<char32_t> glyphs = decode_utf8(quoted.text.substr(1, quoted.text.size() - 2));
    if (glyphs.empty()) {
        errors.push_back({file, line.number, label.column, "label text is empty"});
        good = false;
    }
    if (glyphs.size() > LABEL_LIMIT) {
        errors.push_back({file, line.number, label.column + 1 + static_cast<int>(LABEL_LIMIT),
                          "label holds " + std::to_string(glyphs.size()) + " characters, at most 20 fit"});
        good = false;
    }
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        int column = label.column + 1 + static_cast<int>(i);
        std::string problem = glyph_problem(glyphs[i], "in the label");
        if (problem.empty() && *byte_of(glyphs[i]) < 32)
            problem = describe_glyph(glyphs[i]) + " in the label is code " + std::to_string(*byte_of(glyphs[i])) +
                      "; codes below 32 cannot be shown";
        if (!problem.empty()) {
            errors.push_back({file, line.number, column, problem});
            good = false;
            continue;
        }
        label.text.push_back(static_cast<char>(*byte_of(glyphs[i])));
    }
    if (!good) return std::nullopt;
    return label;
}

}  // namespace

Manifest parse_manifest(std::string_view text, const std::string& file, Diagnostics& errors) {
    Manifest manifest;
    manifest.file = file;
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::map<std::string, std::size_t, std::less<>> by_name;
    std::vector<PendingLabel> labels;

    std::vector<SourceLine> lines = split_lines(text);
    for (const SourceLine& line : lines) {
        std::string_view content = trim(line.text);
        if (content.empty() || content.starts_with('#')) continue;
        Token first = tokenize(line.text, 2).front();
        std::string_view keyword = first.text;
        int keyword_column = column_of(line.text, first.offset);
        if (keyword == "menu" || keyword == "page" || keyword == "frame") {
            std::vector<Token> tokens = tokenize(line.text, 4);
            if (tokens.size() != 3) {
                int column = tokens.size() > 3 ? column_of(line.text, tokens[3].offset)
                                               : column_of(line.text, trim_end(line.text).size());
                errors.push_back({file, line.number, column, "expected: " + std::string(keyword) + " NAME FILE"});
                continue;
            }
            ManifestScreen screen;
            screen.kind = keyword == "menu"   ? ScreenKind::menu
                          : keyword == "page" ? ScreenKind::page
                                              : ScreenKind::frame;
            screen.name = std::string(tokens[1].text);
            screen.file = std::string(tokens[2].text);
            screen.path = (folder / screen.file).lexically_normal().generic_string();
            screen.line = line.number;
            screen.file_column = column_of(line.text, tokens[2].offset);
            int name_column = column_of(line.text, tokens[1].offset);
            if (std::string problem = name_problem(screen.name); !problem.empty()) {
                errors.push_back({file, line.number, name_column, problem});
                continue;
            }
            if (auto previous = by_name.find(screen.name); previous != by_name.end()) {
                errors.push_back({file, line.number, name_column,
                                  "screen name \"" + screen.name + "\" is already used on line " +
                                      std::to_string(manifest.screens[previous->second].line)});
                continue;
            }
            by_name.emplace(screen.name, manifest.screens.size());
            manifest.screens.push_back(std::move(screen));
        } else if (keyword == "label") {
            std::vector<Token> tokens = tokenize(line.text, 4);
            if (tokens.size() != 4) {
                errors.push_back({file, line.number, column_of(line.text, trim_end(line.text).size()),
                                  "expected: label NAME ROW \"TEXT\""});
                continue;
            }
            std::optional<ManifestLabel> label = parse_label_text(line, tokens, file, errors);
            if (!label) continue;
            labels.push_back({std::string(tokens[1].text), column_of(line.text, tokens[1].offset), std::move(*label)});
        } else {
            errors.push_back(
                {file, line.number, keyword_column,
                 "unknown line \"" + std::string(keyword) + "\"; expected menu, page, frame, label or a '#' comment"});
        }
    }

    for (PendingLabel& pending : labels) {
        auto found = by_name.find(pending.name);
        if (found == by_name.end()) {
            errors.push_back(
                {file, pending.label.line, pending.name_column, "label for unknown screen \"" + pending.name + "\""});
            continue;
        }
        ManifestScreen& screen = manifest.screens[found->second];
        if (screen.kind != ScreenKind::menu) {
            errors.push_back({file, pending.label.line, pending.name_column,
                              "label for \"" + pending.name + "\", which is a " + std::string(kind_name(screen.kind)) +
                                  " screen, not a menu"});
            continue;
        }
        auto same_row = std::find_if(screen.labels.begin(), screen.labels.end(),
                                     [&](const ManifestLabel& label) { return label.row == pending.label.row; });
        if (same_row != screen.labels.end()) {
            errors.push_back({file, pending.label.line, pending.name_column,
                              "menu \"" + pending.name + "\" already has a label at row " +
                                  std::to_string(pending.label.row) + " (line " + std::to_string(same_row->line) +
                                  ")"});
            continue;
        }
        screen.labels.push_back(std::move(pending.label));
    }
    for (ManifestScreen& screen : manifest.screens) {
        std::sort(screen.labels.begin(), screen.labels.end(),
                  [](const ManifestLabel& a, const ManifestLabel& b) { return a.row < b.row; });
        if (screen.kind == ScreenKind::menu && screen.labels.empty())
            errors.push_back({file, screen.line, 1, "menu \"" + screen.name + "\" has no labels"});
    }
    if (manifest.screens.empty() && errors.empty())
        errors.push_back({file, lines.empty() ? 1 : lines.back().number, 1, "the manifest names no screens"});
    return manifest;
}


}  // namespace screen_format
