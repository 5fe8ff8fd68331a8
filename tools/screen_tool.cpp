// screen_tool: converts the issue's screens between .BIN files and the
// `.screen` text form, checks them against the issue's rules, and compiles
// them into C++ for the reader.
//
//   screen_tool from-bin IN.BIN OUT.screen
//   screen_tool to-bin IN.screen OUT.BIN
//   screen_tool check MANIFEST
//   screen_tool compile MANIFEST OUT_DIR [--namespace NS] [--header NAME.hpp] [--depfile FILE]
//   screen_tool article-bin ARTICLE.txt FRAME.screen OUT.BIN
//   screen_tool preview-bins MANIFEST OUT_DIR [--depfile FILE]
//   screen_tool release-files MANIFEST OUT_DIR --diz DIZ.txt --info INFO.txt [--depfile FILE]
//
// compile writes NAME.hpp and NAME.cpp (default issue_assets, namespace
// assets). article-bin writes the first page of an article on its frame, as
// the reader opens it, as a .BIN file; preview-bins writes such a .BIN file
// per screen and per article for an ANSI viewer, and their list, pictures.txt.
// release-files writes the files of the archive the group uploads: FILE_ID.DIZ
// (from DIZ.txt, at most 10 lines of 45 characters), the info file (INFO.txt,
// 80 columns, named after it in 8.3), every screen as an 8.3-named .BIN file
// with its SAUCE record (as to-bin writes it), and every article as the text
// the reader shows; text files in code page 437 with CR LF line ends, each
// dated at noon (UTC) of the manifest's `date`, which a release needs. Their
// names go to files.txt, one a line, in archive order.
// With --depfile, a Makefile rule naming every file that was read, so that a
// build tool reruns the command when any of them changes.
//
// Exit status 0 on success, 1 when an input is refused (the reasons on
// standard error, one "FILE:LINE:COLUMN: message" per line), 2 on wrong use.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "tools/screen_format.hpp"

namespace {

int usage() {
    std::cerr << "usage: screen_tool from-bin IN.BIN OUT.screen\n"
                 "       screen_tool to-bin IN.screen OUT.BIN\n"
                 "       screen_tool check MANIFEST\n"
                 "       screen_tool compile MANIFEST OUT_DIR [--namespace NS] [--header NAME.hpp] [--depfile FILE]\n"
                 "       screen_tool article-bin ARTICLE.txt FRAME.screen OUT.BIN\n"
                 "       screen_tool preview-bins MANIFEST OUT_DIR [--depfile FILE]\n"
                 "       screen_tool release-files MANIFEST OUT_DIR --diz DIZ.txt --info INFO.txt [--depfile FILE]\n";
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
    if (!reading.art) {
        std::cerr << input << ": " << reading.error << '\n';
        return 1;
    }
    if (reading.dropped_comment_lines > 0)
        std::cerr << input << ": note: the " << reading.dropped_comment_lines
                  << " SAUCE comment line(s) are not kept in the .screen form\n";
    if (!screen_format::write_file(output, screen_format::write_screen(*reading.art))) {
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
    std::vector<std::uint8_t> bytes = screen_format::write_bin(parsed.art);
    std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!screen_format::write_file(output, contents)) {
        std::cerr << output << ": cannot be written\n";
        return 1;
    }
    return 0;
}

// The checked issue, or nothing after reporting why not. Every file the
// load reads, or tries to read, is added to `read_files`, so that a depfile
// can name them all.
std::optional<screen_format::Issue> load(const std::string& manifest, std::vector<std::string>& read_files) {
    read_files.push_back(manifest);
    std::optional<std::string> text = screen_format::read_text_file(manifest);
    if (!text) {
        std::cerr << manifest << ": cannot be read\n";
        return std::nullopt;
    }
    screen_format::Issue issue = screen_format::load_issue(*text, manifest, [&read_files](const std::string& path) {
        read_files.push_back(path);
        return screen_format::read_text_file(path);
    });
    if (!issue.errors.empty()) {
        report(issue.errors);
        return std::nullopt;
    }
    return issue;
}

bool write_or_report(const std::string& path, std::string_view contents) {
    if (screen_format::write_file(path, contents)) return true;
    std::cerr << path << ": cannot be written\n";
    return false;
}

bool create_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error) return true;
    std::cerr << folder << ": cannot be created: " << error.message() << '\n';
    return false;
}

