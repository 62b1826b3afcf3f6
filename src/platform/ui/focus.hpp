#pragma once

// The window's keyboard focus: the stops its owner declares, in the order Tab travels them,
// grouped into regions that F6 jumps between, and modal layers (a dialog, a menu, a
// confirmation) that remember where focus was and give it back when they close. Arrows inside
// a stop (a list, a tree, a grid) are the owner's business: a stop is one Tab stop however many
// rows it holds. UI thread only.

#include "platform/ui/events.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/theme.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::ui {

// One place keyboard focus can rest.
struct FocusStop {
    std::string id;     // the owner's name for it; its accessibility id where it has one
    std::string region; // neighbouring stops of one region; F6 goes to the next region

    friend bool operator==(FocusStop const&, FocusStop const&) = default;
};

enum class FocusMove : std::uint8_t { Next, Previous, NextRegion, PreviousRegion };

// Whether the focused control types Tab itself (a code editor indents with it).
enum class TabUse : std::uint8_t { Travel, Text };

// What a key press means to the chain: Tab and Shift+Tab travel stops, and so do Control+Tab
// and Control+Shift+Tab, which also leave a control that types Tab; F6 and Shift+F6 travel
// regions. With TabUse::Text a plain Tab is the control's, not the chain's.
std::optional<FocusMove> focus_move_for(KeyEvent const& key, TabUse tab_use);

class FocusChain {
public:
    // The stops of this moment in chain order, and the modal layer they belong to (empty: the
    // window itself). Entering a layer that is not open remembers the focus of the layer below
    // and focuses `initial` (else the layer's first stop); coming back to a layer below restores
    // what it remembered. A focused stop that is gone gives way to the first stop of its region,
    // else to the stop now at its place in the chain, so focus is never lost while stops exist.
    void declare(std::vector<FocusStop> stops, std::string_view layer = {},
                 std::optional<std::string_view> initial = std::nullopt);

    std::optional<std::string> const& focused() const { return m_focused; }
    bool is_focused(std::string_view id) const { return m_focused && *m_focused == id; }
    // The region of the focused stop; empty when nothing is focused.
    std::string_view focused_region() const;
    std::string_view layer() const { return m_layer; }
    std::vector<FocusStop> const& stops() const { return m_stops; }

    // Focuses a declared stop; false (and no change) for an unknown id.
    bool focus(std::string_view id);
    // Moves along the chain, wrapping at both ends; false when there is nowhere to go.
    bool move(FocusMove move);

private:
    std::optional<std::size_t> index_of(std::string_view id) const;
    void settle(std::optional<std::size_t> previous_index, std::string const& previous_region);

    struct Saved {
        std::string layer;
        std::optional<std::string> focused;
    };

    std::vector<FocusStop> m_stops;
    std::string m_layer;
    std::optional<std::string> m_focused;
    // Where focus stood in the last declaration, to find its neighbour when it disappears.
    std::optional<std::size_t> m_index;
    std::string m_region;
    std::vector<Saved> m_below;
};

// The focus ring: 2 px in the theme's focus colour, 2 px outside `rect`, so it is seen against
// the ground around the control rather than against the control's own fill.
inline constexpr double k_focus_ring_width = 2.0;
inline constexpr double k_focus_ring_gap = 2.0;
void draw_focus_ring(Scene& scene, Theme const& theme, Rect const& rect, double radius);
// The same drawn just inside `rect`, for controls that fill their space to its edges (a list
// row between neighbours, a grid cell, a text area).
void draw_inner_focus_ring(Scene& scene, Theme const& theme, Rect const& rect, double radius);

} // namespace dbc::ui
