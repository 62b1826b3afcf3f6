#pragma once

// The Structure tab: the selected relation's columns, keys and indexes as up to three titled
// tables (COLUMNS always, KEYS and INDEXES when there is something to list). Read-only; it
// neither scrolls nor takes input, and rows below the rectangle are not drawn.

#include "engines/catalog.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <string_view>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

// The view keeps nothing between frames; the application holds one for symmetry with the
// other parts.
struct StructureViewState {};

// The relation named (schema, table) in the catalog, or null.
TableInfo const* find_relation(Catalog const& catalog, std::string_view schema,
                               std::string_view table);
// The structure of the session's selected relation, or null when none is selected or the
// catalog does not hold it.
TableInfo const* selected_structure(DbClientApp const& app);

// Draws the structure of `table` into `area`.
void draw_structure(TableInfo const& table, ui::Scene& scene, ui::TextRenderer& text,
                    ui::Theme const& theme, ui::Rect const& area);
// Draws the selected relation's structure into `area`; nothing when it is not known.
void draw_structure_view(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                         ui::Theme const& theme, ui::Rect const& area);

} // namespace dbc::view
