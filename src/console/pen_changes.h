// Pen changes: the shortest bytes that take the terminal's pen from the
// colours and attributes it holds to those a cell wants.
// Which form each change takes, and why:
// - Foreground, background and attributes go out in one SGR ("ESC [ 1;33;44 m")
//   wherever the terminal's own strings are SGRs: one sequence costs its
//   introducer and final byte once. Other bytes in those strings (character
//   set selections) go first, as they are.
// - A change keeps what the pen holds and adds only what differs, unless
//   starting from a reset is shorter, or needed: only a reset turns bold or
//   reverse video off. On a tie the change that keeps the pen wins.
// - A blank shows only its shade, its background (under reverse video its
//   foreground and brightness): a blank's change leaves the rest as it is.
// - The terminal's own colours, where a cell wants them, come from its
//   default-colours string (op), which sets both; a reset gives them too
//   where its SGR holds a 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/colour_map.h"
#include "console/terminal_strings.h"

namespace qlkp::console {

// Stands for a colour of the pen that is not known.
inline constexpr short UNKNOWN_COLOUR = -2;

// The capabilities as one: their attribute settings in one SGR, after their
// other bytes.
std::string combined_settings(const std::vector<const std::string*>& capabilities);

// Whether resetting the attributes (sgr0) also gives the terminal's own colours.
bool reset_gives_own_colours(const std::string& reset);

class PenChanges {
public:
    // The colours and attributes the terminal writes with.
    using Pen = CellStyle;

    // The strings must outlive the changes.
    explicit PenChanges(const TerminalStrings& strings);

    // The bytes from the pen to one that shows the look (a blank: in its
    // shade), with the pen they leave in after.
    const std::string& change(const Pen& from, const CellStyle& look, bool blank, Pen& after) const;

    // Whether the pen shows the look as wanted: a blank only in its shade.
    static bool shows(const Pen& pen, const CellStyle& look, bool blank);

    // What the terminal writes with after the attributes are reset.
    Pen after_reset() const;
    // The bytes that put the pen in the terminal's own colours, nothing set.
    std::string reset_to_own_colours() const;

private:
    std::string worked_out(const Pen& from, const CellStyle& wanted, bool blank, Pen& after) const;
    bool change_from(const Pen& from, const CellStyle& wanted, bool blank, bool reset, std::string& bytes,
                     Pen& after) const;

    const TerminalStrings& strings_;
    bool reset_gives_own_colours_;
    // Changes worked out, by pen, look and blankness.
    struct Change {
        std::string bytes;
        Pen after;
    };
    mutable std::unordered_map<std::uint32_t, Change> changes_;
    struct ColourSettings {
        std::array<std::string, 16> bytes;
        std::array<bool, 16> expanded{};
    };
    mutable ColourSettings foreground_settings_, background_settings_;
    const std::string& colour_setting(ColourSettings& settings, const ParameterString& capability, short colour) const;
};

}  // namespace qlkp::console
