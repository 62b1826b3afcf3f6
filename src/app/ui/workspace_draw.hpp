#pragma once

// The pieces of the workspace's drawing order that belong to no other part: the header with
// its tabs, the Query toolbar and its snippets menu, the status line, the Data strip, the
// Structure placeholder and the status pill.

#include "app/session.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/workspace_palette.hpp"

#include <array>
#include <optional>
#include <string>

namespace dbc::view {

// The tab labels, by tab id.
inline constexpr std::array<std::string_view, 3> k_tab_labels{"Query", "Data", "Structure"};
inline constexpr std::string_view k_run_label = "▶  Run";
inline constexpr std::string_view k_run_shortcut = "Ctrl+↵";
inline constexpr std::string_view k_snippets_label = "Snippets ▾";

// The Data strip's text for the browsed relation, or nothing before its rows arrived:
// "{schema}.{table}   ·   rows {first}–{last} of {total}", without " of {total}" when the
// relation has no row count, and "{schema}.{table}   ·   no rows" for an empty page. The total
// is never below the last row shown.
std::optional<std::string> data_strip_text(DbSession const& session);

// The relation's row count from the catalog, when the catalog has one.
std::optional<std::int64_t> catalog_row_count(Catalog const& catalog, TableRef const& table);

// The snippets menu's panel below the Snippets button (240 wide, 28 per snippet), and its rows.
ui::Rect snippets_menu_rect(ui::Rect const& snippets_button);
ui::Rect snippet_row_rect(ui::Rect const& menu, std::size_t index);

// The colour of the status line for a status.
ui::Color status_line_color(ui::Theme const& theme, AppStatus const& status);

} // namespace dbc::view