// The options after a command's positional arguments.
struct Options {
    screen_format::GeneratorOptions generator;
    std::string depfile;
    std::string diz;
    std::string info;
};

// Reads "--name VALUE" pairs from `arguments`; `allowed` lists the names the
// command takes. Empty when one is unknown, repeated or without its value.
std::optional<Options> parse_options(std::span<const std::string> arguments,
                                     std::initializer_list<std::string_view> allowed) {
    Options options;
    std::vector<std::string_view> seen;
    for (std::size_t at = 0; at < arguments.size(); at += 2) {
        std::string_view name = arguments[at];
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end() || at + 1 == arguments.size() ||
            std::find(seen.begin(), seen.end(), name) != seen.end())
            return std::nullopt;
        seen.push_back(name);
        const std::string& value = arguments[at + 1];
        if (name == "--namespace") options.generator.name_space = value;
        if (name == "--header") options.generator.header_name = value;
        if (name == "--depfile") options.depfile = value;
        if (name == "--diz") options.diz = value;
        if (name == "--info") options.info = value;
    }
    return options;
}

// The depfile says that `outputs` depend on every file read; it is written
// only after the outputs, so that it never describes outputs that failed.
bool write_depfile(const Options& options, const std::vector<std::string>& outputs,
                   const std::vector<std::string>& read_files) {
    if (options.depfile.empty()) return true;
    std::vector<std::string> unique;
    for (const std::string& file : read_files)
        if (std::find(unique.begin(), unique.end(), file) == unique.end()) unique.push_back(file);
    return write_or_report(options.depfile, screen_format::make_dependency_rule(outputs, unique));
}

int check(const std::string& manifest) {
    std::vector<std::string> read_files;
    return load(manifest, read_files) ? 0 : 1;
}

int compile(const std::string& manifest, const std::string& output_folder, const Options& options) {
    if (std::string problem = screen_format::generator_options_problem(options.generator); !problem.empty()) {
        std::cerr << "screen_tool compile: " << problem << '\n';
        return 2;
    }
    std::vector<std::string> read_files;
    std::optional<screen_format::Issue> issue = load(manifest, read_files);
    if (!issue) return 1;
    screen_format::GeneratedSources sources = screen_format::generate_sources(*issue, options.generator);
    if (!create_folder(output_folder)) return 1;
    std::filesystem::path folder(output_folder);
    std::string header = (folder / options.generator.header_name).string();
    std::string source = (folder / screen_format::source_name(options.generator)).string();
    if (!write_or_report(header, sources.header) || !write_or_report(source, sources.source)) return 1;
    // The header, the command's first output, stands for both: a rule naming
    // both outputs makes CMake's Makefiles merge the two lists into one that
    // keeps files the manifest no longer names.
    return write_depfile(options, {header}, read_files) ? 0 : 1;
}

