#pragma once

// The schema tree in the sidebar: schemas, their tables and views and, when expanded, their
// columns. The rows are rebuilt from the catalog on every draw and only the rows that fit are
// drawn, so a catalog of any size costs one short pass per frame.

#include "engines/catalog.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

// The relation addressed by (schema name, relation name).
using RelationKey = std::pair<std::string, std::string>;

enum class TreeRowKind : std::uint8_t { Schema, Relation, Column };

// One visible row, by its position in the catalog it was built from: schema index, relation
// index within the schema, column index within the relation (the unused ones are 0).
struct TreeRow {
    TreeRowKind kind = TreeRowKind::Schema;
    std::uint32_t schema = 0;
    std::uint32_t relation = 0;
    std::uint32_t column = 0;

    friend bool operator==(TreeRow const&, TreeRow const&) = default;
};

// The x below which a click on a relation row toggles its columns instead of selecting it:
// 28 × 1.1 from the tree's left edge.
inline constexpr double k_tree_expander_zone = 28.0 * 1.1;

struct SchemaTreeState {
    // "main" is expanded at start, so an SQLite database shows its tables at once.
    std::set<std::string> expanded_schemas{"main"};
    std::set<RelationKey> expanded_relations;
    // The tree's own highlight, kept apart from the session's selected relation: set only by a
    // click in the tree and by the "db.table:" semantic action.
    std::optional<RelationKey> highlighted;
    // The flattened rows of the last draw.
    std::vector<TreeRow> rows;
    // Where the tree was last drawn (the sidebar's schema area).
    ui::Rect rect;
    // The last pointer position, for hover; none before the first move.
    std::optional<ui::Point> pointer;
    // Display index of the topmost visible row.
    std::size_t first_row = 0;
    // Display index of the row the keyboard stands on (kept below the row count).
    std::size_t cursor = 0;
    double row_height = 24.0;
    double header_height = 26.0;

    // The filter typed above the tree: while it is not empty, the rows narrow to the schemas,
    // relations and columns whose names hold it (any case), each with its parents, whatever is
    // expanded; the expansion itself stays as it was for when the filter is cleared.
    std::string filter;
    // Typing goes to the filter (Control+Shift+F, or a character typed in the tree).
    bool filter_editing = false;
    // The catalog version the rows are built for; the filtered rows are kept while the filter
    // and this stay the same, so a keystroke costs one pass and a frame none.
    std::uint64_t catalog_version = 0;
    std::string rows_filter;
    std::uint64_t rows_version = 0;

    // trunc((rect height − header height) / row height), never below 0.
    std::size_t visible_rows() const;
};

namespace tree_hit {
struct ToggleSchema {
    std::string name;
    friend bool operator==(ToggleSchema const&, ToggleSchema const&) = default;
};
struct ToggleRelation {
    RelationKey relation;
    friend bool operator==(ToggleRelation const&, ToggleRelation const&) = default;
};
struct SelectRelation {
    RelationKey relation;
    friend bool operator==(SelectRelation const&, SelectRelation const&) = default;
};
} // namespace tree_hit

using TreeHit =
    std::variant<tree_hit::ToggleSchema, tree_hit::ToggleRelation, tree_hit::SelectRelation>;

// Flattens the catalog into rows (catalog order; relations of expanded schemas, columns of
// expanded relations) and keeps first_row within reach of the new row count, so a smaller
// catalog never leaves the tree scrolled past its end.
void rebuild_tree_rows(SchemaTreeState& tree, Catalog const& catalog);

// Rebuilds the rows, then draws the heading and the visible rows into `area`.
void draw_schema_tree(SchemaTreeState& tree, Catalog const& catalog, ui::Scene& scene,
                      ui::TextRenderer& text, ui::Theme const& theme, ui::Rect const& area);
// The same over the application's catalog and tree.
void draw_schema_tree(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                      ui::Theme const& theme, ui::Rect const& area);

// The rows at display indices [first, first + count), each with its display index, without
// flattening the whole catalog: a schema without expanded relations is stepped over at once.
std::vector<std::pair<std::size_t, TreeRow>> tree_rows_between(SchemaTreeState const& tree,
                                                               Catalog const& catalog,
                                                               std::size_t first,
                                                               std::size_t count);

// Where `filter` occurs in `name`, ignoring ASCII case; nothing when it does not.
std::optional<std::size_t> filter_match(std::string_view name, std::string_view filter);

// The keys of a filter: Control+Shift+F starts it, a character typed while it is edited (or in
// the tree) adds to it, Backspace takes the last character away, Escape clears it. Returns
// whether the key was the filter's.
bool filter_key(SchemaTreeState& tree, std::optional<ui::NamedKey> named,
                std::string_view character);
void set_tree_filter(SchemaTreeState& tree, std::string text);

// first_row = clamp(first_row + delta, 0, max(0, rows − visible rows)).
void scroll_schema_tree(SchemaTreeState& tree, long long delta);
// What a press at `pointer` does, against the rows and rectangle of the last draw.
std::optional<TreeHit> schema_tree_hit(SchemaTreeState const& tree, Catalog const& catalog,
                                       ui::Point pointer);

void toggle_schema(SchemaTreeState& tree, std::string const& name);
void toggle_relation(SchemaTreeState& tree, RelationKey const& relation);
void expand_schema(SchemaTreeState& tree, std::string const& name);

// What choosing a relation in the tree does: highlight it, select it for browsing (which
// requests its first page of rows; the tab stays) and, in a narrow window, close the sidebar.
void choose_tree_relation(DbClientApp& app, RelationKey const& relation);
// While the worker counts rows, asks it to count the relations on screen that still lack their
// exact count first; asks again only when those change. UI thread only.
void count_shown_relations_first(DbClientApp& app);

// Carries out a hit of schema_tree_hit.
void apply_tree_hit(DbClientApp& app, TreeHit const& hit);

} // namespace dbc::view
