// Turns the cell model into the bytes a terminal needs to show it, sending only
// what differs from what the terminal already shows. Pure: no file descriptor,
// no environment; the terminal edge decides the profile and writes the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/console.hpp"

namespace console {

// How the terminal shows characters and colours.
struct TerminalProfile {
    enum class Charset { utf8, cp437 };
    // eight: SGR 30-37/40-47 with bold for the bright foregrounds (the Linux
    // console, ANSI-BBS terminals); sixteen: SGR 90-97 for bright; truecolor:
    // the exact VGA palette through 24-bit SGR.
    enum class Colors { eight, sixteen, truecolor };
    Charset charset = Charset::utf8;
    Colors colors = Colors::sixteen;
    // The terminal has scroll regions (DECSTBM), so a shifted band of rows can be
    // scrolled instead of redrawn. ANSI-BBS terminals may lack them.
    bool scroll_regions = true;
};

// The VGA text-mode palette in PC colour order, as 0xRRGGBB.
extern const std::array<std::uint32_t, 16> VGA_PALETTE;

class Presenter {
public:
    explicit Presenter(TerminalProfile profile) : profile_(profile) {}

    // Appends to `out` the bytes that bring the terminal from what it shows to
    // `screen`: changed cells, bells, and the cursor at the model's cursor.
    // Appends nothing when nothing differs. The model's bells are consumed.
    void present(Screen& screen, std::string& out);
    // Forget what the terminal shows: the next frame clears it and draws every cell.
    void invalidate() { known_ = false; }
    // SGR reset and the cursor left where the model has it: the terminal goes
    // back to its own colours for whatever runs next.
    void finish(std::string& out);

    const TerminalProfile& profile() const { return profile_; }

private:
    struct Position {
        int column = 0;  // 0: unknown
        int row = 0;
    };
    void move_to(int column, int row, std::string& out);
    void set_attribute(Attribute attribute, std::string& out);
    void put_glyph(std::uint8_t character, std::string& out) const;
    int glyph_length(std::uint8_t character) const;
    void draw_cell(int column, int row, const Cell& cell, std::string& out);
    void draw_bottom_right(const Screen& screen, std::string& out);
    void scroll_bands(const Screen& screen, std::string& out);
    void scroll_band(int top, int bottom, int shift, std::string& out);

    TerminalProfile profile_;
    bool known_ = false;            // `shown_` is what the terminal displays
    CellGrid shown_{};
    std::array<bool, SCREEN_CELLS> stale_{};  // cells whose display is unknown after a scroll
    bool attribute_known_ = false;
    Attribute current_attribute_ = 0;
    Position cursor_{};
};

}  // namespace console
