#pragma once

// A script's results as tabs under the editor ("Result 1 · 24 rows", "Result 2 · 3 rows
// affected"). A layer over the one shown result: the shown tab's result and grid stay where a
// single result lives (DbSession::query_result, DbClientApp::query_grid), so sorting, copying,
// exporting and the accessible table work on it unchanged; the other tabs keep theirs here
// until shown. One result (a single statement) is no tabs at all. UI thread only.

#include "app/ui/results_grid.hpp"
#include "engines/result.hpp"
#include "platform/ui/geometry.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dbc::view {

// "Result {n} · {rows} rows" (a "+" when cut) or "Result {n} · {n} rows affected".
std::string result_tab_label(std::size_t number, QueryResult const& result);

class ResultTabs {
public:
    std::size_t count() const { return m_slots.size(); }
    // The strip is drawn only for two results or more.
    bool strip_shown() const { return m_slots.size() >= 2; }
    // None while every result is put away (a script's next statement runs).
    std::optional<std::size_t> shown() const { return m_shown; }
    std::string const& label(std::size_t i) const { return m_slots[i].label; }
    std::uint64_t generation(std::size_t i) const { return m_slots[i].generation; }

    // Back to a single result: every kept result goes.
    void clear();
    // The result the session just accepted (`generation`) becomes the last tab, shown. Nothing
    // may be shown then (park first).
    void adopt(std::string label, std::uint64_t generation);
    // The shown tab's result and grid go back into its slot; nothing is shown.
    void park(std::optional<QueryResult>& result, GridState& grid);
    // Shows tab `i`, putting the shown one away first; `generation` becomes its result's name.
    void show(std::size_t i, std::optional<QueryResult>& result, GridState& grid,
              std::uint64_t& generation);

    // ---- drawing and hit-testing, recorded by the last draw
    ui::Rect strip;
    std::vector<ui::Rect> tab_rects; // one per tab; empty rectangles for tabs scrolled away
    std::optional<std::size_t> hovered;
    bool focused = false;

private:
    struct Slot {
        std::string label;
        std::uint64_t generation = 0;
        // Empty while shown: the session holds it then.
        std::optional<QueryResult> result;
        GridState grid;
    };
    std::vector<Slot> m_slots;
    std::optional<std::size_t> m_shown;
};

// The strip's height for text of height `h12` (12 pt "Ag").
double result_strip_height(double h12);

} // namespace dbc::view