bool write_bin_file(const std::string& path, const screen_format::ScreenArt& art) {
    std::vector<std::uint8_t> bytes = screen_format::write_bin(art);
    return write_or_report(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The file name of an article's preview: article_ and its file's stem.
std::string article_picture(const screen_format::ManifestArticle& article) {
    return "article_" + std::filesystem::path(article.file).stem().string() + ".bin";
}

// Writes NAME.bin for every screen of the manifest and article_STEM.bin for
// the first page of every article into `output_folder`, then pictures.txt
// there, which lists them one per line: the folder may hold older ones. The
// depfile rule is for pictures.txt.
int preview_bins(const std::string& manifest, const std::string& output_folder, const Options& options) {
    std::vector<std::string> read_files;
    std::optional<screen_format::Issue> issue = load(manifest, read_files);
    if (!issue) return 1;
    if (!create_folder(output_folder)) return 1;
    std::filesystem::path folder(output_folder);
    std::string list;
    for (const screen_format::ManifestScreen& screen : issue->manifest.screens) {
        std::string name = screen.name + ".bin";
        if (!write_bin_file((folder / name).string(), screen.art)) return 1;
        list += name + "\n";
    }
    for (const screen_format::ManifestArticle& article : issue->manifest.articles) {
        auto frame =
            std::find_if(issue->manifest.screens.begin(), issue->manifest.screens.end(),
                         [&](const screen_format::ManifestScreen& screen) { return screen.name == article.frame; });
        std::string name = article_picture(article);
        if (!write_bin_file((folder / name).string(), screen_format::article_first_page(frame->art, article.text)))
            return 1;
        list += name + "\n";
    }
    std::string list_path = (folder / "pictures.txt").string();
    if (!write_or_report(list_path, list)) return 1;
    return write_depfile(options, {list_path}, read_files) ? 0 : 1;
}

// The first page of the article in `article_file` on the frame in
// `frame_file`, as the viewer opens it, written as a .BIN file.
int article_bin(const std::string& article_file, const std::string& frame_file, const std::string& output) {
    std::optional<std::string> article_text = screen_format::read_text_file(article_file);
    std::optional<std::string> frame_text = screen_format::read_text_file(frame_file);
    for (const auto& [file, text] : {std::pair{&article_file, &article_text}, std::pair{&frame_file, &frame_text}})
        if (!*text) {
            std::cerr << *file << ": cannot be read\n";
            return 1;
        }
    screen_format::Diagnostics errors;
    std::string laid_out = screen_format::layout_article(*article_text, article_file, errors);
    screen_format::ParsedScreen frame = screen_format::parse_screen(*frame_text, frame_file);
    screen_format::ManifestScreen entry;
    entry.kind = screen_format::ScreenKind::frame;
    screen_format::check_screen(frame, entry, frame.errors);
    errors.insert(errors.end(), frame.errors.begin(), frame.errors.end());
    if (!errors.empty()) {
        report(errors);
        return 1;
    }
    return write_bin_file(output, screen_format::article_first_page(frame.art, laid_out)) ? 0 : 1;
}

// The limits of a FILE_ID.DIZ as BBS software reads it, and the width of
// the info file.
constexpr std::size_t DIZ_LINES = 10;
constexpr std::size_t DIZ_COLUMNS = 45;
constexpr std::size_t INFO_COLUMNS = 80;

// Dates the file at `path` at noon (UTC) of `day`: an archiver that writes
// local times gives the same day in any zone within twelve hours of UTC, and
// the same bytes wherever it runs in UTC.
bool date_file(const std::string& path, std::chrono::year_month_day day) {
    auto noon = std::chrono::sys_seconds{std::chrono::sys_days{day}} + std::chrono::hours{12};
    // utimensat, as not every C++ library converts to the file clock.
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(noon.time_since_epoch().count());
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) == 0) return true;
    std::cerr << path << ": cannot be dated: " << std::strerror(errno) << '\n';
    return false;
}

