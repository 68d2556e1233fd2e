// Pen changes: SGRs split and joined, each change worked out once and kept.
#include "console/pen_changes.h"

#include <algorithm>
#include <cctype>

namespace qlkp::console {

namespace {

// SGR parameters of a capability ("ESC [ params m"), and its other bytes.
void split_attribute_settings(const std::string& capability, std::vector<std::string_view>& settings,
                              std::string& others)
{
    // The settings are views into capability, so that string must outlive them. "\033(B\033[1m"
    // gives the setting "1" and leaves "\033(B" in others; "\033[m" gives one empty setting.
    const std::string_view text(capability);
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "\033[") == 0) {
            std::size_t end = i + 2;
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';'))
                ++end;
            if (end < text.size() && text[end] == 'm') {
                settings.push_back(text.substr(i + 2, end - i - 2));
                i = end + 1;
                continue;
            }
        }
        // A sequence that is not digits and semicolons closed by 'm', such as "\033[?25l", arrives
        // here at its ESC and is copied byte by byte.
        others += text[i++];
    }
}

// A pen's or look's colour as five bits: -2 to 15.
std::uint32_t colour_key(short colour) { return static_cast<std::uint32_t>(colour + 2) & 0x1f; }

// Twelve bits: foreground in 0 to 4, background in 5 to 9, bold in 10, reverse in 11. Bold 7 on 0
// gives 9 + (2 << 5) + (1 << 10) = 1097.
std::uint32_t style_key(const CellStyle& style)
{
    return colour_key(style.foreground) | colour_key(style.background) << 5 |
           static_cast<std::uint32_t>(style.bold) << 10 | static_cast<std::uint32_t>(style.reverse) << 11;
}

}  // namespace

std::string combined_settings(const std::vector<const std::string*>& capabilities)
{
    // A lone capability goes out exactly as the terminal gives it, with no splitting and joining.
    if (capabilities.size() == 1) return *capabilities.front();
    std::vector<std::string_view> settings;
    std::string bytes;
    for (const std::string* capability : capabilities) split_attribute_settings(*capability, settings, bytes);
    if (settings.empty()) return bytes;
    bytes += "\033[";
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (i > 0) bytes += ';';
        // An empty parameter stands for 0, so "\033[m" joined with "\033[1m" becomes "\033[0;1m".
        // The order of the capabilities is kept, since a 0 after other settings would undo them.
        bytes += settings[i].empty() ? std::string_view("0") : settings[i];
    }
    bytes += 'm';
    return bytes;
}

bool reset_gives_own_colours(const std::string& reset)
{
    std::vector<std::string_view> settings;
    std::string others;
    split_attribute_settings(reset, settings, others);
    return std::any_of(settings.begin(), settings.end(), [](std::string_view s) { return s.empty() || s == "0"; });
}

PenChanges::PenChanges(const TerminalStrings& strings)
    : strings_(strings), reset_gives_own_colours_(reset_gives_own_colours(strings.reset_attributes))
{
}

std::string PenChanges::reset_to_own_colours() const
{
    // The default colours come after the reset and only where the reset leaves the colours alone,
    // so no bytes are spent on setting them twice.
    std::string bytes = strings_.reset_attributes;
    if (!reset_gives_own_colours_) bytes += strings_.default_colours;
    return bytes;
}

PenChanges::Pen PenChanges::after_reset() const
{
    // An unknown colour matches no colour a cell wants, so after such a reset change_from sets
    // each colour that counts.
    Pen pen{};
    if (!reset_gives_own_colours_) pen.foreground = pen.background = UNKNOWN_COLOUR;
    return pen;
}

