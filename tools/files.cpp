/*
 * Reads and writes whole files and formats dependency rules. Failures come back as an empty
 * optional or false, without saying why, and read_binary_file is read_text_file with its bytes
 * converted.
 */
#include "tools/files.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace screen_format {

std::optional<std::string> read_text_file(const std::string& path) {
    // Binary mode keeps "\r\n" and 0x1A as they are, which read_binary_file relies on.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream contents;
    // Inserting an empty file sets failbit on `contents`, which is not tested, so an empty file
    // gives an empty string and not a failure.
    contents << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return contents.str();
}

std::optional<std::vector<std::uint8_t>> read_binary_file(const std::string& path) {
    std::optional<std::string> text = read_text_file(path);
    if (!text) return std::nullopt;
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

bool write_file(const std::string& path, std::string_view contents) {
    // In the same directory, so the rename does not have to cross file systems.
    std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        // Closing flushes the buffer, so a full disk may show only in the test after it.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary);
            return false;
        }
    }
    std::error_code error;
    // Replaces an existing file at `path`; until then the old one is untouched.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

std::string make_dependency_rule(const std::vector<std::string>& targets,
                                 const std::vector<std::string>& prerequisites) {
    auto escaped = [](const std::string& path) {
        std::string out;
        for (char c : path) {
            if (c == '$')
                out += "$$";
            else if (c == ' ' || c == '#' || c == '\t')
                out += std::string("\\") + c;
            else
                out += c;
        }
        return out;
    };
    std::string rule;
    for (const std::string& target : targets) rule += (rule.empty() ? "" : " ") + escaped(target);
    rule += ":";
    for (const std::string& prerequisite : prerequisites) rule += " \\\n  " + escaped(prerequisite);
    return rule + "\n";
}

}  // namespace screen_format
