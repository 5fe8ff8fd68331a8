// The output modes the presenter's tests draw for, each with the controls its
// terminals have, so that every test of the presenter means the same terminal
// by the same name.
#pragma once

#include "console/output/terminal_profile.hpp"

namespace testing_support {

// xterm and the terminals like it: REP after any glyph, ECH, erasing in the
// current background, CHA/VPA, a late wrap, counted scrolls.
inline console::TerminalProfile xterm_profile(console::TerminalProfile::Colors colors) {
    console::TerminalProfile profile;
    profile.colors = colors;
    profile.repeat = console::TerminalProfile::Repeat::any_glyph;
    profile.erase_characters = profile.background_erase = true;
    profile.line_and_column = profile.late_wrap = profile.counted_scrolls = true;
    return profile;
}

// A BBS terminal program: raw CP437, 8 colours with bold, no scroll regions,
// erasing in the current background, no SGR 22/25, and a BBS that may turn
// each LF into CR LF; insert and delete line as `lines` says (TERM=ansi and
// SyncTERM counted, pcansi single, ANSI.SYS none).
inline console::TerminalProfile bbs_profile(
    console::TerminalProfile::InsertDeleteLines lines = console::TerminalProfile::InsertDeleteLines::none) {
    console::TerminalProfile profile;
    profile.charset = console::TerminalProfile::Charset::cp437;
    profile.colors = console::TerminalProfile::Colors::eight;
    profile.scroll_regions = false;
    profile.background_erase = true;
    profile.normal_intensity = false;
    profile.insert_delete_lines = lines;
    profile.line_feed_keeps_column = false;
    return profile;
}

}  // namespace testing_support
