#include "console/output/sgr.hpp"

#include "console/output/controls.hpp"
#include "console/output/presenter_parts.hpp"

namespace console {

const std::array<std::uint32_t, 16> VGA_PALETTE = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

const ColourGroups& colour_groups() {
    static const ColourGroups groups = [] {
        ColourGroups made;
        auto vga = [](const char* prefix, int colour) {
            std::uint32_t rgb = VGA_PALETTE[static_cast<std::size_t>(colour)];
            std::string group = prefix;
            for (std::uint32_t part : {rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF}) {
                if (group.back() != ';') group += ';';
                group += std::to_string(part);
            }
            return group;
        };
        for (int colour = 0; colour < 16; ++colour) {
            const auto at = static_cast<std::size_t>(colour);
            const int ansi = PC_TO_ANSI[static_cast<std::size_t>(colour & 7)];
            made.eight_foreground[at] = std::to_string(30 + ansi);
            made.sixteen_foreground[at] = std::to_string((colour >= 8 ? 90 : 30) + ansi);
            made.true_foreground[at] = vga("38;2;", colour);
            if (colour < 8) {
                made.background[at] = std::to_string(40 + ansi);
                made.true_background[at] = vga("48;2;", colour);
            }
        }
        return made;
    }();
    return groups;
}

int sgr_cost(const Groups& groups) {
    int cost = 0, in_sequence = 0;
    for (int at = 0; at < groups.size; ++at) {
        const Group& group = groups.items[static_cast<std::size_t>(at)];
        if (in_sequence > 0 && in_sequence + group.parameters > SGR_PARAMETER_LIMIT) {
            cost += control::bytes_cost();  // the final byte
            in_sequence = 0;
        }
        cost += (in_sequence == 0 ? control::CSI_COST : control::bytes_cost()) + control::cost(group.text);
        in_sequence += group.parameters;
    }
    return cost + (in_sequence > 0 ? control::bytes_cost() : 0);
}
void sgr_sequences(const Groups& groups, Output& out) {
    int in_sequence = 0;
    for (int at = 0; at < groups.size; ++at) {
        const Group& group = groups.items[static_cast<std::size_t>(at)];
        if (in_sequence > 0 && in_sequence + group.parameters > SGR_PARAMETER_LIMIT) {
            out.push(control::RENDITION);
            in_sequence = 0;
        }
        if (in_sequence == 0)
            out.append(control::CSI);
        else
            out.push(control::SEPARATOR);
        out.append(group.text);
        in_sequence += group.parameters;
    }
    if (in_sequence > 0) out.push(control::RENDITION);
}
void sgr_reset(Output& out) { out.append(control::RESET_RENDITION); }

void Presenter::attribute_change(Attribute attribute, bool known, Attribute current, Groups& groups) const {
    const int foreground = foreground_of(attribute);
    const int background = background_of(attribute);
    const bool blink = blinks(attribute);
    const bool eight = profile_.colors == TerminalProfile::Colors::eight;
    const ColourGroups& colours = colour_groups();

    auto foreground_group = [&]() -> Group {
        const auto at = static_cast<std::size_t>(foreground);
        switch (profile_.colors) {
        case TerminalProfile::Colors::eight: return {colours.eight_foreground[at]};
        case TerminalProfile::Colors::sixteen: return {colours.sixteen_foreground[at]};
        case TerminalProfile::Colors::truecolor: return {colours.true_foreground[at], 5};
        }
        return {};
    };
    auto background_group = [&]() -> Group {
        const auto at = static_cast<std::size_t>(background);
        if (profile_.colors == TerminalProfile::Colors::truecolor) return {colours.true_background[at], 5};
        return {colours.background[at]};
    };
    // From a reset: everything that differs from the terminal's defaults.
    auto from_reset = [&](Groups& reset) {
        reset.add(RESET_GROUP);
        if (eight && foreground >= 8) reset.add(BOLD_GROUP);
        reset.add(foreground_group());
        reset.add(background_group());
        if (blink) reset.add(BLINK_GROUP);
    };

    groups.size = 0;
    if (known) {
        // From what is in effect: only what differs, where the terminal can
        // turn bold and blink off, unless that is longer than from a reset.
        const int old_foreground = foreground_of(current);
        const bool old_blink = blinks(current);
        const bool bold_changes = eight && (foreground >= 8) != (old_foreground >= 8);
        const bool possible = (!bold_changes || foreground >= 8 || profile_.normal_intensity) &&
                              (blink == old_blink || blink || profile_.normal_intensity);
        if (possible) {
            if (bold_changes) groups.add(foreground >= 8 ? BOLD_GROUP : NORMAL_INTENSITY_GROUP);
            bool colour_changed = eight ? (foreground & 7) != (old_foreground & 7) : foreground != old_foreground;
            if (colour_changed) groups.add(foreground_group());
            if (background != background_of(current)) groups.add(background_group());
            if (blink != old_blink) groups.add(blink ? BLINK_GROUP : STEADY_GROUP);
            Groups reset;
            from_reset(reset);
            if (sgr_cost(groups) > sgr_cost(reset)) groups = reset;
            return;
        }
    }
    from_reset(groups);
}

int Presenter::attribute_cost(Attribute attribute, bool known, Attribute current) const {
    if (known && attribute == current) return 0;
    // The ways of a frame price the same few changes of colour again and
    // again: each price is worked out once and kept, one more than the price
    // (0: not yet known), by the colours in effect (or unknown) and the new ones.
    std::uint8_t& kept =
        (*attribute_costs_)[(known ? std::size_t{current} : std::size_t{256}) * 256 + std::size_t{attribute}];
    if (kept == 0) {
        Groups groups;
        attribute_change(attribute, known, current, groups);
        kept = static_cast<std::uint8_t>(sgr_cost(groups) + 1);
    }
    return kept - 1;
}

void Presenter::change_attribute(Attribute attribute, Output& out) {
    if (out.builds()) {
        Groups groups;
        attribute_change(attribute, shown_.attribute_known, shown_.attribute, groups);
        const std::size_t before = out.count();
        sgr_sequences(groups, out);
        colour_bytes_ += out.count() - before;
    } else {
        // Only counted: the price kept, the length of what would be written.
        const auto cost = static_cast<std::size_t>(attribute_cost(attribute, shown_.attribute_known, shown_.attribute));
        out.add(cost);
        colour_bytes_ += cost;
    }
    shown_.attribute = attribute;
    shown_.attribute_known = true;
}

}  // namespace console
