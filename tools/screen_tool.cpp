// screen_tool: converts the issue's screens between .BIN files and the
// `.screen` text form, checks them against the issue's rules, and compiles
// them into C++ for the reader.
//
//   screen_tool from-bin IN.BIN OUT.screen
//   screen_tool to-bin IN.screen OUT.BIN
//   screen_tool check MANIFEST
//   screen_tool compile MANIFEST OUT_DIR
//
// Exit status 0 on success, 1 when an input is refused (the reasons on
// standard error, one "FILE:LINE:COLUMN: message" per line), 2 on wrong use.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/screen_format.hpp"

namespace {

int usage() {
    std::cerr << "usage: screen_tool from-bin IN.BIN OUT.screen\n"
                 "       screen_tool to-bin IN.screen OUT.BIN\n"
                 "       screen_tool check MANIFEST\n"
                 "       screen_tool compile MANIFEST OUT_DIR\n";
    return 2;
}

void report(const screen_format::Diagnostics& errors) {
    for (const screen_format::Diagnostic& error : errors) std::cerr << screen_format::format_diagnostic(error) << '\n';
}

int from_bin(const std::string& input, const std::string& output) {
    std::optional<std::vector<std::uint8_t>> bytes = screen_format::read_binary_file(input);
    if (!bytes) {
        std::cerr << input << ": cannot be read\n";
        return 1;
    }
    screen_format::BinReading reading = screen_format::read_bin(*bytes);
    if (!reading.screen) {
        std::cerr << input << ": " << reading.error << '\n';
        return 1;
    }
    if (reading.dropped_comment_lines > 0)
        std::cerr << input << ": note: the " << reading.dropped_comment_lines
                  << " SAUCE comment line(s) are not kept in the .screen form\n";
    if (!screen_format::write_file(output, screen_format::write_screen(*reading.screen))) {
        std::cerr << output << ": cannot be written\n";
        return 1;
    }
    return 0;
}

int to_bin(const std::string& input, const std::string& output) {
    std::optional<std::string> text = screen_format::read_text_file(input);
    if (!text) {
        std::cerr << input << ": cannot be read\n";
        return 1;
    }
    screen_format::ParsedScreen parsed = screen_format::parse_screen(*text, input);
    if (!parsed.errors.empty()) {
        report(parsed.errors);
        return 1;
    }
    std::vector<std::uint8_t> bytes = screen_format::write_bin(parsed.screen);
    std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!screen_format::write_file(output, contents)) {
        std::cerr << output << ": cannot be written\n";
        return 1;
    }
    return 0;
}

// The checked issue, or nothing after reporting why not.
std::optional<screen_format::Issue> load(const std::string& manifest) {
    std::optional<std::string> text = screen_format::read_text_file(manifest);
    if (!text) {
        std::cerr << manifest << ": cannot be read\n";
        return std::nullopt;
    }
    screen_format::Issue issue = screen_format::load_issue(*text, manifest, screen_format::read_text_file);
    if (!issue.errors.empty()) {
        report(issue.errors);
        return std::nullopt;
    }
    return issue;
}

int check(const std::string& manifest) { return load(manifest) ? 0 : 1; }

int compile(const std::string& manifest, const std::string& output_folder) {
    std::optional<screen_format::Issue> issue = load(manifest);
    if (!issue) return 1;
    screen_format::GeneratedSources sources = screen_format::generate_sources(*issue);
    std::error_code error;
    std::filesystem::create_directories(output_folder, error);
    if (error) {
        std::cerr << output_folder << ": cannot be created: " << error.message() << '\n';
        return 1;
    }
    std::filesystem::path folder(output_folder);
    for (auto [name, contents] :
         {std::pair{"issue_assets.hpp", &sources.header}, std::pair{"issue_assets.cpp", &sources.source}}) {
        std::string path = (folder / name).string();
        if (!screen_format::write_file(path, *contents)) {
            std::cerr << path << ": cannot be written\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return usage();
    const std::string& command = arguments[0];
    if (command == "from-bin" && arguments.size() == 3) return from_bin(arguments[1], arguments[2]);
    if (command == "to-bin" && arguments.size() == 3) return to_bin(arguments[1], arguments[2]);
    if (command == "check" && arguments.size() == 2) return check(arguments[1]);
    if (command == "compile" && arguments.size() == 3) return compile(arguments[1], arguments[2]);
    return usage();
}
