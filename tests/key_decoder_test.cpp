#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/input/key_decoder.hpp"

namespace {

using namespace std::string_literals;
using console::InputEncoding;
using console::KeyDecoder;
using console::KeyEvent;
using console::KeyFamily;

// Kept as a macro so that it joins string literals: "\x1b" directly before a
// hex digit would run into it.
#define ESC "\x1b"

// The codes a run produced; a Ctrl-Break shows as BREAK, a mouse action as MOUSE.
using Codes = std::vector<int>;
constexpr int BREAK = -1;
constexpr int MOUSE = -2;

Codes codes_of(const std::vector<KeyEvent>& events) {
    Codes codes;
    for (const KeyEvent& event : events) {
        switch (event.kind) {
        case KeyEvent::Kind::code: codes.push_back(event.code); break;
        case KeyEvent::Kind::ctrl_break: codes.push_back(BREAK); break;
        case KeyEvent::Kind::mouse: codes.push_back(MOUSE); break;
        }
    }
    return codes;
}

std::string printable(const std::string& bytes) {
    std::string text;
    for (char character : bytes) {
        auto byte = static_cast<unsigned char>(character);
        if (byte == 0x1B) {
            text += "ESC ";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x ", byte);
            text += hex;
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

// A byte string a terminal sends and the codes it must give. The bytes end
// on a complete key, so nothing may be left waiting for the timeout.
struct SequenceCase {
    const char* name;
    std::string bytes;
    Codes expected;
    InputEncoding encoding = InputEncoding::utf8;
    KeyFamily family = KeyFamily::standard;
};

void PrintTo(const SequenceCase& test, std::ostream* out) { *out << test.name << " [" << printable(test.bytes) << "]"; }

// Gaps between the pieces of a split sequence: just under the timeout, so
// that a decoder timing from the first byte instead of the last would fail.
constexpr std::int64_t GAP_MS = KeyDecoder::ESCAPE_TIMEOUT_MS - 1;

struct Outcome {
    Codes codes;
    bool left_pending;
};

Outcome feed_pieces(const std::vector<std::string>& pieces, InputEncoding encoding,
                    KeyFamily family = KeyFamily::standard) {
    KeyDecoder decoder(encoding, family);
    std::vector<KeyEvent> events;
    std::int64_t now = 1000;
    for (const std::string& piece : pieces) {
        decoder.feed(piece, now, events);
        now += GAP_MS;
    }
    return {codes_of(events), decoder.deadline().has_value()};
}

// ---------------------------------------------------------------------------
// Terminal families. Each case is fed whole, split in two at every byte
// boundary, and one byte at a time.

const std::vector<SequenceCase> XTERM = {
    {"Up", ESC "[A", {0, 72}},
    {"Down", ESC "[B", {0, 80}},
    {"Right", ESC "[C", {0, 77}},
    {"Left", ESC "[D", {0, 75}},
    {"Home", ESC "[H", {0, 71}},
    {"End", ESC "[F", {0, 79}},
    {"ApplicationUp", ESC "OA", {0, 72}},
    {"ApplicationDown", ESC "OB", {0, 80}},
    {"ApplicationRight", ESC "OC", {0, 77}},
    {"ApplicationLeft", ESC "OD", {0, 75}},
    {"ApplicationHome", ESC "OH", {0, 71}},
    {"ApplicationEnd", ESC "OF", {0, 79}},
    {"ShiftUpIsUp", ESC "[1;2A", {0, 72}},
    {"ShiftEndIsEnd", ESC "[1;2F", {0, 79}},
    {"CtrlUp", ESC "[1;5A", {0, 141}},
    {"CtrlDown", ESC "[1;5B", {0, 145}},
    {"CtrlRight", ESC "[1;5C", {0, 116}},
    {"CtrlLeft", ESC "[1;5D", {0, 115}},
    {"CtrlHome", ESC "[1;5H", {0, 119}},
    {"CtrlEnd", ESC "[1;5F", {0, 117}},
    {"AltUp", ESC "[1;3A", {0, 152}},
    {"AltDown", ESC "[1;3B", {0, 160}},
    {"AltRight", ESC "[1;3C", {0, 157}},
    {"AltLeft", ESC "[1;3D", {0, 155}},
    {"AltHome", ESC "[1;3H", {0, 151}},
    {"AltEnd", ESC "[1;3F", {0, 159}},
    {"MetaUpIsAltUp", ESC "[1;9A", {0, 152}},
    {"AltShiftUpIsAltUp", ESC "[1;4A", {0, 152}},
    {"CtrlShiftUpIsCtrlUp", ESC "[1;6A", {0, 141}},
    {"CtrlAltUpIsCtrlUp", ESC "[1;7A", {0, 141}},
    {"CtrlMetaLeftIsCtrlLeft", ESC "[1;13D", {0, 115}},
    {"Insert", ESC "[2~", {0, 82}},
    {"Delete", ESC "[3~", {0, 83}},
    {"PageUp", ESC "[5~", {0, 73}},
    {"PageDown", ESC "[6~", {0, 81}},
    {"ShiftDeleteIsDelete", ESC "[3;2~", {0, 83}},
    {"ShiftPageUpIsPageUp", ESC "[5;2~", {0, 73}},
    {"CtrlInsert", ESC "[2;5~", {0, 146}},
    {"CtrlDelete", ESC "[3;5~", {0, 147}},
    {"CtrlPageUp", ESC "[5;5~", {0, 132}},
    {"CtrlPageDown", ESC "[6;5~", {0, 118}},
    {"AltInsert", ESC "[2;3~", {0, 162}},
    {"AltDelete", ESC "[3;3~", {0, 163}},
    {"AltPageUp", ESC "[5;3~", {0, 153}},
    {"AltPageDown", ESC "[6;3~", {0, 161}},
    {"F1", ESC "OP", {0, 59}},
    {"F2", ESC "OQ", {0, 60}},
    {"F3", ESC "OR", {0, 61}},
    {"F4", ESC "OS", {0, 62}},
    {"F5", ESC "[15~", {0, 63}},
    {"F6", ESC "[17~", {0, 64}},
    {"F7", ESC "[18~", {0, 65}},
    {"F8", ESC "[19~", {0, 66}},
    {"F9", ESC "[20~", {0, 67}},
    {"F10", ESC "[21~", {0, 68}},
    {"F11", ESC "[23~", {0, 133}},
    {"F12", ESC "[24~", {0, 134}},
    {"ShiftF1", ESC "[1;2P", {0, 84}},
    {"CtrlF2", ESC "[1;5Q", {0, 95}},
    {"AltF3", ESC "[1;3R", {0, 106}},
    {"CtrlShiftF3", ESC "[1;6R", {0, 96}},
    {"ShiftF4", ESC "[1;2S", {0, 87}},
    {"ShiftF5", ESC "[15;2~", {0, 88}},
    {"AltF6", ESC "[17;3~", {0, 109}},
    {"AltShiftF7", ESC "[18;4~", {0, 110}},
    {"CtrlShiftF9", ESC "[20;6~", {0, 102}},
    {"CtrlF10", ESC "[21;5~", {0, 103}},
    {"ShiftF11", ESC "[23;2~", {0, 135}},
    {"ShiftF12", ESC "[24;2~", {0, 136}},
    {"CtrlF11", ESC "[23;5~", {0, 137}},
    {"CtrlF12", ESC "[24;5~", {0, 138}},
    {"AltF11", ESC "[23;3~", {0, 139}},
    {"AltF12", ESC "[24;3~", {0, 140}},
    {"ShiftTab", ESC "[Z", {0, 15}},
    // modifyOtherKeys: CSI 27 ; modifiers ; code ~
    {"OtherKeysAltEscape", ESC "[27;3;27~", {0, 1}},
    {"OtherKeysCtrlTab", ESC "[27;5;9~", {0, 148}},
    {"OtherKeysShiftTab", ESC "[27;2;9~", {0, 15}},
    {"OtherKeysAltEnter", ESC "[27;3;13~", {0, 28}},
    {"OtherKeysCtrlEnter", ESC "[27;5;13~", {10}},
    {"OtherKeysAltBackspace", ESC "[27;3;127~", {0, 14}},
    {"OtherKeysCtrlBackspace", ESC "[27;5;127~", {127}},
    {"OtherKeysCtrlA", ESC "[27;5;97~", {1}},
    {"OtherKeysCtrlShiftA", ESC "[27;6;65~", {1}},
    {"OtherKeysAltX", ESC "[27;3;120~", {0, 45}},
    {"OtherKeysCtrlBackslashBreaks", ESC "[27;5;92~", {BREAK}},
    // Alt as an ESC in front of the character (metaSendsEscape).
    {"AltTopLetterRow",
     ESC "q" ESC "w" ESC "e" ESC "r" ESC "t" ESC "y" ESC "u" ESC "i" ESC "o" ESC "p",
     {0, 16, 0, 17, 0, 18, 0, 19, 0, 20, 0, 21, 0, 22, 0, 23, 0, 24, 0, 25}},
    {"AltMiddleLetterRow",
     ESC "a" ESC "s" ESC "d" ESC "f" ESC "g" ESC "h" ESC "j" ESC "k" ESC "l",
     {0, 30, 0, 31, 0, 32, 0, 33, 0, 34, 0, 35, 0, 36, 0, 37, 0, 38}},
    {"AltBottomLetterRow",
     ESC "z" ESC "x" ESC "c" ESC "v" ESC "b" ESC "n" ESC "m",
     {0, 44, 0, 45, 0, 46, 0, 47, 0, 48, 0, 49, 0, 50}},
    {"AltCapitalLetters", ESC "Q" ESC "A" ESC "Z" ESC "M", {0, 16, 0, 30, 0, 44, 0, 50}},
    {"AltDigits",
     ESC "1" ESC "2" ESC "3" ESC "4" ESC "5" ESC "6" ESC "7" ESC "8" ESC "9" ESC "0",
     {0, 120, 0, 121, 0, 122, 0, 123, 0, 124, 0, 125, 0, 126, 0, 127, 0, 128, 0, 129}},
    {"AltMinusEquals", ESC "-" ESC "=", {0, 130, 0, 131}},
    {"AltPunctuation",
     ESC ";" ESC "'" ESC "`" ESC "\\" ESC "," ESC "." ESC "/",
     {0, 39, 0, 40, 0, 41, 0, 43, 0, 51, 0, 52, 0, 53}},
    {"AltShiftedSymbolsUseTheirKey",
     ESC "!" ESC "+" ESC "{" ESC "}" ESC ":" ESC "?" ESC "|",
     {0, 120, 0, 131, 0, 26, 0, 27, 0, 39, 0, 53, 0, 43}},
    {"AltBackspaceDelete", ESC "\x7f", {0, 14}},
    {"AltBackspaceCtrlH", ESC "\b", {0, 14}},
    {"AltEnter", ESC "\r", {0, 28}},
    {"AltTab", ESC "\t", {0, 165}},
    {"AltSpaceIsSpace", ESC " ", {32}},
    {"CtrlAltCIsCtrlC", ESC "\x03", {3}},
    {"CtrlAltSpaceIsNul", ESC "\0"s, {0, 3}},
    {"CtrlAltBackslashBreaks", ESC "\x1c", {BREAK}},
};

const std::vector<SequenceCase> VT220 = {
    {"Find", ESC "[1~", {0, 71}},
    {"InsertHere", ESC "[2~", {0, 82}},
    {"Remove", ESC "[3~", {0, 83}},
    {"Select", ESC "[4~", {0, 79}},
    {"PrevScreen", ESC "[5~", {0, 73}},
    {"NextScreen", ESC "[6~", {0, 81}},
    {"CursorUp", ESC "[A", {0, 72}},
    {"Pf1", ESC "OP", {0, 59}},
    {"Pf2", ESC "OQ", {0, 60}},
    {"Pf3", ESC "OR", {0, 61}},
    {"Pf4", ESC "OS", {0, 62}},
    {"F6", ESC "[17~", {0, 64}},
    {"F10", ESC "[21~", {0, 68}},
    {"F11", ESC "[23~", {0, 133}},
    {"F12", ESC "[24~", {0, 134}},
    {"F13IsShiftF1", ESC "[25~", {0, 84}},
    {"F14IsShiftF2", ESC "[26~", {0, 85}},
    {"F15IsShiftF3", ESC "[28~", {0, 86}},
    {"F16IsShiftF4", ESC "[29~", {0, 87}},
    {"F17IsShiftF5", ESC "[31~", {0, 88}},
    {"F18IsShiftF6", ESC "[32~", {0, 89}},
    {"F19IsShiftF7", ESC "[33~", {0, 90}},
    {"F20IsShiftF8", ESC "[34~", {0, 91}},
    {"KeypadEnter", ESC "OM", {13}},
    {"KeypadDigits", ESC "Op" ESC "Oq" ESC "Ou" ESC "Oy", {'0', '1', '5', '9'}},
    {"KeypadPunctuation", ESC "Ol" ESC "Om" ESC "On", {',', '-', '.'}},
};

const std::vector<SequenceCase> RXVT = {
    {"Home", ESC "[7~", {0, 71}},
    {"End", ESC "[8~", {0, 79}},
    {"F1", ESC "[11~", {0, 59}},
    {"F2", ESC "[12~", {0, 60}},
    {"F3", ESC "[13~", {0, 61}},
    {"F4", ESC "[14~", {0, 62}},
    {"ShiftUp", ESC "[a", {0, 72}},
    {"ShiftDown", ESC "[b", {0, 80}},
    {"ShiftRight", ESC "[c", {0, 77}},
    {"ShiftLeft", ESC "[d", {0, 75}},
    {"CtrlUp", ESC "Oa", {0, 141}},
    {"CtrlDown", ESC "Ob", {0, 145}},
    {"CtrlRight", ESC "Oc", {0, 116}},
    {"CtrlLeft", ESC "Od", {0, 115}},
    {"ShiftInsert", ESC "[2$", {0, 82}},
    {"ShiftHome", ESC "[7$", {0, 71}},
    {"CtrlHome", ESC "[7^", {0, 119}},
    {"CtrlEnd", ESC "[8^", {0, 117}},
    {"CtrlPageUp", ESC "[5^", {0, 132}},
    {"CtrlPageDown", ESC "[6^", {0, 118}},
    {"CtrlInsert", ESC "[2^", {0, 146}},
    {"CtrlDelete", ESC "[3^", {0, 147}},
    {"CtrlF1", ESC "[11^", {0, 94}},
    {"CtrlF12", ESC "[24^", {0, 138}},
    {"ShiftF11", ESC "[23$", {0, 135}},
    {"ShiftF12", ESC "[24$", {0, 136}},
    {"CtrlShiftF3", ESC "[13@", {0, 96}},
    {"CtrlShiftHome", ESC "[7@", {0, 119}},
    {"AltUp", ESC ESC "[A", {0, 152}},
    {"AltPageUp", ESC ESC "[5~", {0, 153}},
    {"AltF1", ESC ESC "[11~", {0, 104}},
    {"AltShiftF11", ESC ESC "[23$", {0, 139}},
    {"AltShiftUpIsAltUp", ESC ESC "[a", {0, 152}},
    {"CtrlAltUpIsCtrlUp", ESC ESC "Oa", {0, 141}},
    {"CtrlAltHomeIsCtrlHome", ESC ESC "[7^", {0, 119}},
    {"EscapeTwiceThenLetter", ESC ESC "x", {27, 27, 'x'}},
    {"EscapeTwiceThenEnter", ESC ESC "\r", {27, 27, 13}},
    {"EscapeThriceThenUp", ESC ESC ESC "[A", {27, 27, 0, 72}},
};

const std::vector<SequenceCase> LINUX_CONSOLE = {
    {"F1", ESC "[[A", {0, 59}},       {"F2", ESC "[[B", {0, 60}},       {"F3", ESC "[[C", {0, 61}},
    {"F4", ESC "[[D", {0, 62}},       {"F5", ESC "[[E", {0, 63}},       {"F6", ESC "[17~", {0, 64}},
    {"F10", ESC "[21~", {0, 68}},     {"F11", ESC "[23~", {0, 133}},    {"F12", ESC "[24~", {0, 134}},
    {"Home", ESC "[1~", {0, 71}},     {"End", ESC "[4~", {0, 79}},      {"Insert", ESC "[2~", {0, 82}},
    {"Delete", ESC "[3~", {0, 83}},   {"PageUp", ESC "[5~", {0, 73}},   {"PageDown", ESC "[6~", {0, 81}},
    {"ShiftF1", ESC "[25~", {0, 84}}, {"ShiftF2", ESC "[26~", {0, 85}}, {"ShiftF3", ESC "[28~", {0, 86}},
    {"ShiftF4", ESC "[29~", {0, 87}}, {"ShiftF5", ESC "[31~", {0, 88}}, {"ShiftF6", ESC "[32~", {0, 89}},
    {"ShiftF7", ESC "[33~", {0, 90}}, {"ShiftF8", ESC "[34~", {0, 91}}, {"Up", ESC "[A", {0, 72}},
    {"Backspace", "\x7f", {8}},       {"AltLetter", ESC "q", {0, 16}},  {"AltF1", ESC ESC "[[A", {0, 104}},
};

const std::vector<SequenceCase> TMUX_SCREEN = {
    {"Home", ESC "[1~", {0, 71}},
    {"End", ESC "[4~", {0, 79}},
    {"ApplicationUp", ESC "OA", {0, 72}},
    {"CtrlRight", ESC "[1;5C", {0, 116}},
    {"AltLeft", ESC "[1;3D", {0, 155}},
    {"ShiftF1", ESC "[1;2P", {0, 84}},
    {"SingleShiftCtrlUp", ESC "O5A", {0, 141}},
    {"SingleShiftCtrlLeft", ESC "O5D", {0, 115}},
    {"SingleShiftShiftF1", ESC "O2P", {0, 84}},
    {"SingleShiftAltF4", ESC "O3S", {0, 107}},
    {"SingleShiftFullForm", ESC "O1;5C", {0, 116}},
    // extended-keys in the CSI u format: CSI code ; modifiers u
    {"CsiUAltEscape", ESC "[27;3u", {0, 1}},
    {"CsiUEscape", ESC "[27u", {27}},
    {"CsiUCtrlA", ESC "[97;5u", {1}},
    {"CsiUShiftA", ESC "[97;2u", {'A'}},
    {"CsiUShiftTab", ESC "[9;2u", {0, 15}},
    {"CsiUCtrlTab", ESC "[9;5u", {0, 148}},
    {"CsiUAltEnter", ESC "[13;3u", {0, 28}},
    {"CsiUAltQ", ESC "[113;3u", {0, 16}},
    {"CsiUCtrlShiftQIsCtrlQ", ESC "[113;6u", {17}},
    {"CsiUPressWithSubValues", ESC "[97:65;5:1u", {1}},
    {"CsiURepeat", ESC "[97;5:2u", {1}},
    {"CsiUAltAccentKeepsCharacter", ESC "[233;3u", {130}},
};

// clang-format off
const std::vector<SequenceCase> UTF8_TEXT = {
    {"Ascii", "abc", {'a', 'b', 'c'}},
    {"EAcute", "\xc3\xa9", {130}},
    {"LightShade", "\xe2\x96\x91", {176}},
    {"FullBlock", "\xe2\x96\x88", {219}},
    {"AUmlaut", "\xc3\x84", {142}},
    {"SharpS", "\xc3\x9f", {225}},
    {"Pi", "\xcf\x80", {227}},
    {"PlusMinus", "\xc2\xb1", {241}},
    {"Pound", "\xc2\xa3", {156}},
    {"NoBreakSpace", "\xc2\xa0", {255}},
    {"Word", "K\xc3\xa9v", {'K', 130, 'v'}},
    {"EuroIsNotInTheCodePage", "a\xe2\x82\xac" "b", {'a', 'b'}},
    {"EmojiIsNotInTheCodePage", "a\xf0\x9f\x98\x80" "b", {'a', 'b'}},
    {"ControlGlyphsAreNotControls", "a\xe2\x86\x90\xe2\x98\xba\xe2\x8c\x82" "b", {'a', 'b'}},
    {"StrayContinuationDropped", "a\x80" "b", {'a', 'b'}},
    {"InvalidByteDropped", "a\xff" "b", {'a', 'b'}},
    {"TruncatedTwoByteDropped", "\xc3" "x", {'x'}},
    {"TruncatedThreeByteDropped", "\xe2\x96" "x", {'x'}},
    {"OverlongTwoByteDropped", "\xc0\xaf" "x", {'x'}},
    {"OverlongThreeByteDropped", "\xe0\x80\xaf" "x", {'x'}},
    {"SurrogateDropped", "\xed\xa0\x80" "x", {'x'}},
    {"AboveUnicodeDropped", "\xf4\x90\x80\x80" "x", {'x'}},
    {"TruncatedThenSequence", "\xc3" ESC "[A", {0, 72}},
    // Alt with a national key: the PC has no code for it, so it gives nothing,
    // and the whole character goes with the Esc.
    {"EscapeThenAccentIsAltAccentWhichGivesNothing", ESC "\xc3\xa9" "x", {'x'}},
    {"EscapeThenThreeByteCharacterGivesNothing", ESC "\xe2\x96\x91" "x", {'x'}},
    {"EscapeThenCutCharacterGivesNothing", ESC "\xc3" "x", {'x'}},
    {"EscapeThenStrayContinuationGivesNothing", ESC "\xa9" "x", {'x'}},
    {"CharacterAfterAltCharacterIsTyped", ESC "\xc3\xa9\xc3\xa9", {130}},
};
// clang-format on

const std::vector<SequenceCase> CP437_TEXT = {
    {"EAcute", "\x82", {130}, InputEncoding::cp437},
    {"LightShade", "\xb0", {176}, InputEncoding::cp437},
    {"Byte255", "\xff", {255}, InputEncoding::cp437},
    {"Byte128", "\x80", {128}, InputEncoding::cp437},
    {"Utf8BytesAreCodes", "\xc3\xa9", {195, 169}, InputEncoding::cp437},
    {"EscapeThenHighByteIsAltWhichGivesNothing",
     ESC "\x82"
         "x",
     {'x'},
     InputEncoding::cp437},
    {"SequencesStillDecode", ESC "[A\xdb", {0, 72, 219}, InputEncoding::cp437},
};

// Ordered so that no case ending in CR is followed by one starting with LF or
// NUL: the family is also fed as one chunk.
const std::vector<SequenceCase> BBS_LINE_ENDS = {
    {"CrLf", "\r\n", {13}},
    {"CrNul", "\r\0"s, {13}},
    {"LineFeed", "\n", {13}},
    {"NulIsCtrlSpace", "\0"s, {0, 3}},
    {"CarriageReturn", "\r", {13}},
    {"Backspace", "\b", {8}},
    {"CrCrLf", "\r\r\n", {13, 13}},
    {"LfLf", "\n\n", {13, 13}},
    {"LfCr", "\n\r", {13, 13}},
    {"Tab", "\t", {9}},
    {"TextLine", "hi\r\n", {'h', 'i', 13}},
    {"CrThenText", "\rX", {13, 'X'}},
    {"DeleteIsBackspace", "\x7f", {8}},
    {"CtrlC", "\x03", {3}},
    {"CtrlA", "\x01", {1}},
    {"CtrlZ", "\x1a", {26}},
    {"CtrlBackslashBreaks", "\x1c", {BREAK}},
    {"CtrlBracketCaretUnderscore", "\x1d\x1e\x1f", {29, 30, 31}},
    {"AltEnterWithTelnetLineEnd", ESC "\r\n", {0, 28}},
};

// On a BBS terminal's profile: keys in code page 437, the BBS family's sequences.
std::vector<SequenceCase> on_bbs_terminal(std::vector<SequenceCase> cases) {
    for (SequenceCase& test : cases) {
        test.encoding = InputEncoding::cp437;
        test.family = KeyFamily::bbs;
    }
    return cases;
}

// Every key SyncTERM sends in its ANSI-BBS emulation, in the order of its own
// table (ansi_keys in src/conio/cterm.c, the keyboard encoding that
// SyncTERM 1.8 had in src/syncterm/term.c), with the PC code of that key.
// Outside the table, with DECBKM set as it starts: Backspace sends BS and
// Delete DEL, which is Backspace here (see keymap.cpp). SyncTERM keeps its
// Alt keys and the modified cursor keys for itself.
const std::vector<SequenceCase> SYNCTERM = on_bbs_terminal({
    {"BackTab", ESC "[Z", {0, 15}},
    {"F1", ESC "[11~", {0, 59}},
    {"F2", ESC "[12~", {0, 60}},
    {"F3", ESC "[13~", {0, 61}},
    {"F4", ESC "[14~", {0, 62}},
    {"F5", ESC "[15~", {0, 63}},
    {"F6", ESC "[17~", {0, 64}},
    {"F7", ESC "[18~", {0, 65}},
    {"F8", ESC "[19~", {0, 66}},
    {"F9", ESC "[20~", {0, 67}},
    {"F10", ESC "[21~", {0, 68}},
    {"Home", ESC "[H", {0, 71}},
    {"Up", ESC "[A", {0, 72}},
    {"PageUp", ESC "[V", {0, 73}},
    {"Left", ESC "[D", {0, 75}},
    {"Right", ESC "[C", {0, 77}},
    {"End", ESC "[K", {0, 79}},
    {"Down", ESC "[B", {0, 80}},
    {"PageDown", ESC "[U", {0, 81}},
    {"Insert", ESC "[@", {0, 82}},
    {"ShiftF1", ESC "[11;2~", {0, 84}},
    {"ShiftF2", ESC "[12;2~", {0, 85}},
    {"ShiftF3", ESC "[13;2~", {0, 86}},
    {"ShiftF4", ESC "[14;2~", {0, 87}},
    {"ShiftF5", ESC "[15;2~", {0, 88}},
    {"ShiftF6", ESC "[17;2~", {0, 89}},
    {"ShiftF7", ESC "[18;2~", {0, 90}},
    {"ShiftF8", ESC "[19;2~", {0, 91}},
    {"ShiftF9", ESC "[20;2~", {0, 92}},
    {"ShiftF10", ESC "[21;2~", {0, 93}},
    {"CtrlF1", ESC "[11;5~", {0, 94}},
    {"CtrlF2", ESC "[12;5~", {0, 95}},
    {"CtrlF3", ESC "[13;5~", {0, 96}},
    {"CtrlF4", ESC "[14;5~", {0, 97}},
    {"CtrlF5", ESC "[15;5~", {0, 98}},
    {"CtrlF6", ESC "[17;5~", {0, 99}},
    {"CtrlF7", ESC "[18;5~", {0, 100}},
    {"CtrlF8", ESC "[19;5~", {0, 101}},
    {"CtrlF9", ESC "[20;5~", {0, 102}},
    {"CtrlF10", ESC "[21;5~", {0, 103}},
    {"AltF1", ESC "[11;3~", {0, 104}},
    {"AltF2", ESC "[12;3~", {0, 105}},
    {"AltF3", ESC "[13;3~", {0, 106}},
    {"AltF4", ESC "[14;3~", {0, 107}},
    {"AltF5", ESC "[15;3~", {0, 108}},
    {"AltF6", ESC "[17;3~", {0, 109}},
    {"AltF7", ESC "[18;3~", {0, 110}},
    {"AltF8", ESC "[19;3~", {0, 111}},
    {"AltF9", ESC "[20;3~", {0, 112}},
    {"AltF10", ESC "[21;3~", {0, 113}},
    {"F11", ESC "[23~", {0, 133}},
    {"F12", ESC "[24~", {0, 134}},
    {"ShiftF11", ESC "[23;2~", {0, 135}},
    {"ShiftF12", ESC "[24;2~", {0, 136}},
    {"CtrlF11", ESC "[23;5~", {0, 137}},
    {"CtrlF12", ESC "[24;5~", {0, 138}},
    {"AltF11", ESC "[23;3~", {0, 139}},
    {"AltF12", ESC "[24;3~", {0, 140}},
    {"Backspace", "\b", {8}},
    {"DeleteIsBackspace", "\x7f", {8}},
});

// The other families' keys still decode on a BBS terminal's profile (a sysop's
// TERM=ansi-bbs over a caller's xterm-like terminal); the BBS finals only bare.
const std::vector<SequenceCase> ON_BBS_TERMINAL = on_bbs_terminal({
    {"XtermEnd", ESC "[F", {0, 79}},
    {"VtPageDown", ESC "[6~", {0, 81}},
    {"VtInsert", ESC "[2~", {0, 82}},
    {"XtermCtrlHome", ESC "[1;5H", {0, 119}},
    {"ApplicationUp", ESC "OA", {0, 72}},
    {"RxvtCtrlShiftF3", ESC "[13@", {0, 96}},
    {"AltEnd", ESC ESC "[K", {0, 159}},
    {"EraseLineCountIsNoKey",
     "a" ESC "[2K"
     "b",
     {'a', 'b'}},
    {"ModifiedEndIsNoKey",
     "a" ESC "[1;5K"
     "b",
     {'a', 'b'}},
    {"PrivateMarkerIsNoKey",
     "a" ESC "[?U"
     "b",
     {'a', 'b'}},
    {"MouseStillReported", ESC "[<0;12;5M", {MOUSE}},
});

// Junk between two typed letters: nothing of it may come out, and the
// letters around it must.
std::string around(const std::string& junk) { return "a" + junk + "b"; }
const Codes AROUND = {'a', 'b'};

const std::vector<SequenceCase> SWALLOWED = {
    {"MouseX10Press", around(ESC "[M !!"), {'a', MOUSE, 'b'}},
    {"MouseX10Release", around(ESC "[M#!!"), AROUND},
    {"MouseX10HighBytes", around(ESC "[M`\xff\xc3"), {'a', MOUSE, 'b'}},  // the wheel, far out
    {"MouseSgrPress", around(ESC "[<0;12;5M"), {'a', MOUSE, 'b'}},
    {"MouseSgrRelease", around(ESC "[<0;12;5m"), AROUND},
    {"MouseSgrWheel", around(ESC "[<65;80;25M"), {'a', MOUSE, 'b'}},
    {"MouseSgrRightButton", around(ESC "[<2;12;5M"), AROUND},
    {"MouseSgrMotion", around(ESC "[<32;12;5M"), AROUND},
    {"MouseSgrSidewaysWheel", around(ESC "[<66;12;5M"), AROUND},
    {"MouseSgrTooFewFields", around(ESC "[<0;12M"), AROUND},
    {"MouseSgrHugeNumbers", around(ESC "[<0;99999999999;5M"), {'a', MOUSE, 'b'}},
    {"MouseUrxvt", around(ESC "[32;10;5M"), AROUND},
    {"PasteMarkers", around(ESC "[200~" ESC "[201~"), AROUND},
    {"PastedTextIsTyped", around(ESC "[200~hi\r\nyo" ESC "[201~"), {'a', 'h', 'i', 13, 'y', 'o', 'b'}},
    {"OscEndedByBell", around(ESC "]11;rgb:0000/0000/0000\a"), AROUND},
    {"OscEndedBySt", around(ESC "]10;rgb:ffff/ffff/ffff" ESC "\\"), AROUND},
    {"OscWithUtf8", around(ESC "]2;caf\xc3\xa9\a"), AROUND},
    {"DcsCapabilityReply", around(ESC "P1+r544e=787465726d" ESC "\\"), AROUND},
    {"DcsVersionReply", around(ESC "P>|Ember 1.0" ESC "\\"), AROUND},
    {"Apc", around(ESC "_Gi=1;OK" ESC "\\"), AROUND},
    {"Pm", around(ESC "^note" ESC "\\"), AROUND},
    {"Sos", around(ESC "Xtext" ESC "\\"), AROUND},
    {"CursorReport", around(ESC "[12;40R"), AROUND},
    {"CursorReportAtHome", around(ESC "[1;1R"), AROUND},
    {"CursorReportRowOneFarColumn", around(ESC "[1;40R"), AROUND},
    {"ExtendedCursorReport", around(ESC "[?1;5;1R"), AROUND},
    {"PrimaryAttributes", around(ESC "[?62;22c"), AROUND},
    {"PrimaryAttributesShort", around(ESC "[?1;2c"), AROUND},
    {"SecondaryAttributes", around(ESC "[>41;370;0c"), AROUND},
    {"FocusIn", around(ESC "[I"), AROUND},
    {"FocusOut", around(ESC "[O"), AROUND},
    {"PrivateModeReport", around(ESC "[?2004;1$y"), AROUND},
    {"AnsiModeReport", around(ESC "[4;2$y"), AROUND},
    {"WindowSizeReport", around(ESC "[8;25;80t"), AROUND},
    {"UnknownTildeNumber", around(ESC "[99~"), AROUND},
    {"TildeGapAfterF5", around(ESC "[16~"), AROUND},
    {"TildeGapAfterF10", around(ESC "[22~"), AROUND},
    {"TildeTwentySevenAlone", around(ESC "[27~"), AROUND},
    {"UnknownFinal", around(ESC "[E"), AROUND},
    // The BBS family's End, PgDn, PgUp and Insert, from any other terminal.
    {"EraseInLine", around(ESC "[K"), AROUND},
    {"BbsPageDown", around(ESC "[U"), AROUND},
    {"BbsPageUp", around(ESC "[V"), AROUND},
    {"BbsInsert", around(ESC "[@"), AROUND},
    {"ModifiedUnknownFinal", around(ESC "[1;5E"), AROUND},
    {"KeypadCentre", around(ESC "[G"), AROUND},
    {"ArrowWithCount", around(ESC "[2A"), AROUND},
    {"TooManyParameters", around(ESC "[1;5;5;5;5A"), AROUND},
    {"ZeroModifier", around(ESC "[1;0A"), AROUND},
    {"ParameterAfterIntermediate", around(ESC "[1 2A"), AROUND},
    {"IntermediateBeforeFinal", around(ESC "[2 q"), AROUND},
    {"OverlongParameters", around(ESC "[" + std::string(200, '1') + "A"), AROUND},
    {"SingleShiftUnknownFinal", around(ESC "Oz"), AROUND},
    {"SingleShiftTildeFinal", around(ESC "O~"), AROUND},
    {"SingleShiftTooManyParameters", around(ESC "O1;5;5A"), AROUND},
    {"LinuxUnknownFinal", around(ESC "[[Z"), AROUND},
    {"CsiUKeyRelease", around(ESC "[97;5:3u"), AROUND},
    {"CsiUUnmappedCode", around(ESC "[57363u"), AROUND},  // the Menu key: the PC has no code for it
    {"CsiUCtrlDigitHasNoCode", around(ESC "[49;5u"), AROUND},
    {"OtherKeysCtrlDigitHasNoCode", around(ESC "[27;5;49~"), AROUND},
    {"OtherKeysControlCode", around(ESC "[27;5;1~"), AROUND},
    {"OtherKeysTooFewParameters", around(ESC "[27;5~"), AROUND},
    {"RxvtSuffixWithTwoNumbers", around(ESC "[5;5^"), AROUND},
};

// A sequence cut short by a byte that cannot belong to it: the broken part
// goes, the byte counts on its own.
const std::vector<SequenceCase> CUT_SHORT = {
    {"CsiCutByEscape", ESC "[1;" ESC "[A", {0, 72}},
    {"CsiCutByEnter", ESC "[1;\r", {13}},
    {"CsiCutByUtf8", ESC "[2\xc3\xa9", {130}},
    {"SingleShiftCutByEscape", ESC "O" ESC "[B", {0, 80}},
    {"LinuxCutByTab", ESC "[[\t", {9}},
    {"OscCutByEscapeSequence", ESC "]0;title" ESC "[C", {0, 77}},
    {"OscCutByAltLetter", ESC "]0;title" ESC "q", {0, 16}},
};

class KeySequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(KeySequence, DecodesWholeSplitAndByteByByte) {
    const SequenceCase& test = GetParam();

    Outcome whole = feed_pieces({test.bytes}, test.encoding, test.family);
    EXPECT_EQ(whole.codes, test.expected) << "fed whole";
    EXPECT_FALSE(whole.left_pending) << "fed whole";

    for (std::size_t split = 1; split < test.bytes.size(); ++split) {
        Outcome run = feed_pieces({test.bytes.substr(0, split), test.bytes.substr(split)}, test.encoding, test.family);
        EXPECT_EQ(run.codes, test.expected) << "split after byte " << split;
        EXPECT_FALSE(run.left_pending) << "split after byte " << split;
    }

    std::vector<std::string> bytes;
    for (char byte : test.bytes) bytes.emplace_back(1, byte);
    Outcome single = feed_pieces(bytes, test.encoding, test.family);
    EXPECT_EQ(single.codes, test.expected) << "one byte at a time";
    EXPECT_FALSE(single.left_pending) << "one byte at a time";
}

std::string case_name(const testing::TestParamInfo<SequenceCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Xterm, KeySequence, testing::ValuesIn(XTERM), case_name);
INSTANTIATE_TEST_SUITE_P(Vt220, KeySequence, testing::ValuesIn(VT220), case_name);
INSTANTIATE_TEST_SUITE_P(Rxvt, KeySequence, testing::ValuesIn(RXVT), case_name);
INSTANTIATE_TEST_SUITE_P(LinuxConsole, KeySequence, testing::ValuesIn(LINUX_CONSOLE), case_name);
INSTANTIATE_TEST_SUITE_P(TmuxScreen, KeySequence, testing::ValuesIn(TMUX_SCREEN), case_name);
INSTANTIATE_TEST_SUITE_P(Utf8Text, KeySequence, testing::ValuesIn(UTF8_TEXT), case_name);
INSTANTIATE_TEST_SUITE_P(Cp437Text, KeySequence, testing::ValuesIn(CP437_TEXT), case_name);
INSTANTIATE_TEST_SUITE_P(BbsLineEnds, KeySequence, testing::ValuesIn(BBS_LINE_ENDS), case_name);
INSTANTIATE_TEST_SUITE_P(SyncTerm, KeySequence, testing::ValuesIn(SYNCTERM), case_name);
INSTANTIATE_TEST_SUITE_P(OnBbsTerminal, KeySequence, testing::ValuesIn(ON_BBS_TERMINAL), case_name);
INSTANTIATE_TEST_SUITE_P(Swallowed, KeySequence, testing::ValuesIn(SWALLOWED), case_name);
INSTANTIATE_TEST_SUITE_P(CutShort, KeySequence, testing::ValuesIn(CUT_SHORT), case_name);

// Ctrl-\ in every state of the decoder, right behind what puts it there:
// what was pending counts as if its time were up, the break comes out, and
// the next byte is a key again. A string or an X10 mouse report, which take
// any byte, must not take it either.
struct BreakCase {
    const char* name;
    std::string before;  // puts the decoder in the state
    Codes pending;       // what that gives once settled
};

void PrintTo(const BreakCase& test, std::ostream* out) { *out << test.name << " [" << printable(test.before) << "]"; }

const std::vector<BreakCase> BREAK_CASES = {
    {"Ground", "", {}},
    {"AfterCarriageReturn", "\r", {13}},
    {"InsideUtf8Character", "\xe2\x96", {}},
    {"AfterEscapeIsCtrlAltBackslash", ESC, {}},
    {"AfterTwoEscapes", ESC ESC, {27, 27}},
    {"ControlSequenceIntroducer", ESC "[", {0, 26}},
    {"ControlSequenceParameters", ESC "[1;5", {}},
    {"CursorReportSoFar", ESC "[2;3", {}},
    {"AltControlSequence", ESC ESC "[", {27, 0, 26}},
    {"LinuxFunctionKey", ESC "[[", {}},
    {"SingleShift", ESC "O", {0, 24}},
    {"SingleShiftModifier", ESC "O5", {}},
    {"DcsIntroducerIsAltP", ESC "P", {0, 25}},
    {"OscIntroducerIsAltRightBracket", ESC "]", {0, 27}},
    {"ApcIntroducerIsAltMinus", ESC "_", {0, 130}},
    {"SosIntroducerIsAltX", ESC "X", {0, 45}},
    {"PmIntroducerIsAltSix", ESC "^", {0, 125}},
    {"ControlStringContent", ESC "]0;title", {}},
    {"EscapeInsideControlString", ESC "P1$r" ESC, {}},
    {"MouseReportNoByteYet", ESC "[M", {}},
    {"MouseReportOneByte", ESC "[M ", {}},
    {"MouseReportTwoBytes", ESC "[M !", {}},
};

class BreakFromEveryState : public testing::TestWithParam<BreakCase> {};

TEST_P(BreakFromEveryState, SettlesWhatWasPendingAndBreaks) {
    const BreakCase& test = GetParam();
    const std::string bytes = test.before + "\x1c" + "a";
    Codes expected = test.pending;
    expected.push_back(BREAK);
    expected.push_back('a');
    std::vector<std::vector<std::string>> feeds = {{bytes}};
    for (std::size_t split = 1; split < bytes.size(); ++split)
        feeds.push_back({bytes.substr(0, split), bytes.substr(split)});
    std::vector<std::string> single;
    for (char byte : bytes) single.emplace_back(1, byte);
    feeds.push_back(single);
    // While answers are due, what can be an answer waits longer: the break must not wait with it.
    for (bool answers_due : {false, true}) {
        for (const std::vector<std::string>& pieces : feeds) {
            KeyDecoder decoder(InputEncoding::utf8);
            if (answers_due) decoder.expect_answers_until(std::numeric_limits<std::int64_t>::max());
            std::vector<KeyEvent> events;
            std::int64_t now = 1000;
            for (const std::string& piece : pieces) {
                decoder.feed(piece, now, events);
                now += GAP_MS;
            }
            EXPECT_EQ(codes_of(events), expected) << pieces.size() << " pieces" << (answers_due ? ", answers due" : "");
            EXPECT_FALSE(decoder.deadline().has_value()) << pieces.size() << " pieces";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(States, BreakFromEveryState, testing::ValuesIn(BREAK_CASES),
                         [](const testing::TestParamInfo<BreakCase>& test) { return std::string(test.param.name); });

// Every case of a family back to back: one chunk, and chunks of a size that
// cuts through the sequences at ever different points.
struct Family {
    const char* name;
    const std::vector<SequenceCase>* cases;
};

const Family FAMILIES[] = {
    {"xterm", &XTERM},
    {"VT220", &VT220},
    {"rxvt", &RXVT},
    {"Linux console", &LINUX_CONSOLE},
    {"tmux/screen", &TMUX_SCREEN},
    {"UTF-8 text", &UTF8_TEXT},
    {"CP437 text", &CP437_TEXT},
    {"BBS line ends", &BBS_LINE_ENDS},
    {"SyncTERM", &SYNCTERM},
    {"on a BBS terminal", &ON_BBS_TERMINAL},
    {"swallowed", &SWALLOWED},
    {"cut short", &CUT_SHORT},
};

TEST(KeySequences, FamilyBackToBackInOneChunkAndInOddChunks) {
    for (const Family& family : FAMILIES) {
        SCOPED_TRACE(family.name);
        std::string bytes;
        Codes expected;
        InputEncoding encoding = family.cases->front().encoding;
        KeyFamily keys = family.cases->front().family;
        for (const SequenceCase& test : *family.cases) {
            bytes += test.bytes;
            expected.insert(expected.end(), test.expected.begin(), test.expected.end());
        }
        Outcome whole = feed_pieces({bytes}, encoding, keys);
        EXPECT_EQ(whole.codes, expected) << "one chunk";
        EXPECT_FALSE(whole.left_pending);

        std::vector<std::string> chunks;
        for (std::size_t start = 0; start < bytes.size(); start += 7) chunks.push_back(bytes.substr(start, 7));
        Outcome chunked = feed_pieces(chunks, encoding, keys);
        EXPECT_EQ(chunked.codes, expected) << "chunks of 7 bytes";
        EXPECT_FALSE(chunked.left_pending);
    }
}

TEST(KeySequences, MixedFamiliesInOneChunk) {
    KeyDecoder decoder(InputEncoding::utf8);
    std::vector<KeyEvent> events;
    // clang-format off
    decoder.feed(ESC "[A" ESC "OB" ESC "[[A" ESC "[1;5C" ESC "[7^" "\xc3\xa9" ESC "q" ESC "[<0;1;1M"
                 "\r\n" ESC "]0;x\a" ESC "[24;2~" "\x1c",
                 0, events);
    // clang-format on
    EXPECT_EQ(codes_of(events), (Codes{0, 72, 0, 80, 0, 59, 0, 116, 0, 119, 130, 0, 16, MOUSE, 13, 0, 136, BREAK}));
    EXPECT_FALSE(decoder.deadline());
}

TEST(KeySequences, FeedAppendsToWhatIsAlreadyThere) {
    KeyDecoder decoder(InputEncoding::utf8);
    std::vector<KeyEvent> events = {{KeyEvent::Kind::code, 'z'}};
    decoder.feed(ESC "[B", 0, events);
    EXPECT_EQ(codes_of(events), (Codes{'z', 0, 80}));
}

// The terminal's replies between keys, fed in chunks of every size: the keys
// that come out, and the cursor and mode reports kept for the terminal edge.
struct Replies {
    Codes keys;
    std::vector<console::CursorReport> cursor_reports;
    std::vector<console::ModeReport> mode_reports;
    bool operator==(const Replies&) const = default;
};

void PrintTo(const Replies& replies, std::ostream* out) {
    *out << testing::PrintToString(replies.keys) << ", " << replies.cursor_reports.size() << " cursor reports, "
         << replies.mode_reports.size() << " mode reports";
}

void expect_in_every_chunking(const std::string& bytes, const Replies& expected) {
    for (std::size_t chunk = 1; chunk <= bytes.size(); ++chunk) {
        KeyDecoder decoder(InputEncoding::utf8);
        std::vector<KeyEvent> events;
        for (std::size_t start = 0; start < bytes.size(); start += chunk)
            decoder.feed(std::string_view(bytes).substr(start, chunk), 0, events);
        decoder.advance(1000, events);
        Replies seen{codes_of(events), {}, {}};
        decoder.take_cursor_reports(seen.cursor_reports);
        decoder.take_mode_reports(seen.mode_reports);
        EXPECT_EQ(seen, expected) << "chunks of " << chunk;
        std::vector<console::CursorReport> again;
        decoder.take_cursor_reports(again);
        EXPECT_TRUE(again.empty()) << "taken once";
    }
}

// Cursor position reports from row 2 down are kept for the terminal edge, in
// order, whole however the bytes are cut; the keys around them are keys (an
// Esc typed just before one too), and the forms a key shares (row 1) or that
// are no plain report are not reports. CSI 1;5 R is Ctrl-F3 (0, 96).
TEST(CursorReports, KeptInOrderBetweenKeysWhateverTheChunks) {
    expect_in_every_chunking("a" ESC "[2;3R" ESC "[B" ESC "[25;80R" ESC "[1;5R" ESC "[?2;3R" ESC "[2;3:1R" ESC ESC
                             "[2;3R"
                             "b",
                             {{'a', 0, 80, 0, 96, 27, 'b'}, {{2, 3}, {25, 80}, {2, 3}}, {}});
}

// Private mode reports likewise; other replies that end in "$ y" are not.
TEST(ModeReports, KeptInOrderBetweenKeysWhateverTheChunks) {
    expect_in_every_chunking("a" ESC "[?1049;1$y" ESC "[B" ESC "[?1049;2$y" ESC "[4;2$y" ESC "[?1049$y" ESC
                             "[?1;2;3$y" ESC ESC
                             "[?25;0$y"
                             "b",
                             {{'a', 0, 80, 27, 'b'}, {}, {{1049, 1}, {1049, 2}, {25, 0}}});
}

// Mouse reports between keys, in every chunking: the actions with their
// cells, in order among the keys; releases, other buttons and motion give
// nothing; an Esc typed just before a report is the Esc key.
TEST(MouseReports, ActionsWithTheirCellsInOrderWhateverTheChunks) {
    using Action = console::MouseEvent::Action;
    const std::string bytes = "a" ESC "[<0;61;5M" ESC "[<0;61;5m" ESC "[<64;1;1M" ESC "[<65;80;25M" ESC "[<2;3;4M" ESC
                              "[<35;3;4M" ESC "[<16;7;8M" ESC "[M !!" ESC "[M#!!" ESC ESC "[<0;9;9M" ESC
                              "[B"
                              "b";
    const std::vector<KeyEvent> expected = {
        {KeyEvent::Kind::code, 'a', {}},
        {KeyEvent::Kind::mouse, 0, {Action::press, 61, 5}},
        {KeyEvent::Kind::mouse, 0, {Action::wheel_up, 1, 1}},
        {KeyEvent::Kind::mouse, 0, {Action::wheel_down, 80, 25}},
        {KeyEvent::Kind::mouse, 0, {Action::press, 7, 8}},  // with Ctrl held
        {KeyEvent::Kind::mouse, 0, {Action::press, 1, 1}},  // the X10 form
        {KeyEvent::Kind::code, 27, {}},
        {KeyEvent::Kind::mouse, 0, {Action::press, 9, 9}},
        {KeyEvent::Kind::code, 0, {}},
        {KeyEvent::Kind::code, 80, {}},
        {KeyEvent::Kind::code, 'b', {}},
    };
    for (std::size_t chunk = 1; chunk <= bytes.size(); ++chunk) {
        KeyDecoder decoder(InputEncoding::utf8);
        std::vector<KeyEvent> events;
        std::int64_t now = 0;
        for (std::size_t start = 0; start < bytes.size(); start += chunk, now += GAP_MS)
            decoder.feed(std::string_view(bytes).substr(start, chunk), now, events);
        EXPECT_FALSE(decoder.deadline().has_value()) << "chunks of " << chunk;
        ASSERT_EQ(events.size(), expected.size())
            << "chunks of " << chunk << ": " << testing::PrintToString(codes_of(events));
        for (std::size_t index = 0; index < expected.size(); ++index) {
            EXPECT_EQ(events[index].kind, expected[index].kind) << "event " << index << ", chunks of " << chunk;
            EXPECT_EQ(events[index].code, expected[index].code) << "event " << index << ", chunks of " << chunk;
            EXPECT_EQ(events[index].mouse, expected[index].mouse) << "event " << index << ", chunks of " << chunk;
        }
    }
}

// The keyboard protocol's first level (kitty, foot, WezTerm): each key in the
// protocol's form gives the very codes its legacy form gives, whole at once
// (nothing left waiting for a timeout, Esc included), whole when split, and
// byte by byte.
struct ProtocolKey {
    const char* name;
    std::string legacy;    // as xterm sends it; empty where the legacy form is another key
    std::string protocol;  // as the protocol sends it
    Codes expected;
};

const ProtocolKey PROTOCOL_KEYS[] = {
    {"Esc", ESC, ESC "[27u", {27}},
    {"AltX", ESC "x", ESC "[120;3u", {0, 45}},
    {"AltShiftX", ESC "X", ESC "[120;4u", {0, 45}},
    {"AltOne", ESC "1", ESC "[49;3u", {0, 120}},
    {"AltBracket", "", ESC "[91;3u", {0, 26}},
    {"AltEnter", ESC "\r", ESC "[13;3u", {0, 28}},
    {"AltBackspace", ESC "\x7f", ESC "[127;3u", {0, 14}},
    {"AltTab", ESC "\t", ESC "[9;3u", {0, 165}},
    {"CtrlA", "\x01", ESC "[97;5u", {1}},
    {"CtrlC", "\x03", ESC "[99;5u", {3}},
    {"CtrlD", "\x04", ESC "[100;5u", {4}},
    {"CtrlF", "\x06", ESC "[102;5u", {6}},
    {"CtrlS", "\x13", ESC "[115;5u", {19}},
    {"CtrlZ", "\x1a", ESC "[122;5u", {26}},
    {"CtrlAWithCapsLock", "\x01", ESC "[97;69u", {1}},
    {"CtrlAltA", ESC "\x01", ESC "[97;7u", {1}},
    {"CtrlBackslashBreaks", "\x1c", ESC "[92;5u", {BREAK}},
    {"CtrlRightBracket", "\x1d", ESC "[93;5u", {29}},
    {"CtrlSpace", "\0"s, ESC "[32;5u", {0, 3}},
    {"CtrlLeftBracketIsEsc", "", ESC "[91;5u", {27}},
    {"F1", ESC "OP", ESC "[P", {0, 59}},
    {"F2", ESC "OQ", ESC "[Q", {0, 60}},
    {"F3", ESC "OR", ESC "[13~", {0, 61}},
    {"F4", ESC "OS", ESC "[S", {0, 62}},
    {"F5", ESC "[15~", ESC "[15~", {0, 63}},
    {"F12", ESC "[24~", ESC "[24~", {0, 134}},
    {"ShiftF1", ESC "[1;2P", ESC "[1;2P", {0, 84}},
    {"CtrlF3", ESC "[13;5~", ESC "[13;5~", {0, 96}},
    {"Up", ESC "[A", ESC "[A", {0, 72}},
    {"CtrlUp", ESC "[1;5A", ESC "[1;5A", {0, 141}},
    {"PageDown", ESC "[6~", ESC "[6~", {0, 81}},
    {"Home", ESC "[H", ESC "[H", {0, 71}},
    {"Delete", ESC "[3~", ESC "[3~", {0, 83}},
    {"Enter", "\r", "\r", {13}},
    {"Tab", "\t", "\t", {9}},
    {"Backspace", "\x7f", "\x7f", {8}},
    {"ShiftTab", ESC "[Z", ESC "[9;2u", {0, 15}},
    {"Text", "aA\xc3\xa9", "aA\xc3\xa9", {'a', 'A', 130}},
    {"KeypadZero", "0", ESC "[57399u", {'0'}},
    {"KeypadSevenWithNumLock", "7", ESC "[57406;129u", {'7'}},
    {"KeypadDecimal", ".", ESC "[57409u", {'.'}},
    {"KeypadPlus", "+", ESC "[57413u", {'+'}},
    {"KeypadEnter", "\r", ESC "[57414u", {13}},
    {"KeypadUp", ESC "[A", ESC "[57419u", {0, 72}},
    {"KeypadEnd", ESC "[F", ESC "[57424u", {0, 79}},
    // Told apart by the protocol, merged by the legacy bytes: each its own PC code.
    {"CtrlEnter", "", ESC "[13;5u", {10}},
    {"CtrlTab", "", ESC "[9;5u", {0, 148}},
    {"CtrlBackspace", "", ESC "[127;5u", {127}},
    {"AltEsc", "", ESC "[27;3u", {0, 1}},  // the legacy ESC ESC is Esc twice
};

void PrintTo(const ProtocolKey& key, std::ostream* out) { *out << key.name; }

class KeyboardProtocol : public testing::TestWithParam<ProtocolKey> {};

TEST_P(KeyboardProtocol, EveryKeyKeepsItsPcCodeAndNeedsNoTimeout) {
    const ProtocolKey& key = GetParam();
    Outcome whole = feed_pieces({"a" + key.protocol + "b"}, InputEncoding::utf8);
    Codes expected = {'a'};
    expected.insert(expected.end(), key.expected.begin(), key.expected.end());
    expected.push_back('b');
    EXPECT_EQ(whole.codes, expected);
    Outcome alone = feed_pieces({key.protocol}, InputEncoding::utf8);
    EXPECT_EQ(alone.codes, key.expected) << "at once, with nothing after it";
    EXPECT_FALSE(alone.left_pending) << "nothing waits for a timeout";
    std::vector<std::string> bytes;
    for (char byte : key.protocol) bytes.emplace_back(1, byte);
    EXPECT_EQ(feed_pieces(bytes, InputEncoding::utf8).codes, key.expected) << "byte by byte";
    if (!key.legacy.empty()) {
        KeyDecoder decoder(InputEncoding::utf8);
        std::vector<KeyEvent> events;
        decoder.feed(key.legacy, 0, events);
        decoder.advance(KeyDecoder::ESCAPE_TIMEOUT_MS, events);
        EXPECT_EQ(codes_of(events), key.expected) << "the legacy form gives the same codes";
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyboardProtocol, testing::ValuesIn(PROTOCOL_KEYS),
                         [](const testing::TestParamInfo<ProtocolKey>& test) { return std::string(test.param.name); });

// The protocol's reply to CSI ? u is kept for the terminal edge, whole in
// every chunking, and is no key; an Esc typed just before it is the Esc key.
TEST(KeyboardProtocol, TheRepliedFlagsAreKeptAndAreNoKey) {
    const std::string bytes = "a" ESC "[?1u" ESC "[B" ESC "[?0u" ESC ESC "[?25u" ESC "[?u" ESC
                              "[?1;2u"
                              "b";
    for (std::size_t chunk = 1; chunk <= bytes.size(); ++chunk) {
        KeyDecoder decoder(InputEncoding::utf8);
        std::vector<KeyEvent> events;
        for (std::size_t start = 0; start < bytes.size(); start += chunk)
            decoder.feed(std::string_view(bytes).substr(start, chunk), 0, events);
        std::vector<int> flags;
        decoder.take_keyboard_flags_reports(flags);
        EXPECT_EQ(codes_of(events), (Codes{'a', 0, 80, 27, 'b'})) << "chunks of " << chunk;
        EXPECT_EQ(flags, (std::vector<int>{1, 0, 25})) << "chunks of " << chunk;
    }
}

// ---------------------------------------------------------------------------
// Time. Each step feeds bytes at its time, or with no bytes lets time pass.

struct Step {
    std::int64_t at_ms;
    std::optional<std::string> bytes;  // nullopt: advance
    bool waited = false;               // read late from where they waited (feed_following)
};

// Where a case asks the terminal questions: their answers are due until then.
constexpr std::int64_t NO_ANSWERS_DUE = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t ANSWERS_DUE = 1000;

struct TimedCase {
    const char* name;
    std::vector<Step> steps;
    Codes expected;
    std::int64_t answers_due_until = NO_ANSWERS_DUE;
    long line_rate = 0;  // bits per second of the line the bytes come over; 0: not told
    // Where the terminal is known to send its answers whole, they are due until then.
    std::int64_t whole_answers_due_until = NO_ANSWERS_DUE;
};

void PrintTo(const TimedCase& test, std::ostream* out) { *out << test.name; }

Step bytes_at(std::int64_t at_ms, std::string bytes) { return {at_ms, std::move(bytes)}; }
Step waited_bytes_at(std::int64_t at_ms, std::string bytes) { return {at_ms, std::move(bytes), true}; }
Step advance_to(std::int64_t at_ms) { return {at_ms, std::nullopt}; }

const std::vector<TimedCase> TIMED = {
    {"LoneEscapeSettlesAtTimeout", {bytes_at(0, ESC), advance_to(25)}, {27}},
    {"LoneEscapeWaitsBeforeTimeout", {bytes_at(0, ESC), advance_to(24)}, {}},
    {"EscapeThenBracketATenLater", {bytes_at(0, ESC), bytes_at(10, "[A")}, {0, 72}},
    {"TimeoutCountsFromTheLastByte", {bytes_at(0, ESC), bytes_at(20, "["), advance_to(40), bytes_at(40, "A")}, {0, 72}},
    {"WaitingBeforeTheTimeoutKeepsTheSequence", {bytes_at(0, ESC), advance_to(24), bytes_at(24, "[B")}, {0, 80}},
    {"ByteAfterTheTimeoutWithoutAdvanceSettlesFirst", {bytes_at(0, ESC), bytes_at(30, "[B")}, {27, '[', 'B'}},
    {"EscapeThenLetterInTimeIsAlt", {bytes_at(0, ESC), bytes_at(24, "a")}, {0, 30}},
    {"EscapeThenLetterLateIsTwoKeys", {bytes_at(0, ESC), bytes_at(25, "a")}, {27, 'a'}},
    {"EscapeBracketAloneIsAltBracket", {bytes_at(0, ESC "["), advance_to(25)}, {0, 26}},
    {"EscapeOAloneIsAltO", {bytes_at(0, ESC "O"), advance_to(25)}, {0, 24}},
    {"EscapeCloseBracketAloneIsAltCloseBracket", {bytes_at(0, ESC "]"), advance_to(25)}, {0, 27}},
    {"EscapePAloneIsAltP", {bytes_at(0, ESC "P"), advance_to(25)}, {0, 25}},
    {"EscapeXAloneIsAltX", {bytes_at(0, ESC "X"), advance_to(25)}, {0, 45}},
    {"EscapeUnderscoreAloneIsAltMinus", {bytes_at(0, ESC "_"), advance_to(25)}, {0, 130}},
    {"EscapeCaretAloneIsAltSix", {bytes_at(0, ESC "^"), advance_to(25)}, {0, 125}},
    {"DoubleEscapeIsTwoEscapes", {bytes_at(0, ESC ESC), advance_to(25)}, {27, 27}},
    {"DoubleEscapeBracketIsEscapeAndAltBracket", {bytes_at(0, ESC ESC "["), advance_to(25)}, {27, 0, 26}},
    {"IncompleteCsiSwallowed", {bytes_at(0, ESC "[1;"), advance_to(25), bytes_at(30, "A")}, {'A'}},
    {"IncompleteLinuxKeySwallowed", {bytes_at(0, ESC "[["), advance_to(25), bytes_at(30, "A")}, {'A'}},
    {"IncompleteSingleShiftSwallowed", {bytes_at(0, ESC "O5"), advance_to(25), bytes_at(30, "A")}, {'A'}},
    {"IncompleteMouseSwallowed", {bytes_at(0, ESC "[M "), advance_to(25), bytes_at(30, "x")}, {'x'}},
    {"IncompleteOscSwallowed", {bytes_at(0, ESC "]0;ti"), advance_to(25), bytes_at(30, "tle")}, {'t', 'l', 'e'}},
    {"OscEndingInEscapeSwallowed", {bytes_at(0, ESC "]0;x" ESC), advance_to(25), bytes_at(30, "b")}, {'b'}},
    {"CrThenLfInTimeIsOneEnter", {bytes_at(0, "\r"), bytes_at(10, "\n")}, {13}},
    {"CrThenLfLateIsTwoEnters", {bytes_at(0, "\r"), bytes_at(25, "\n")}, {13, 13}},
    {"CrThenNulLateIsEnterAndNul", {bytes_at(0, "\r"), bytes_at(25, "\0"s)}, {13, 0, 3}},
    {"Utf8CharacterWaitsWithoutDeadline", {bytes_at(0, "\xc3"), advance_to(1000), bytes_at(2000, "\xa9")}, {130}},
    // Bytes that waited unread follow what is pending, however late they are read.
    {"WaitedBytesFollowALoneEscape", {bytes_at(0, ESC), waited_bytes_at(100, "[6~")}, {0, 81}},
    {"WaitedBytesFollowASequence", {bytes_at(0, ESC "[1;"), waited_bytes_at(100, "5A")}, {0, 141}},
    {"WaitedBytesAfterTheSettleAreKeys", {bytes_at(0, ESC), advance_to(25), waited_bytes_at(100, "a")}, {27, 'a'}},
    // While answers are due, what can be an answer waits for them longer and never becomes keys.
    {"SplitCursorReportWhileAnswersAreDue",
     {bytes_at(0, ESC "[2;3"), advance_to(30), bytes_at(30, "R")},
     {},
     ANSWERS_DUE},
    {"SplitModeReportWhileAnswersAreDue",
     {bytes_at(0, ESC "[?1049;1$"), advance_to(300), bytes_at(300, "y")},
     {},
     ANSWERS_DUE},
    {"SplitControlStringWhileAnswersAreDue",
     {bytes_at(0, ESC "]11;rgb:0"), advance_to(400), bytes_at(400, "/0/0" ESC), advance_to(800), bytes_at(800, "\\")},
     {},
     ANSWERS_DUE},
    {"EscapeWaitsForTheRestOfAnAnswer", {bytes_at(0, ESC), advance_to(499), bytes_at(499, "[2;5R")}, {}, ANSWERS_DUE},
    {"EscapeAloneIsEscapeAfterTheAnswerTimeout",
     {bytes_at(0, ESC), advance_to(499), advance_to(500)},
     {27},
     ANSWERS_DUE},
    // Where the terminal is known to send its answers whole, a lone ESC is
    // the Esc key after the usual wait; where the rest of an answer follows
    // it, that rest is the answer, never keys.
    {"LoneEscapeWhileWholeAnswersAreDueIsEscapeAfterTheUsualWait",
     {bytes_at(0, ESC), advance_to(24), advance_to(25)},
     {27},
     NO_ANSWERS_DUE,
     0,
     ANSWERS_DUE},
    {"AnAnswerWholeAfterAnEscapeIsNoKey",
     {bytes_at(0, ESC), bytes_at(10, ESC "[2;5R")},
     {27},
     NO_ANSWERS_DUE,
     0,
     ANSWERS_DUE},
    {"TheRestOfAnAnswerSplitAfterItsEscapeIsNoKey",
     {bytes_at(0, ESC), advance_to(25), bytes_at(200, "[2"), advance_to(650), bytes_at(650, ";5R")},
     {27},
     NO_ANSWERS_DUE,
     0,
     ANSWERS_DUE},
    {"TheRestOfAModeReportSplitAfterItsEscapeIsNoKey",
     {bytes_at(0, ESC), advance_to(25), bytes_at(40, "[?1049;1$y")},
     {27},
     NO_ANSWERS_DUE,
     0,
     ANSWERS_DUE},
    {"BracketAfterTheEscapeThatIsNoAnswerIsText",
     {bytes_at(0, ESC), advance_to(25), bytes_at(40, "[2a")},
     {27, '[', '2', 'a'},
     NO_ANSWERS_DUE,
     0,
     ANSWERS_DUE},
    {"BracketAloneAfterTheEscapeIsTextAfterTheAnswerTimeout",
     {bytes_at(0, ESC), advance_to(25), bytes_at(40, "["), advance_to(539), advance_to(540)},
     {27, '['},
     NO_ANSWERS_DUE,
     0,
     ANSWERS_DUE},
    {"BracketAfterTheEscapeThenEnterIsBothKeys",
     {bytes_at(0, ESC), advance_to(25), bytes_at(40, "[1\r")},
     {27, '[', '1', 13},
     NO_ANSWERS_DUE,
     0,
     ANSWERS_DUE},
    {"ModifiedF3FormAfterTheEscapeIsText",
     {bytes_at(0, ESC), advance_to(25), bytes_at(40, "[1;5R")},
     {27, '[', '1', ';', '5', 'R'},
     NO_ANSWERS_DUE,
     0,
     ANSWERS_DUE},
    {"BracketAfterAnEscapeWithNoAnswersDueIsText",
     {bytes_at(0, ESC), advance_to(25), bytes_at(40, "[2;5R")},
     {27, '[', '2', ';', '5', 'R'}},
    {"At300BitsALoneEscapeWhileWholeAnswersAreDueWaitsThreeByteTimes",
     {bytes_at(0, ESC), advance_to(100), bytes_at(300, "[2;5R")},
     {27},
     NO_ANSWERS_DUE,
     300,
     ANSWERS_DUE},
    {"IncompleteReportSwallowedAfterTheAnswerTimeout", {bytes_at(0, ESC "[2;"), advance_to(500)}, {}, ANSWERS_DUE},
    {"KeyOnlySequenceKeepsTheShortTimeout", {bytes_at(0, ESC "O"), advance_to(25)}, {0, 24}, ANSWERS_DUE},
    {"KeyOnlyParametersKeepTheShortTimeout",
     {bytes_at(0, ESC "[<0;1"), advance_to(25), bytes_at(30, "M")},
     {'M'},
     ANSWERS_DUE},
    {"ShortTimeoutOnceAnswersAreNoLongerDue", {bytes_at(1000, ESC), advance_to(1025)}, {27}, ANSWERS_DUE},
    // On a slow line a key's bytes come a byte-time apart (33.3 ms at 300 bit/s): the wait is three of them.
    {"At300BitsAKeyByteByByteIsTheKey",
     {bytes_at(0, ESC), bytes_at(34, "["), bytes_at(67, "B")},
     {0, 80},
     NO_ANSWERS_DUE,
     300},
    {"At300BitsALoneEscapeWaitsThreeByteTimes", {bytes_at(0, ESC), advance_to(99)}, {}, NO_ANSWERS_DUE, 300},
    {"At300BitsALoneEscapeSettlesAfterThem", {bytes_at(0, ESC), advance_to(100)}, {27}, NO_ANSWERS_DUE, 300},
    {"At300BitsATelnetLineEndIsOneEnter", {bytes_at(0, "\r"), bytes_at(34, "\n")}, {13}, NO_ANSWERS_DUE, 300},
    {"At110BitsTheWaitIsLonger",
     {bytes_at(0, ESC), advance_to(272), bytes_at(272, "[A")},
     {0, 72},
     NO_ANSWERS_DUE,
     110},
    {"At2400BitsTheUsualWait", {bytes_at(0, ESC), advance_to(25)}, {27}, NO_ANSWERS_DUE, 2400},
    {"At300BitsAnAnswerStillWaitsItsOwnTimeout",
     {bytes_at(0, ESC), advance_to(499), bytes_at(499, "[2;5R")},
     {},
     ANSWERS_DUE,
     300},
};

class TimedSequence : public testing::TestWithParam<TimedCase> {};

TEST_P(TimedSequence, Codes) {
    const TimedCase& test = GetParam();
    KeyDecoder decoder(InputEncoding::utf8);
    decoder.expect_answers_until(test.answers_due_until);
    decoder.expect_whole_answers_until(test.whole_answers_due_until);
    if (test.line_rate > 0) decoder.set_line_rate(test.line_rate);
    std::vector<KeyEvent> events;
    for (const Step& step : test.steps) {
        if (step.bytes && step.waited) {
            decoder.feed_following(*step.bytes, step.at_ms, events);
        } else if (step.bytes) {
            decoder.feed(*step.bytes, step.at_ms, events);
        } else {
            decoder.advance(step.at_ms, events);
        }
    }
    EXPECT_EQ(codes_of(events), test.expected);
}

INSTANTIATE_TEST_SUITE_P(Timing, TimedSequence, testing::ValuesIn(TIMED),
                         [](const testing::TestParamInfo<TimedCase>& test) { return std::string(test.param.name); });

TEST(KeyDecoderDeadline, FollowsTheLastByteOfAPendingSequence) {
    KeyDecoder decoder(InputEncoding::utf8);
    std::vector<KeyEvent> events;
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    decoder.feed("a", 50, events);
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    decoder.feed(ESC, 100, events);
    EXPECT_EQ(decoder.deadline(), 125);
    decoder.feed("[1", 110, events);
    EXPECT_EQ(decoder.deadline(), 135);
    decoder.advance(134, events);
    EXPECT_EQ(decoder.deadline(), 135);
    decoder.feed("~", 134, events);
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    EXPECT_EQ(codes_of(events), (Codes{'a', 0, 71}));
}

TEST(KeyDecoderDeadline, ClearedOnceTheTimeoutSettles) {
    KeyDecoder decoder(InputEncoding::utf8);
    std::vector<KeyEvent> events;
    decoder.feed(ESC, 0, events);
    decoder.advance(25, events);
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    decoder.advance(100, events);
    EXPECT_EQ(codes_of(events), (Codes{27}));
}

// The clock's value is opaque: any 64-bit time, even one at the ends of the
// range, settles a sequence once the timeout has passed and not before.
TEST(KeyDecoderDeadline, SaturatesAtTheEndsOfTheClock) {
    constexpr std::int64_t LATEST = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t EARLIEST = std::numeric_limits<std::int64_t>::min();
    {
        KeyDecoder decoder(InputEncoding::utf8);
        std::vector<KeyEvent> events;
        decoder.feed(ESC, LATEST - 1, events);
        EXPECT_EQ(decoder.deadline(), LATEST);
        decoder.advance(LATEST - 1, events);
        EXPECT_EQ(codes_of(events), Codes{});
        decoder.advance(LATEST, events);
        EXPECT_EQ(codes_of(events), Codes{27});
    }
    {
        KeyDecoder decoder(InputEncoding::utf8);
        std::vector<KeyEvent> events;
        decoder.feed(ESC, EARLIEST, events);
        EXPECT_EQ(decoder.deadline(), EARLIEST + KeyDecoder::ESCAPE_TIMEOUT_MS);
        decoder.feed("\r", LATEST, events);  // long after the Esc: two keys, not Alt-Enter
        EXPECT_EQ(codes_of(events), (Codes{27, 13}));
    }
    {
        KeyDecoder decoder(InputEncoding::utf8);
        std::vector<KeyEvent> events;
        decoder.feed("\r", EARLIEST, events);
        decoder.feed("\n", LATEST, events);  // long after the CR: an Enter of its own
        EXPECT_EQ(codes_of(events), (Codes{13, 13}));
    }
}

TEST(KeyDecoderDeadline, NoneForWhatNeedsNoTimeout) {
    // A CR waiting for a possible LF and half a UTF-8 character give no key
    // when time passes, so they set no deadline.
    for (const std::string& bytes : {"\r"s, "\xc3"s, "\xe2\x96"s, ESC "[A"s}) {
        SCOPED_TRACE(printable(bytes));
        KeyDecoder decoder(InputEncoding::utf8);
        std::vector<KeyEvent> events;
        decoder.feed(bytes, 0, events);
        EXPECT_EQ(decoder.deadline(), std::nullopt);
    }
}

}  // namespace
