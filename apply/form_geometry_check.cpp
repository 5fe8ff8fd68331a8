// Run by the build on the compiled form screen: refuses a screen on which the
// program's fields, labels or date would not stand where FORM_FIELDS and the
// date's place say, or whose colours break the form's scheme. Prints one line
// per fault, naming the screen file, row and column, and exits with 1.
//
//   form_geometry_check SCREEN_FILE     (the file name is only for the messages)
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "apply/form.hpp"
#include "form_assets.hpp"

namespace {

using console::Cell;

// Each colour here is compared with what foreground_of takes from a cell's attribute; the
// background and the blink bit are checked apart from it, in check_every_cell.
constexpr int FRAME_COLOR = 8;
constexpr int LABEL_COLOR = 7;
constexpr int HIGHLIGHT_COLOR = 15;
constexpr int GROUP_NAME_COLOR = 2;
constexpr int GROUP_INITIALS_COLOR = 10;
// Both ends of the range count. Codes 179-218 are the single and double box-drawing characters of
// code page 437, so a character of this range anywhere on the screen is held to FRAME_COLOR and
// also ends the blank stretch after a label.
constexpr std::uint8_t FIRST_LINE_DRAWING_CODE = 179;
constexpr std::uint8_t LAST_LINE_DRAWING_CODE = 218;

constexpr std::string_view GROUP_NAME = "Quiet Ember Visions";
constexpr int GROUP_NAME_FIRST_COLUMN = 2;
constexpr int GROUP_NAME_LAST_COLUMN = 38;
constexpr std::string_view TITLE = "Crew Application Form";
constexpr int TITLE_FIRST_COLUMN = 42;
constexpr int TITLE_LAST_COLUMN = 68;

// A text expected on the screen: `column` and `row` give its first character, counted from 1.
struct Label {
    int column;
    int row;
    std::string_view text;
};

// The labels besides those of fields 1-9, which FORM_FIELDS names.
constexpr Label OTHER_LABELS[] = {
    {45, 4, "Group(s) Affiliations:"},
    {45, 5, "1."},
    {45, 6, "2."},
    {45, 7, "3."},
    {45, 9, "Programming Languages:"},
    {45, 10, "1."},
    {45, 11, "2."},
    {45, 12, "3."},
    {2, 14, "Boards on: (Name/#/NUP/SysOp)"},
    {2, 15, "1."},
    {2, 16, "2."},
    {2, 17, "3."},
    {2, 18, "4."},
    {2, 19, "5."},
    {2, 21, "Notes to Cinder:"},
    {2, 22, "."},
    {2, 23, "."},
    {2, 24, "."},
};
// The labels of fields 1-9 start in this column; their rows and texts come from FORM_FIELDS, so
// moving a field's row there moves the row its label is looked for.
constexpr int PERSONAL_LABEL_COLUMN = 2;
constexpr std::size_t PERSONAL_FIELDS = 9;

// Lines of the frame and the dividers: every cell from first to last holds a
// line-drawing character.
struct Line {
    // All four bounds are inclusive. A horizontal line has equal rows, a vertical one equal
    // columns, and {39, 39, 2, 2} is a single cell.
    int first_column;
    int last_column;
    int first_row;
    int last_row;
};
constexpr Line FRAME_LINES[] = {
    {1, 80, 1, 1},   {1, 1, 1, 25},   {80, 80, 1, 25}, {1, 1, 25, 25}, {80, 80, 25, 25},  // the frame
    {39, 39, 2, 2},  {1, 80, 3, 3},   {44, 44, 3, 13}, {44, 80, 8, 8},                    // title, column 44
    {1, 80, 13, 13}, {1, 80, 20, 20},                                                     // full-width dividers
};

// Compares the compiled screen with the tables and counts what differs. A fault never stops the
// run: the checks go on, so one build shows the faults of all areas together.
class Checker {
public:
    explicit Checker(std::string file) : file_(std::move(file)) {}