// Builds one candidate, with or without a leading reset: each step adds a capability to parts and
// updates after to the pen it would leave. False means the look cannot be reached this way, either
// for want of a string or because an attribute must be turned off without a reset; after may then
// be half changed and must not be used. True with empty bytes means there is nothing to send.
bool PenChanges::change_from(const Pen& from, const CellStyle& wanted, bool blank, bool reset, std::string& bytes,
                             Pen& after) const
{
    // A blank shows only its shade: the background, or under reverse video
    // the foreground and its brightness.
    const bool foreground_counts = !blank || wanted.reverse;
    const bool background_counts = !blank || !wanted.reverse;
    const bool bold_counts = !blank || wanted.reverse;
    std::vector<const std::string*> parts;
    after = from;
    if (reset) {
        if (strings_.reset_attributes.empty()) return false;
        parts.push_back(&strings_.reset_attributes);
        // The steps below compare with after, not from, so attributes and colours lost to the
        // reset are set again.
        after = after_reset();
    } else if ((from.bold && !wanted.bold && bold_counts) || (from.reverse && !wanted.reverse)) {
        return false;  // only a reset turns attributes off
    }
    if (wanted.bold && !after.bold && bold_counts) {
        if (strings_.bold.empty()) return false;
        parts.push_back(&strings_.bold);
        after.bold = true;
    }
    if (wanted.reverse && !after.reverse) {
        if (strings_.reverse.empty()) return false;
        parts.push_back(&strings_.reverse);
        after.reverse = true;
    }
    bool set_foreground = foreground_counts && after.foreground != wanted.foreground;
    bool set_background = background_counts && after.background != wanted.background;
    if ((set_foreground && wanted.foreground == TERMINAL_DEFAULT_COLOUR) ||
        (set_background && wanted.background == TERMINAL_DEFAULT_COLOUR)) {
        if (strings_.default_colours.empty()) return false;
        parts.push_back(&strings_.default_colours);
        // This string sets both colours, so a colour that was right may now need setting again.
        // From 7 on 4 to the default on 4, the background matched at first; now it is the default,
        // and 4 has to follow in the same change.
        after.foreground = after.background = TERMINAL_DEFAULT_COLOUR;
        set_foreground = foreground_counts && after.foreground != wanted.foreground;
        set_background = background_counts && after.background != wanted.background;
    }
    if (set_foreground) {
        const std::string& setting = colour_setting(foreground_settings_, strings_.set_foreground, wanted.foreground);
        if (setting.empty()) return false;
        // The pointer stays good until the parts are joined, because the settings live in fixed
        // arrays of the object.
        parts.push_back(&setting);
        after.foreground = wanted.foreground;
    }
    if (set_background) {
        const std::string& setting = colour_setting(background_settings_, strings_.set_background, wanted.background);
        if (setting.empty()) return false;
        parts.push_back(&setting);
        after.background = wanted.background;
    }
    bytes = parts.empty() ? std::string() : combined_settings(parts);
    return true;
}

// The setting of a colour 0 to 15, expanded when it is first wanted.
const std::string& PenChanges::colour_setting(ColourSettings& settings, const ParameterString& capability,
                                              short colour) const
{
    const auto i = static_cast<std::size_t>(colour & 15);
    // A flag marks the work as done, not the bytes being non-empty: a capability that expands to
    // nothing is not expanded again at each call.
    if (!settings.expanded[i]) {
        capability.append(settings.bytes[i], colour & 15);
        settings.expanded[i] = true;
    }
    return settings.bytes[i];
}

bool PenChanges::shows(const Pen& pen, const CellStyle& look, bool blank)
{
    // Reverse has to match even for a blank, since it decides which of the two colours is the
    // shade.
    if (pen.reverse != look.reverse) return false;
    if (blank && !look.reverse) return pen.background == look.background;
    if (blank) return pen.foreground == look.foreground && pen.bold == look.bold;
    return pen.foreground == look.foreground && pen.background == look.background && pen.bold == look.bold;
}

// The reference is to an empty static string or to an entry of changes_; an unordered_map keeps
// its elements in place as it grows, so earlier results stay valid. The pen is read before after
// is written, so both may be the same object.
const std::string& PenChanges::change(const Pen& from, const CellStyle& look, bool blank, Pen& after) const
{
    static const std::string nothing;
    if (shows(from, look, blank)) {
        after = from;
        return nothing;
    }
    // The pen takes bits 0 to 11, blankness bit 12 and the look bits 13 to 24, so different
    // requests never share an entry.
    const std::uint32_t key = style_key(from) | static_cast<std::uint32_t>(blank) << 12 | style_key(look) << 13;
    auto found = changes_.find(key);
    if (found == changes_.end()) {
        Change worked;
        worked.bytes = worked_out(from, look, blank, worked.after);
        found = changes_.emplace(key, std::move(worked)).first;
    }
    after = found->second.after;
    return found->second.bytes;
}

std::string PenChanges::worked_out(const Pen& from, const CellStyle& wanted, bool blank, Pen& after) const
{
    std::string kept;
    Pen kept_after;
    const bool can_keep = change_from(from, wanted, blank, false, kept, kept_after);
    // Nothing is shorter than no bytes, so the reset need not be tried.
    if (can_keep && kept.empty()) {
        after = kept_after;
        return kept;
    }
    std::string reset;
    Pen reset_after;
    const bool can_reset = change_from(from, wanted, blank, true, reset, reset_after);
    // From 1 on 4 to the terminal's own colours, keeping the pen may cost "\033[39;49m", 8 bytes,
    // and a reset "\033[m", 3 bytes; the reset then wins if it gives those colours.
    if (can_keep && (!can_reset || kept.size() <= reset.size())) {
        after = kept_after;
        return kept;
    }
    // When neither way works, no bytes are sent and the pen is reported unchanged, so the caller's
    // record still matches the terminal.
    after = can_reset ? reset_after : from;
    return can_reset ? reset : std::string();
}

}  // namespace qlkp::console
