/*
 * Maps key presses to focus moves and keeps a FocusChain's focused stop valid as its owner
 * redeclares stops and modal layers. declare replaces the stop list and, when the layer changes,
 * pushes or pops the saved-focus stack m_below; settle then rebuilds m_index, m_focused and
 * m_region from the wanted id, falling back by region and then by position. focus and move change
 * the focused stop directly, and move wraps with modular index arithmetic. The two ring functions
 * stroke a rounded rectangle outside or just inside a control's rect in the theme's focus colour.
 */
#include "platform/ui/focus.hpp"

#include <algorithm>

namespace dbc::ui {

std::optional<FocusMove> focus_move_for(KeyEvent const& key, TabUse tab_use) {
    // Releases, character-only keys and any Alt or Command chord never move focus.
    if (!key.pressed || !key.key || key.modifiers.alt || key.modifiers.command)
        return std::nullopt;
    bool const shift = key.modifiers.shift;
    // Control+F6 is no region move: it fails the Tab check below and gives nothing.
    if (key.is(NamedKey::F6) && !key.modifiers.control)
        return shift ? FocusMove::PreviousRegion : FocusMove::NextRegion;
    if (!key.is(NamedKey::Tab))
        return std::nullopt;
    // Only a bare Tab stays with a text control; Shift+Tab in a code editor still gives Previous.
    if (tab_use == TabUse::Text && !key.modifiers.control && !shift)
        return std::nullopt;
    return shift ? FocusMove::Previous : FocusMove::Next;
}

// Linear search where the first match wins, so with duplicate ids the earlier stop is found.
std::optional<std::size_t> FocusChain::index_of(std::string_view id) const {
    for (std::size_t i = 0; i < m_stops.size(); ++i)
        if (m_stops[i].id == id)
            return i;
    return std::nullopt;
}

std::string_view FocusChain::focused_region() const {
    return m_index ? std::string_view(m_stops[*m_index].region) : std::string_view{};
}

void FocusChain::declare(std::vector<FocusStop> stops, std::string_view layer,
                         std::optional<std::string_view> initial) {
    // Taken before m_stops is replaced, so settle can find the neighbour of a focused stop that
    // disappeared.
    auto const previous_index = m_index;
    std::string const previous_region = m_region;
    m_stops = std::move(stops);
    if (layer != m_layer) {
        auto const below = std::find_if(m_below.begin(), m_below.end(),
                                        [&](Saved const& s) { return s.layer == layer; });
        if (below != m_below.end()) {
            // Back to a layer underneath: what it remembered, and the layers above it are gone.
            m_focused = below->focused;
            // Erasing from the found entry to the end drops it and every layer saved above it.
            m_below.erase(below, m_below.end());
        } else {
            // A new layer: the current layer and its focus are saved, and with no `initial` settle
            // falls back to index 0, the first stop.
            m_below.push_back({m_layer, m_focused});
            m_focused = initial ? std::optional<std::string>(*initial) : std::nullopt;
        }
        m_layer = std::string(layer);
        // No previous place: an old index belongs to another layer's list.
        settle(std::nullopt, {});
        return;
    }
    settle(previous_index, previous_region);
}

void FocusChain::settle(std::optional<std::size_t> previous_index,
                        std::string const& previous_region) {
    // Recomputed from the id each time, since the new list may be reordered.
    m_index.reset();
    if (m_focused)
        m_index = index_of(*m_focused);
    if (!m_index && !m_stops.empty()) {
        // The focused stop is gone (or there was none): its region's first stop, else the stop
        // at its place, else the first.
        if (!previous_region.empty()) {
            // The first stop of the old region wins, not the nearest.
            for (std::size_t i = 0; i < m_stops.size() && !m_index; ++i)
                if (m_stops[i].region == previous_region)
                    m_index = i;
        }
        if (!m_index)
            m_index = std::min(previous_index.value_or(0), m_stops.size() - 1);
    }
    // With no stops m_focused keeps its id, so that stop regains focus when a later declaration
    // brings it back.
    if (m_index) {
        m_focused = m_stops[*m_index].id;
        m_region = m_stops[*m_index].region;
    } else {
        // Nothing to focus now; the wish stays for when stops come.
        m_region.clear();
    }
}

bool FocusChain::focus(std::string_view id) {
    auto const i = index_of(id);
    // An unknown id leaves the index, id and region untouched.
    if (!i)
        return false;
    m_index = i;
    m_focused = m_stops[*i].id;
    m_region = m_stops[*i].region;
    return true;
}

bool FocusChain::move(FocusMove move) {
    std::size_t const n = m_stops.size();
    if (n == 0)
        return false;
    // Nothing focused: forward moves start at the first stop, backward moves at the last (index 3
    // of 4).
    if (!m_index) {
        bool const backward = move == FocusMove::Previous || move == FocusMove::PreviousRegion;
        return focus(m_stops[backward ? n - 1 : 0].id);
    }
    std::size_t const at = *m_index;
    switch (move) {
    case FocusMove::Next:
        return focus(m_stops[(at + 1) % n].id);
    case FocusMove::Previous:
        // Adding n before subtracting keeps the unsigned index from going below zero: at 0 with n
        // 4 gives 3.
        return focus(m_stops[(at + n - 1) % n].id);
    case FocusMove::NextRegion:
        for (std::size_t step = 1; step < n; ++step) {
            std::size_t const i = (at + step) % n;
            // A region starts where the previous stop's region differs. Regions [a,a,b,b,c] at 0:
            // index 1 is still a, index 2 is b after a, so focus goes to 2. All stops in one
            // region give false.
            if (m_stops[i].region != m_stops[at].region &&
                m_stops[(i + n - 1) % n].region != m_stops[i].region)
                return focus(m_stops[i].id);
        }
        return false;
    case FocusMove::PreviousRegion: {
        // The first stop of the region before this one.
        std::string const& here = m_stops[at].region;
        std::size_t i = at;
        // Walks back out of the current region's run; coming round to `at` means every stop shares
        // one region.
        while (m_stops[i].region == here) {
            i = (i + n - 1) % n;
            if (i == at)
                return false;
        }
        std::string const& there = m_stops[i].region;
        // Then back to that run's first stop, never onto `at`. Regions [a,a,b,b,c] at 2: the first
        // loop stops at 1 (a), this one steps to 0, whose predecessor 4 is c, so focus goes to 0.
        while (m_stops[(i + n - 1) % n].region == there && (i + n - 1) % n != at)
            i = (i + n - 1) % n;
        return focus(m_stops[i].id);
    }
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

void draw_focus_ring(Scene& scene, Theme const& theme, Rect const& rect, double radius) {
    if (rect.is_empty())
        return;
    // out is 2 + 1 = 3: the 2 px stroke is centred 3 px out, so its inner edge leaves the 2 px
    // gap; the radius grows by the same amount so the corners stay concentric.
    double const out = k_focus_ring_gap + k_focus_ring_width * 0.5;
    Rect const ring = rect.inflate(out, out);
    scene.stroke_rounded_rect(ring, ring.capped_radius(radius + out), k_focus_ring_width,
                              theme.colors.focus);
}

void draw_inner_focus_ring(Scene& scene, Theme const& theme, Rect const& rect, double radius) {
    double const in = k_focus_ring_width * 0.5;
    // Skipped when either side is 4 px or less, where an inner ring would cover the control.
    if (rect.width() <= 2 * k_focus_ring_width || rect.height() <= 2 * k_focus_ring_width)
        return;
    // Inset by half the stroke so its outer edge lies on rect's edge; the radius shrinks to match,
    // never below 0.
    Rect const ring = rect.inflate(-in, -in);
    scene.stroke_rounded_rect(ring, ring.capped_radius(std::max(0.0, radius - in)),
                              k_focus_ring_width, theme.colors.focus);
}

} // namespace dbc::ui