    // Cells are stored row after row from index 0, while columns and rows count from 1. With 80
    // columns, column 70 of row 2 is index 80 + 70 - 1 = 149. Nothing is bounds-checked here:
    // callers keep the column within 1 to SCREEN_COLUMNS and the row within 1 to SCREEN_ROWS.
    const Cell& at(int column, int row) const {
        return form_assets::application_form_screen
            .cells[static_cast<std::size_t>((row - 1) * console::SCREEN_COLUMNS + column - 1)];
    }
    static bool line_drawing(const Cell& cell) {
        return cell.character >= FIRST_LINE_DRAWING_CODE && cell.character <= LAST_LINE_DRAWING_CODE;
    }
    // Every check reports through here, since the count kept beside the message is what decides
    // the exit status.
    void fault(int column, int row, const std::string& what) {
        std::fprintf(stderr, "%s: row %d, column %d: %s\n", file_.c_str(), row, column, what.c_str());
        ++faults_;
    }
    void expect_color(int column, int row, int color, std::string_view what) {
        int found = console::foreground_of(at(column, row).attribute);
        if (found != color)
            fault(column, row,
                  std::string(what) + " must be colour " + std::to_string(color) + ", not " + std::to_string(found));
    }
    // Cells first..last of `row` hold blanks: the place a field or the date is written to.
    void expect_blank(int first, int last, int row, std::string_view what) {
        // Stops at the first cell that is not blank, so a word standing in a field gives one
        // message instead of one per letter. A range whose `last` is below `first` passes, as when
        // a label runs right up to a divider.
        for (int column = first; column <= last; ++column)
            if (at(column, row).character != ' ') {
                fault(column, row, std::string(what) + " needs a blank here");
                return;
            }
    }
    void expect_line_drawing(int column, int row, std::string_view what) {
        if (!line_drawing(at(column, row)))
            fault(column, row, std::string(what) + " needs a frame or divider character here");
    }

    // Works in two passes. The first looks at the whole screen and checks the colour of any
    // line-drawing character, wherever it stands; the second therefore only has to ask that the
    // cells of FRAME_LINES hold such characters. A cell shared by several lines, such as a corner,
    // is reported once for each of them.
    void check_every_cell() {
        for (int row = 1; row <= console::SCREEN_ROWS; ++row)
            for (int column = 1; column <= console::SCREEN_COLUMNS; ++column) {
                const Cell& cell = at(column, row);
                if (console::background_of(cell.attribute) != 0 || console::blinks(cell.attribute))
                    fault(column, row, "every cell is on a black background, without blink");
                if (line_drawing(cell)) expect_color(column, row, FRAME_COLOR, "the frame and the dividers");
            }
        for (const Line& line : FRAME_LINES)
            for (int row = line.first_row; row <= line.last_row; ++row)
                for (int column = line.first_column; column <= line.last_column; ++column)
                    expect_line_drawing(column, row, "the frame or a divider");
    }

    // The label's text at its place, white at its initial letter, its digits and its
    // closing colon, light grey or white elsewhere; blanks after it up to the
    // next divider or the frame.
    void check_label(const Label& label) {
        // The first wrong character ends the check of this label: a label shifted by one cell
        // would otherwise give a message for nearly each letter.
        for (std::size_t index = 0; index < label.text.size(); ++index) {
            int column = label.column + static_cast<int>(index);
            char expected = label.text[index];
            // The cast makes both sides unsigned codes; a plain char may be signed.
            if (at(column, label.row).character != static_cast<std::uint8_t>(expected)) {
                fault(column, label.row, "the label \"" + std::string(label.text) + "\" must stand here");
                return;
            }
            // Only a colon at the very end must be white. In "Boards on: (Name/#/NUP/SysOp)" the
            // colon is inside the text, so it may be light grey or white, while the one ending
            // "Programming Languages:" must be white.
            bool closing_colon = expected == ':' && index + 1 == label.text.size();
            bool letter = (expected >= 'A' && expected <= 'Z') || (expected >= 'a' && expected <= 'z');
            bool highlighted = (index == 0 && letter) || (expected >= '0' && expected <= '9') || closing_colon;
            if (highlighted)
                expect_color(column, label.row, HIGHLIGHT_COLOR, "a label's initial, number or closing colon");
            else if (expected != ' ' && console::foreground_of(at(column, label.row).attribute) != HIGHLIGHT_COLOR)
                expect_color(column, label.row, LABEL_COLOR, "label text");
        }
        // First column after the label. For "Handle/Alias:", 13 characters from column 2, it is
        // 15; the search below stops at the divider in column 44, so columns 15-43 must be blank.
        // Without a divider the search ends one past the last column, and testing that bound first
        // keeps at() inside the row.
        int column = label.column + static_cast<int>(label.text.size());
        int end = column;
        while (end <= console::SCREEN_COLUMNS && !line_drawing(at(end, label.row))) ++end;
        expect_blank(column, end - 1, label.row, "the rest of a label's row");
    }