int release_files(const std::string& manifest, const std::string& output_folder, const Options& options) {
    if (options.diz.empty() || options.info.empty()) return usage();
    std::vector<std::string> read_files;
    std::optional<screen_format::Issue> issue = load(manifest, read_files);
    if (!issue) return 1;
    if (!issue->manifest.date) {
        std::cerr << manifest << ": a release needs the issue's date, a line \"date CCYYMMDD\", to date its files\n";
        return 1;
    }
    // Each file's name and bytes, in archive order.
    std::vector<std::pair<std::string, std::string>> files;
    screen_format::Diagnostics errors;
    struct Text {
        const std::string& path;
        std::string name;
        std::size_t lines, columns;
    };
    for (const Text& text : {Text{options.diz, "FILE_ID.DIZ", DIZ_LINES, DIZ_COLUMNS},
                             Text{options.info, "", std::size_t(-1), INFO_COLUMNS}}) {
        read_files.push_back(text.path);
        std::optional<std::string> source = screen_format::read_text_file(text.path);
        if (!source) {
            std::cerr << text.path << ": cannot be read\n";
            return 1;
        }
        std::optional<std::string> bytes =
            screen_format::cp437_text_file(*source, text.path, text.lines, text.columns, errors);
        std::filesystem::path path(text.path);
        std::string name = text.name.empty()
                               ? screen_format::dos_file_name(path.stem().string(), path.extension().string().substr(1))
                               : text.name;
        if (bytes) files.emplace_back(name, *bytes);
    }
    for (const screen_format::ManifestScreen& screen : issue->manifest.screens) {
        std::vector<std::uint8_t> bytes = screen_format::write_bin(screen.art);
        files.emplace_back(screen_format::dos_file_name(std::filesystem::path(screen.file).stem().string(), "BIN"),
                           std::string(bytes.begin(), bytes.end()));
    }
    for (const screen_format::ManifestArticle& article : issue->manifest.articles)
        files.emplace_back(screen_format::dos_file_name(std::filesystem::path(article.file).stem().string(), "TXT"),
                           screen_format::article_text_file(article.text));
    if (!errors.empty()) {
        report(errors);
        return 1;
    }
    // Two different files of one 8.3 name would overwrite each other in the
    // archive; a screen the manifest names twice is one file.
    for (std::size_t first = 0; first < files.size(); ++first)
        for (std::size_t second = first + 1; second < files.size();) {
            if (files[first].first != files[second].first) {
                ++second;
            } else if (files[first].second == files[second].second) {
                files.erase(files.begin() + static_cast<std::ptrdiff_t>(second));
            } else {
                std::cerr << manifest << ": two files of the archive would both be named " << files[first].first
                          << "; rename one\n";
                return 1;
            }
        }
    if (!create_folder(output_folder)) return 1;
    std::filesystem::path folder(output_folder);
    std::string list;
    for (const auto& [name, bytes] : files) {
        std::string path = (folder / name).string();
        if (!write_or_report(path, bytes) || !date_file(path, *issue->manifest.date)) return 1;
        list += name + "\n";
    }
    std::string list_path = (folder / "files.txt").string();
    if (!write_or_report(list_path, list)) return 1;
    return write_depfile(options, {list_path}, read_files) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return usage();
    const std::string& command = arguments[0];
    if (command == "from-bin" && arguments.size() == 3) return from_bin(arguments[1], arguments[2]);
    if (command == "to-bin" && arguments.size() == 3) return to_bin(arguments[1], arguments[2]);
    if (command == "check" && arguments.size() == 2) return check(arguments[1]);
    if (command == "compile" && arguments.size() >= 3) {
        std::optional<Options> options =
            parse_options(std::span(arguments).subspan(3), {"--namespace", "--header", "--depfile"});
        if (options) return compile(arguments[1], arguments[2], *options);
    }
    if (command == "article-bin" && arguments.size() == 4) return article_bin(arguments[1], arguments[2], arguments[3]);
    if (command == "preview-bins" && arguments.size() >= 3) {
        std::optional<Options> options = parse_options(std::span(arguments).subspan(3), {"--depfile"});
        if (options) return preview_bins(arguments[1], arguments[2], *options);
    }
    if (command == "release-files" && arguments.size() >= 3) {
        std::optional<Options> options =
            parse_options(std::span(arguments).subspan(3), {"--diz", "--info", "--depfile"});
        if (options) return release_files(arguments[1], arguments[2], *options);
    }
    return usage();
}
