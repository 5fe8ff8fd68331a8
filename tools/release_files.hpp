// The files of the archive the group uploads to boards: names as DOS shows
// them, text in code page 437 with CR LF line ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tools/source_text.hpp"

namespace screen_format {

// An 8.3 name for a file of the issue: the letters and digits of `stem` in
// upper case, cut to 8 by dropping letters before the trailing digits
// ("review_frame_1" -> "REVIEWF1"), then "." and `extension` (upper case,
// at most 3 characters). Empty if `stem` has no letter or digit.
std::string dos_file_name(std::string_view stem, std::string_view extension);

// The UTF-8 `text` of `file` as CP437 bytes, each line ended by CR LF, the
// trailing blanks of each line dropped. Appends to `errors` each character
// code page 437 lacks, each control character or tab, each line longer than
// `max_columns` characters, and more than `max_lines` lines; empty then.
std::optional<std::string> cp437_text_file(std::string_view text, const std::string& file, std::size_t max_lines,
                                           std::size_t max_columns, Diagnostics& errors);

// An article laid out as the reader's store holds it (layout_article) as the
// text the reader shows: each line without the marker's column and without
// trailing blanks, ended by CR LF.
std::string article_text_file(std::string_view laid_out);

}  // namespace screen_format