    void check_fields() {
        for (const apply::FormField& field : apply::FORM_FIELDS) {
            // The cells of the field must be blank and the next one must be a line, so blank_cells
            // has to be exact: too large fails the first check, too small the second. Field 1
            // covers 18 + 26 - 1 = 43 and needs a divider in 44.
            int last = field.column + field.blank_cells - 1;
            std::string what = "field " + std::to_string(field.index);
            expect_blank(field.column, last, field.row, what);
            expect_line_drawing(last + 1, field.row, what + " ends at a divider or the frame, which");
        }
        // Only the first nine entries carry the literal label in `answers`; the later ones
        // describe a line of a group, so their labels are listed in OTHER_LABELS.
        for (std::size_t index = 0; index < PERSONAL_FIELDS; ++index)
            check_label({PERSONAL_LABEL_COLUMN, apply::FORM_FIELDS[index].row, apply::FORM_FIELDS[index].answers});
        for (const Label& label : OTHER_LABELS) check_label(label);
    }

    void check_title_row() {
        expect_blank(apply::DATE_BLANK_FIRST_COLUMN, apply::DATE_BLANK_LAST_COLUMN, apply::DATE_ROW, "the date");
        int row = apply::DATE_ROW;
        // Columns count from 1, so 0 is free to mean that the text was not found. The colours are
        // checked only after a match, as they are placed relative to the column found.
        int name_column = find(GROUP_NAME, GROUP_NAME_FIRST_COLUMN, GROUP_NAME_LAST_COLUMN, row);
        if (name_column == 0) {
            fault(GROUP_NAME_FIRST_COLUMN, row, "the group's name must stand in columns 2-38");
        } else {
            for (std::size_t index = 0; index < GROUP_NAME.size(); ++index) {
                char character = GROUP_NAME[index];
                if (character == ' ') continue;
                // A letter is an initial at the start or after a space: here indexes 0, 6 and 12.
                bool initial = index == 0 || GROUP_NAME[index - 1] == ' ';
                expect_color(name_column + static_cast<int>(index), row,
                             initial ? GROUP_INITIALS_COLOR : GROUP_NAME_COLOR,
                             initial ? "an initial of the group's name" : "the group's name");
            }
        }
        if (find(TITLE, TITLE_FIRST_COLUMN, TITLE_LAST_COLUMN, row) == 0)
            fault(TITLE_FIRST_COLUMN, row, "the form's title must stand in columns 42-68");
    }

    int faults() const { return faults_; }

private:
    // The column where `text` starts inside columns first..last of `row`, or 0.
    int find(std::string_view text, int first, int last, int row) const {
        // Tries each start from the left at which the text still ends by `last`. The group's name
        // has 19 characters, so within columns 2-38 it may start in 2 to 20.
        for (int column = first; column + static_cast<int>(text.size()) - 1 <= last; ++column) {
            bool match = true;
            for (std::size_t index = 0; index < text.size() && match; ++index)
                match = at(column + static_cast<int>(index), row).character == static_cast<std::uint8_t>(text[index]);
            if (match) return column;
        }
        return 0;
    }

    std::string file_;
    int faults_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // The argument only names the file in messages; the screen checked is the one compiled into
    // this program.
    Checker checker(argc > 1 ? argv[1] : "application_form_screen");
    checker.check_every_cell();
    checker.check_title_row();
    checker.check_fields();
    return checker.faults() == 0 ? 0 : 1;
}
