/*
 * Turns the text of the manifest into screens, menu labels and articles, collecting problems with
 * line and column instead of stopping at the first. parse_manifest goes over the lines once,
 * storing screens and the date straight away but holding label and article lines back as
 * PendingLabel records. A second pass, run when the screens are known, ties those records to their
 * menus, targets and frames, so a label may stand above the screens it names. Both passes share an
 * index from screen name to position in Manifest::screens. Lists of refused names and of menus
 * that label lines mention keep one mistake from setting off follow-on reports.
 */
#include "tools/manifest.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>

namespace screen_format {

namespace {

// The alternative operator spellings such as "and" and "xor_eq" belong here too, because they
// cannot name a variable either. The list is searched from end to end, so its order does not
// matter.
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

// Names the generated sources give to things other than screens.
constexpr std::string_view GENERATED_NAMES[] = {"article_store", "news_refs", "review_refs"};

// Empty if `name` can be a variable of the generated sources; else why not.
std::string name_problem(std::string_view name) {
    // Explicit ranges rather than std::islower keep the test independent of the locale and refuse
    // the bytes of non-ASCII characters. The separate test of the first character refuses names
    // such as "_intro" and "2nd", and the emptiness test has to come before front().
    bool identifier = !name.empty() && name.front() >= 'a' && name.front() <= 'z' &&
                      std::all_of(name.begin(), name.end(),
                                  [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
    if (!identifier)
        return "screen name \"" + std::string(name) +
               "\" must be lower-case letters, digits and '_', starting with a letter";
    if (std::find(std::begin(CPP_KEYWORDS), std::end(CPP_KEYWORDS), name) != std::end(CPP_KEYWORDS))
        return "screen name \"" + std::string(name) + "\" is a C++ keyword";
    // Refusing the whole suffix, not just names that clash today, means that adding a menu later
    // cannot collide with a screen that already exists.
    if (name.ends_with("_labels"))
        return "screen name \"" + std::string(name) + "\" ends in \"_labels\", which names a menu's labels";
    if (name.ends_with("_menu"))
        return "screen name \"" + std::string(name) + "\" ends in \"_menu\", which names a menu's sub-menu record";
    if (std::find(std::begin(GENERATED_NAMES), std::end(GENERATED_NAMES), name) != std::end(GENERATED_NAMES))
        return "screen name \"" + std::string(name) + "\" is taken by the generated article tables";
    return {};
}

// The text is a view into the line that was split, so a token must not outlive that line. The
// offset counts bytes from the start of the whole line, even when splitting began further in, and
// can go straight to column_of.
struct Token {
    std::string_view text;
    std::size_t offset = 0;
};

// Splits `line` from byte `from` to byte `to` at blanks.
std::vector<Token> tokenize(std::string_view line, std::size_t from = 0, std::size_t to = std::string_view::npos) {
    // Clamping lets a caller pass the result of a failed find, npos, to mean the end of the line.
    to = std::min(to, line.size());
    std::vector<Token> tokens;
    std::size_t at = from;
    for (;;) {
        while (at < to && (line[at] == ' ' || line[at] == '\t')) ++at;
        // Tested after the blanks are skipped, so trailing blanks give no empty token and a blank
        // stretch gives an empty list.
        if (at >= to) break;
        std::size_t end = at;
        while (end < to && line[end] != ' ' && line[end] != '\t') ++end;
        tokens.push_back({line.substr(at, end - at), at});
        at = end;
    }
    return tokens;
}

// "main" has to stay first: parse_manifest searches from the second entry on, because the main
// menu is written without a role. role_name reads the same table in the other direction.
constexpr std::pair<std::string_view, MenuRole> ROLE_NAMES[] = {
    {"main", MenuRole::main}, {"reviews", MenuRole::reviews}, {"news", MenuRole::news}, {"ads", MenuRole::ads}};

// A label or article line, before its menu is known to exist.
struct PendingLabel {
    std::string menu;
    // Kept because an unknown or unsuitable menu is only discovered in the second pass, when the
    // source line is no longer at hand.
    int menu_column = 0;
    bool article = false;
    ManifestLabel label;
    ManifestArticle entry;  // article lines only
};

// The text between the first and the last double quote, as CP437 bytes.
std::optional<std::string> parse_label_text(const SourceLine& line, std::size_t first_quote, std::size_t last_quote,
                                            const std::string& file, Diagnostics& errors) {
    // Problems are placed by counting on from the opening quote: with the quote in column 14, the
    // character at index 0 stands in column 15.
    int quote_column = column_of(line.text, first_quote);
    std::vector<char32_t> glyphs = decode_utf8(line.text.substr(first_quote + 1, last_quote - first_quote - 1));
    bool good = true;
    if (glyphs.empty()) {
        errors.push_back({file, line.number, quote_column, "label text is empty"});
        good = false;
    }
    // The report points at the first character that does not fit. With the quote in column 14 and
    // a limit of 20, that is column 14 + 1 + 20 = 35.
    if (glyphs.size() > LABEL_LIMIT) {
        errors.push_back({file, line.number, quote_column + 1 + static_cast<int>(LABEL_LIMIT),
                          "label holds " + std::to_string(glyphs.size()) + " characters, at most " +
                              std::to_string(LABEL_LIMIT) + " fit"});
        good = false;
    }
    std::string text;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        int column = quote_column + 1 + static_cast<int>(i);
        std::string problem = glyph_problem(glyphs[i], "in the label");
        // byte_of is dereferenced only when glyph_problem found nothing wrong, so the emptiness
        // test has to stay on the left of the &&.
        if (problem.empty() && *byte_of(glyphs[i]) < 32)
            problem = describe_glyph(glyphs[i]) + " in the label is code " + std::to_string(*byte_of(glyphs[i])) +
                      "; codes below 32 cannot be shown";
        if (!problem.empty()) {
            errors.push_back({file, line.number, column, problem});
            good = false;
            // Going on with the next character gets every bad character of the label reported in
            // one run. The incomplete text this leaves is dropped below, since good is now false.
            continue;
        }
        text.push_back(static_cast<char>(*byte_of(glyphs[i])));
    }
    if (!good) return std::nullopt;
    return text;
}

// Reads "label MENU ROW \"TEXT\" [TARGET]" or "article MENU ROW \"TEXT\" FILE FRAME".
std::optional<PendingLabel> parse_label_line(const SourceLine& line, bool article, const std::string& file,
                                             Diagnostics& errors) {
    // The form is used for missing parts as well as for surplus ones, so it is built once, before
    // the line is taken apart.
    const std::string form =
        article ? "expected: article MENU ROW \"TEXT\" FILE FRAME" : "expected: label MENU ROW \"TEXT\" [TARGET]";
    // Only the end is cut, so offsets found in this view are equally valid in line.text, which
    // parse_label_text receives.
    std::string_view text = trim_end(line.text);
    std::size_t first_quote = text.find('"');
    // Searching for the closing quote from the end allows quotes inside a label: "Say "hi"" yields
    // Say "hi" without any escaping.
    std::size_t last_quote = text.rfind('"');
    // With no quote on the line, first_quote is npos and the whole line is split, which is how
    // unquoted label text shows up as a fourth token.
    std::vector<Token> head = tokenize(text, 0, first_quote);
    // Keyword, menu and row must all stand before the quote. Three tokens and no quote at all
    // means the text is missing, so the expected form is shown, pointing just past the end of the
    // line.
    if (head.size() < 3 || (head.size() == 3 && first_quote == std::string_view::npos)) {
        errors.push_back({file, line.number, column_of(text, std::min(first_quote, text.size())), form});
        return std::nullopt;
    }
    if (head.size() > 3 || first_quote == last_quote) {
        // For the line label start 5 Hello there, the fourth token exists and the report points at
        // Hello. Otherwise there is a lone quote and the report points at that. The first test of
        // the condition above makes sure that first_quote is a real position whenever it is used
        // here.
        std::size_t offset = head.size() > 3 ? head[3].offset : first_quote;
        errors.push_back({file, line.number, column_of(text, offset), "label text must be in double quotes"});
        return std::nullopt;
    }
    PendingLabel pending;
    pending.article = article;
    pending.menu = std::string(head[1].text);
    pending.menu_column = column_of(text, head[1].offset);
    ManifestLabel& label = pending.label;
    label.line = line.number;
    label.column = column_of(text, first_quote);
    // A bad row or text only clears this flag, so that the rest of the line is still checked and
    // one run can report several problems.
    bool good = true;
    const Token& row = head[2];
    // The limit of two digits keeps std::stoi from overflowing or throwing. A leading zero is
    // accepted, so "05" is row 5, while "00" passes here and is refused by the range test.
    bool row_digits = !row.text.empty() && row.text.size() <= 2 &&
                      std::all_of(row.text.begin(), row.text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (row_digits) label.row = std::stoi(std::string(row.text));
    // When the digits are refused, label.row keeps its initial 0, but the text as written goes
    // into the message.
    if (!row_digits || label.row < 1 || label.row > ROWS) {
        errors.push_back({file, line.number, column_of(text, row.offset),
                          "label row \"" + std::string(row.text) + "\" is not 1-25"});
        good = false;
    }
    std::optional<std::string> label_text = parse_label_text(line, first_quote, last_quote, file, errors);
    if (label_text)
        label.text = std::move(*label_text);
    else
        good = false;
    std::vector<Token> tail = tokenize(text, last_quote + 1);
    // An article line needs exactly its file and frame; a label line may have one target or none.
    std::size_t wanted = article ? 2 : 1;
    if (tail.size() > wanted || (article && tail.size() < wanted)) {
        // A surplus token is pointed at directly, while a missing one is reported just past the
        // end of the line.
        int column = tail.size() > wanted ? column_of(text, tail[wanted].offset) : column_of(text, text.size());
        errors.push_back({file, line.number, column, form});
        return std::nullopt;
    }
    if (article) {
        // The menu and row are copied into the article as well, so that it can be traced to its
        // label without searching the menus.
        pending.entry.menu = pending.menu;
        pending.entry.row = label.row;
        pending.entry.file = std::string(tail[0].text);
        pending.entry.file_column = column_of(text, tail[0].offset);
        pending.entry.frame = std::string(tail[1].text);
        pending.entry.frame_column = column_of(text, tail[1].offset);
        pending.entry.line = line.number;
    } else if (!tail.empty()) {
        label.target = std::string(tail[0].text);
        label.target_column = column_of(text, tail[0].offset);
    }
    // Checked last, after the tail has been examined. The caller gets nothing for a refused line
    // and relies on the entries already in errors.
    if (!good) return std::nullopt;
    return pending;
}

}  // namespace

std::string_view kind_name(ScreenKind kind) {
    switch (kind) {
    case ScreenKind::menu: return "menu";
    case ScreenKind::page: return "page";
    case ScreenKind::frame: return "frame";
    }
    // Reached only by a value outside the enumeration; it keeps control from running off the end
    // of a function that returns a value.
    return "page";
}

std::string_view role_name(MenuRole role) {
    for (const auto& [name, value] : ROLE_NAMES)
        if (value == role) return name;
    return "main";
}

namespace {

// The day that `text` writes CCYYMMDD, if it is one in the years a DOS file
// date holds (1980-2107).
std::optional<std::chrono::year_month_day> dos_day(std::string_view text) {
    // The number lambda below subtracts '0' without looking, so everything but eight ASCII digits
    // has to be refused first.
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Converts a fixed slice: for "19960229", number(0, 4) is 1996, number(4, 2) is 2 and
    // number(6, 2) is 29.
    auto number = [&](std::size_t at, std::size_t length) {
        unsigned value = 0;
        for (char digit : text.substr(at, length)) value = value * 10 + static_cast<unsigned>(digit - '0');
        return value;
    };
    std::chrono::year_month_day day{std::chrono::year{static_cast<int>(number(0, 4))}, std::chrono::month{number(4, 2)},
                                    std::chrono::day{number(6, 2)}};
    // day.ok() knows the lengths of months and leap years, so 19960229 passes and 19970229 does
    // not.
    if (!day.ok() || day.year() < std::chrono::year{1980} || day.year() > std::chrono::year{2107}) return std::nullopt;
    return day;
}

}  // namespace

// The Manifest comes back even when there were problems, holding what passed its checks, so a
// caller has to look at errors before treating it as complete.
Manifest parse_manifest(std::string_view text, const std::string& file, Diagnostics& errors) {
    Manifest manifest;
    manifest.file = file;
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    // Paths are normalised as text without touching the disk, and written with forward slashes on
    // every platform. For a manifest in reader/assets, "../art/a.txt" becomes "reader/art/a.txt".
    auto path_of = [&](const std::string& name) { return (folder / name).lexically_normal().generic_string(); };
    // Holds positions rather than pointers, because manifest.screens reallocates as it grows
    // during the first pass.
    std::map<std::string, std::size_t, std::less<>> by_name;
    std::vector<PendingLabel> labels;
    // A menu whose every label line was refused is not reported again as
    // having no labels.
    std::vector<std::string> named_menus;
    // Lines that name a refused screen are not reported again for it.
    std::vector<std::string> refused_names;

    std::vector<SourceLine> lines = split_lines(text);
    for (const SourceLine& line : lines) {
        std::string_view content = trim(line.text);
        // A '#' starts a comment only at the beginning of a line. Further along it is an ordinary
        // token, so "page intro intro.txt # old" is refused for having too many.
        if (content.empty() || content.starts_with('#')) continue;
        // front() needs at least one token, so blank lines have to be skipped before this.
        Token first = tokenize(line.text).front();
        std::string_view keyword = first.text;
        int keyword_column = column_of(line.text, first.offset);
        if (keyword == "menu" || keyword == "page" || keyword == "frame") {
            std::vector<Token> tokens = tokenize(line.text);
            // Only a menu may have a fourth token, its role, so a size of 4 further down implies a
            // menu.
            std::size_t most = keyword == "menu" ? 4 : 3;
            if (tokens.size() < 3 || tokens.size() > most) {
                int column = tokens.size() > most ? column_of(line.text, tokens[most].offset)
                                                  : column_of(line.text, trim_end(line.text).size());
                errors.push_back({file, line.number, column,
                                  "expected: " + std::string(keyword) + " NAME FILE" +
                                      (keyword == "menu" ? " [reviews|news|ads]" : "")});
                continue;
            }
            ManifestScreen screen;
            screen.kind = keyword == "menu"   ? ScreenKind::menu
                          : keyword == "page" ? ScreenKind::page
                                              : ScreenKind::frame;
            screen.name = std::string(tokens[1].text);
            screen.file = std::string(tokens[2].text);
            screen.path = path_of(screen.file);
            screen.line = line.number;
            screen.file_column = column_of(line.text, tokens[2].offset);
            int name_column = column_of(line.text, tokens[1].offset);
            if (tokens.size() == 4) {
                // Starting one entry in leaves "main" out, so writing it as a role is refused;
                // leaving the role out is the way to declare the main menu.
                auto role = std::find_if(std::begin(ROLE_NAMES) + 1, std::end(ROLE_NAMES),
                                         [&](const auto& entry) { return entry.first == tokens[3].text; });
                if (role == std::end(ROLE_NAMES)) {
                    errors.push_back({file, line.number, column_of(line.text, tokens[3].offset),
                                      "menu role \"" + std::string(tokens[3].text) +
                                          "\" is not reviews, news or ads (no role: the main menu)"});
                    // Remembering the name silences the labels of this menu in the second pass;
                    // otherwise each would be reported as belonging to an unknown screen.
                    refused_names.push_back(screen.name);
                    continue;
                }
                screen.role = role->second;
            }
            if (std::string problem = name_problem(screen.name); !problem.empty()) {
                errors.push_back({file, line.number, name_column, problem});
                refused_names.push_back(screen.name);
                continue;
            }
            // The earlier screen keeps the name, which is therefore not added to refused_names:
            // labels that use it go to that first screen.
            if (auto previous = by_name.find(screen.name); previous != by_name.end()) {
                errors.push_back({file, line.number, name_column,
                                  "screen name \"" + screen.name + "\" is already used on line " +
                                      std::to_string(manifest.screens[previous->second].line)});
                continue;
            }
            // Each role, main included, belongs to one menu at most. Two menu lines without a role
            // therefore clash, and the report then points at column 1, as there is no role token
            // to point at.
            if (screen.kind == ScreenKind::menu) {
                auto same_role = std::find_if(manifest.screens.begin(), manifest.screens.end(), [&](const auto& other) {
                    return other.kind == ScreenKind::menu && other.role == screen.role;
                });
                if (same_role != manifest.screens.end()) {
                    errors.push_back(
                        {file, line.number, tokens.size() == 4 ? column_of(line.text, tokens[3].offset) : 1,
                         "menu \"" + same_role->name + "\" (line " + std::to_string(same_role->line) +
                             ") is already the " +
                             (screen.role == MenuRole::main ? std::string("main menu")
                                                            : std::string(role_name(screen.role)) + " menu")});
                    refused_names.push_back(screen.name);
                    continue;
                }
            }
            // The size before push_back is the index the screen is about to get, and the name must
            // be copied into the index before the screen is moved away.
            by_name.emplace(screen.name, manifest.screens.size());
            manifest.screens.push_back(std::move(screen));
        } else if (keyword == "date") {
            std::vector<Token> tokens = tokenize(line.text);
            if (tokens.size() != 2) {
                int column = tokens.size() > 2 ? column_of(line.text, tokens[2].offset)
                                               : column_of(line.text, trim_end(line.text).size());
                errors.push_back({file, line.number, column, "expected: date CCYYMMDD"});
            } else if (manifest.date) {
                errors.push_back({file, line.number, keyword_column,
                                  "the issue's date is already given on line " + std::to_string(manifest.date_line)});
            } else if (std::optional<std::chrono::year_month_day> day = dos_day(tokens[1].text); !day) {
                errors.push_back(
                    {file, line.number, column_of(line.text, tokens[1].offset),
                     "date \"" + std::string(tokens[1].text) + "\" is not a day from 1980 to 2107 written CCYYMMDD"});
            } else {
                manifest.date = day;
                manifest.date_line = line.number;
            }
        } else if (keyword == "label" || keyword == "article") {
            std::vector<Token> tokens = tokenize(line.text);
            // Noted before the line is parsed, so that a menu whose label lines all fail is not
            // reported as having no labels as well.
            if (tokens.size() > 1) named_menus.emplace_back(tokens[1].text);
            std::optional<PendingLabel> pending = parse_label_line(line, keyword == "article", file, errors);
            if (pending) labels.push_back(std::move(*pending));
        } else {
            errors.push_back({file, line.number, keyword_column,
                              "unknown line \"" + std::string(keyword) +
                                  "\"; expected menu, page, frame, label, article, date or a '#' comment"});
        }
    }

    // The pointer stays valid through the second pass because no screen is added there. Positions
    // from by_name fit manifest.screens for the same reason, and the sort at the end reorders
    // labels, not screens.
    auto find_screen = [&](const std::string& name) -> const ManifestScreen* {
        auto found = by_name.find(name);
        return found == by_name.end() ? nullptr : &manifest.screens[found->second];
    };
    // Each label stops at its first problem here and is then left out of its menu, so a refused
    // label does not occupy its row for later ones.
    for (PendingLabel& pending : labels) {
        const std::string what = pending.article ? "article" : "label";
        ManifestLabel& label = pending.label;
        auto found = by_name.find(pending.menu);
        // The index is asked first: a name can be refused on one line and accepted on another, and
        // its labels then belong to the accepted screen.
        if (found == by_name.end() &&
            std::find(refused_names.begin(), refused_names.end(), pending.menu) != refused_names.end())
            continue;
        if (found == by_name.end()) {
            errors.push_back(
                {file, label.line, pending.menu_column, what + " for unknown screen \"" + pending.menu + "\""});
            continue;
        }
        ManifestScreen& menu = manifest.screens[found->second];
        if (menu.kind != ScreenKind::menu) {
            errors.push_back({file, label.line, pending.menu_column,
                              what + " for \"" + pending.menu + "\", which is a " + std::string(kind_name(menu.kind)) +
                                  " screen, not a menu"});
            continue;
        }
        auto same_row = std::find_if(menu.labels.begin(), menu.labels.end(),
                                     [&](const ManifestLabel& other) { return other.row == label.row; });
        if (same_row != menu.labels.end()) {
            errors.push_back({file, label.line, pending.menu_column,
                              "menu \"" + pending.menu + "\" already has a label at row " + std::to_string(label.row) +
                                  " (line " + std::to_string(same_row->line) + ")"});
            continue;
        }
        // Reviews and news menus take articles, while main and ads menus take targets. A label
        // with neither is accepted in a menu of any role and opens nothing.
        bool article_menu = menu.role == MenuRole::reviews || menu.role == MenuRole::news;
        const std::string menu_named = menu.role == MenuRole::main
                                           ? "the main menu \"" + menu.name + "\""
                                           : "the " + std::string(role_name(menu.role)) + " menu \"" + menu.name + "\"";
        if (pending.article) {
            if (!article_menu) {
                errors.push_back({file, label.line, pending.menu_column,
                                  "an article belongs in a reviews or news menu, not in " + menu_named});
                continue;
            }
            const ManifestScreen* frame = find_screen(pending.entry.frame);
            if (frame == nullptr) {
                errors.push_back({file, label.line, pending.entry.frame_column,
                                  "article frame \"" + pending.entry.frame + "\" is not a screen of the manifest"});
                continue;
            }
            if (frame->kind != ScreenKind::frame) {
                errors.push_back({file, label.line, pending.entry.frame_column,
                                  "article frame \"" + pending.entry.frame + "\" is a " +
                                      std::string(kind_name(frame->kind)) + " screen, not a frame"});
                continue;
            }
            pending.entry.path = path_of(pending.entry.file);
            // The index is taken before push_back, so the first article gets 0. Articles are
            // appended once their menu and frame have passed, which leaves no entry without a
            // label.
            label.article = static_cast<int>(manifest.articles.size());
            manifest.articles.push_back(std::move(pending.entry));
        } else if (!label.target.empty()) {
            const ManifestScreen* target = find_screen(label.target);
            if (target == nullptr) {
                errors.push_back({file, label.line, label.target_column,
                                  "label target \"" + label.target + "\" is not a screen of the manifest"});
                continue;
            }
            std::string target_kind =
                target->kind != ScreenKind::menu ? "a " + std::string(kind_name(target->kind)) + " screen"
                : target->role == MenuRole::main ? std::string("the main menu")
                                                 : "the " + std::string(role_name(target->role)) + " menu";
            std::string problem;
            // A frame is never a valid target. Main-menu labels reach pages and menus with a role,
            // ads labels reach pages only, and a label in an article menu may have no target at
            // all.
            if (article_menu)
                problem = "labels of " + menu_named + " open articles: write an article line";
            else if (menu.role == MenuRole::ads && target->kind != ScreenKind::page)
                problem = "a label of " + menu_named + " opens a page (an advert); \"" + label.target + "\" is " +
                          target_kind;
            else if (menu.role == MenuRole::main && target->kind != ScreenKind::page &&
                     !(target->kind == ScreenKind::menu && target->role != MenuRole::main))
                problem = "a label of " + menu_named + " opens a page or a sub-menu (a menu with a role); \"" +
                          label.target + "\" is " + target_kind;
            if (!problem.empty()) {
                errors.push_back({file, label.line, label.target_column, problem});
                continue;
            }
        }
        // Accepted labels arrive in the order of their lines; the sort below puts them in row
        // order.
        menu.labels.push_back(std::move(label));
    }
    for (ManifestScreen& screen : manifest.screens) {
        // Rows within a menu are distinct by now, so the order is fully determined and an unstable
        // sort is enough. Articles stay in manifest order, and the index in each label still finds
        // its own.
        std::sort(screen.labels.begin(), screen.labels.end(),
                  [](const ManifestLabel& a, const ManifestLabel& b) { return a.row < b.row; });
        if (screen.kind == ScreenKind::menu && screen.labels.empty() &&
            std::find(named_menus.begin(), named_menus.end(), screen.name) == named_menus.end())
            errors.push_back({file, screen.line, 1, "menu \"" + screen.name + "\" has no labels"});
    }
    if (manifest.screens.empty() && errors.empty())
        errors.push_back({file, lines.empty() ? 1 : lines.back().number, 1, "the manifest names no screens"});
    return manifest;
}

}  // namespace screen_format
