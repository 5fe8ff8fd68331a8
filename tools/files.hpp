// The file system side of the tool: whole files in and out, and the
// depfile rule that tells the build which files a run read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace screen_format {

std::optional<std::string> read_text_file(const std::string& path);
std::optional<std::vector<std::uint8_t>> read_binary_file(const std::string& path);
// Writes through a temporary file beside `path` and a rename, so that a
// failure never leaves a half-written file. False on failure.
bool write_file(const std::string& path, std::string_view contents);

// A Makefile rule saying that `targets` depend on `prerequisites`, the form
// build tools read as a depfile: blanks, tabs and '#' escaped with '\', '$' as "$$".
std::string make_dependency_rule(const std::vector<std::string>& targets,
                                 const std::vector<std::string>& prerequisites);

}  // namespace screen_format
