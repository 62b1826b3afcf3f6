/*
 * Turns the catalog of schemas, relations and columns into one flat list of TreeRow entries, draws
 * that list as the schema sidebar, and maps pointer positions and keys back to tree actions.
 * Without a filter the list follows the expanded schema and relation sets; with one it holds only
 * matching names and is cached until the filter or the catalog version changes. draw_schema_tree
 * sets the pane rectangle and row metrics and rebuilds the rows each frame, and scrolling, hit
 * tests and the count hint then read that state. A hit becomes a TreeHit, which apply_tree_hit
 * turns into a toggle or a relation choice.
 */
#include "app/ui/schema_tree.hpp"

#include "app/catalog_progress.hpp"
#include "app/db_client_app.hpp"
#include "app/display_name.hpp"
#include "app/ui/type_badge.hpp"
#include "app/ui/workspace_palette.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace dbc::view {

namespace {

// Point sizes of each text kind; each kind's height is measured at its size and used to centre
// that text in its row.
constexpr float k_heading_points = 10.0f;
constexpr float k_name_points = 12.5f;
constexpr float k_schema_expander_points = 11.0f;
constexpr float k_schema_count_points = 11.0f;
constexpr float k_relation_expander_points = 10.0f;
constexpr float k_kind_icon_points = 12.0f;
constexpr float k_row_count_points = 10.5f;
constexpr float k_badge_points = 10.0f;
constexpr float k_column_points = 11.5f;
constexpr float k_filter_points = 11.5f;

// "Ag" has both a capital and a descender, so every row gets the same height for a given size,
// whatever its actual letters.
double text_height(ui::TextRenderer& text, float points) {
    return text.measure("Ag", points).height;
}

// Text of `height` centred vertically in the band from y0 to y1.
double centred_y(double y0, double y1, double height) {
    // Worked example: band 100 to 126 with text 16 high gives 100 + (26 - 16) / 2 = 105.
    return y0 + ((y1 - y0) - height) * 0.5;
}

// "{}{}{}  {}": name, "  PK" or " ·" or nothing, two spaces, declared type.
std::string column_text(ColumnInfo const& column) {
    // A primary key shows "  PK" and hides the not-null dot, so a key column with type int named
    // id reads "id  PK  int".
    std::string_view const mark = column.primary_key ? "  PK" : column.not_null ? " ·" : "";
    return fmt::format("{}{}  {}", visible_name(column.name), mark, visible_name(column.data_type));
}

// Row indexes can outlive the catalog they were built from, so each level is checked: a schema row
// needs only its schema, a relation row its relation, a column row its column as well.
bool in_catalog(Catalog const& catalog, TreeRow const& row) {
    if (row.schema >= catalog.size())
        return false;
    auto const& tables = catalog[row.schema].tables;
    if (row.kind == TreeRowKind::Schema)
        return true;
    if (row.relation >= tables.size())
        return false;
    return row.kind == TreeRowKind::Relation || row.column < tables[row.relation].columns.size();
}

bool narrow_window(DbClientApp const& app) {
    return is_narrow_width(app.layout.layout.window.width());
}

// Holds one draw call's references, the pane's horizontal extent x0 to x1 and text heights
// measured once per frame, so each row only measures the texts that vary.
struct TreePainter {
    SchemaTreeState const& tree;
    Catalog const& catalog;
    ui::Scene& scene;
    ui::TextRenderer& text;
    ui::Theme const& theme;
    WorkspacePalette palette;
    double x0, x1;
    double h_schema_expander, h_name, h_count, h_relation_expander, h_icon, h_row_count, h_badge,
        h_column;

    // A band behind the part of `name` (drawn from `origin` at `points`) that the filter
    // matches.
    void match_band(std::string_view name, float points, ui::Point origin, double height) {
        // The band is measured on the raw name, so it is drawn only when the displayed text is
        // those same bytes; otherwise offsets would not line up.
        if (tree.filter.empty() || visible_name(name) != name)
            return;
        auto const at = filter_match(name, tree.filter);
        if (!at)
            return;
        // The band starts after the unmatched prefix and spans the matched part, capped 8 short of
        // the pane's right edge; a match wholly beyond the cap draws nothing.
        double const x = origin.x + text.measure(name.substr(0, *at), points).width;
        double const w = text.measure(name.substr(*at, tree.filter.size()), points).width;
        double const right = std::min(x + w, x1 - 8);
        if (right <= x)
            return;
        // One unit of padding on each side so the band frames the glyphs rather than touching
        // them.
        ui::Rect const band{x - 1, origin.y - 1, right + 1, origin.y + height + 1};
        scene.fill_rounded_rect(band, band.capped_radius(3), theme.colors.accent.with_alpha8(90));
    }

    // With no pointer recorded nothing counts as hovered.
    bool hovered(ui::Rect const& band) const {
        return tree.pointer && band.contains(*tree.pointer);
    }

    // The text ends exactly at `right`: its measured width is subtracted from it.
    void draw_right_aligned(std::string const& s, float points, double right, double y0, double y1,
                            double height) {
        double const w = text.measure(s, points).width;
        text.draw_text(scene, s, points, {right - w, centred_y(y0, y1, height)},
                       theme.colors.text_secondary);
    }

    // Expander at x0+8, name at x0+24 and the relation count right-aligned at x1-12; the arrow
    // shows whether the schema name is in the expanded set.
    void schema_row(SchemaInfo const& schema, double y, double y1) {
        auto const& c = theme.colors;
        bool const expanded = tree.expanded_schemas.contains(schema.name);
        text.draw_text(scene, expanded ? "▾" : "▸", k_schema_expander_points,
                       {x0 + 8, centred_y(y, y1, h_schema_expander)}, c.text_secondary);
        ui::Point const at{x0 + 24, centred_y(y, y1, h_name)};
        match_band(schema.name, k_name_points, at, h_name);
        text.draw_text(scene, visible_name(schema.name), k_name_points, at, c.text_primary);
        draw_right_aligned(fmt::format("{}", schema.tables.size()), k_schema_count_points, x1 - 12,
                           y, y1, h_count);
    }

    void relation_row(SchemaInfo const& schema, TableInfo const& table, ui::Rect const& band) {
        auto const& c = theme.colors;
        double const y = band.y0, y1 = band.y1;
        // The highlighted relation's fill takes precedence over the hover fill, so a hovered
        // highlighted row keeps its selection colour.
        bool const selected = tree.highlighted && tree.highlighted->first == schema.name &&
                              tree.highlighted->second == table.name;
        if (selected)
            scene.fill_rounded_rect(band, band.capped_radius(5), palette.selection);
        else if (hovered(band))
            scene.fill_rounded_rect(band, band.capped_radius(5), palette.hover);
        bool const expanded = tree.expanded_relations.contains({schema.name, table.name});
        text.draw_text(scene, expanded ? "▾" : "▸", k_relation_expander_points,
                       {x0 + 18, centred_y(y, y1, h_relation_expander)}, c.text_secondary);
        // Every kind other than a plain table gets the view icon and the info colour.
        bool const view = table.kind != TableKind::Table;
        text.draw_text(scene, view ? "◫" : "▦", k_kind_icon_points,
                       {x0 + 32, centred_y(y, y1, h_icon)}, view ? c.info : c.accent);
        ui::Point const at{x0 + 50, centred_y(y, y1, h_name)};
        match_band(table.name, k_name_points, at, h_name);
        // The name is capped at the pane width less 94, but never below 24, leaving room on the
        // right for the row count.
        text.draw_text(scene, visible_name(table.name), k_name_points, at, c.text_primary,
                       std::max(x1 - x0 - 94, 24.0));
        // The exact count once it arrived, the engine's estimate marked as one until then.
        if (table.row_count)
            draw_right_aligned(fmt::format("{}", *table.row_count), k_row_count_points, x1 - 14, y,
                               y1, h_row_count);
        else if (table.row_estimate)
            draw_right_aligned(estimate_text(*table.row_estimate), k_row_count_points, x1 - 14, y,
                               y1, h_row_count);
    }

    // Column rows are indented past relation rows: a square type badge at x0+34 with its letter
    // centred, then the elided label at x0+58.
    void column_row(ColumnInfo const& column, ui::Rect const& band) {
        auto const& c = theme.colors;
        if (hovered(band))
            scene.fill_rounded_rect(band, band.capped_radius(5), palette.hover);
        double const side = theme.b;
        double const by = centred_y(band.y0, band.y1, side);
        ui::Rect const badge{x0 + 34, by, x0 + 34 + side, by + side};
        ui::Color const fill = type_class_color(column.type_class, theme);
        // Corner radius is at most half the side, so a small badge becomes a circle rather than an
        // invalid shape.
        scene.fill_rounded_rect(badge, std::min(side / 2, 4.0), fill);
        std::string_view const letter = type_class_badge(column.type_class);
        double const lw = text.measure(letter, k_badge_points).width;
        text.draw_text(scene, letter, k_badge_points,
                       {badge.x0 + (side - lw) * 0.5, centred_y(badge.y0, badge.y1, h_badge)},
                       ui::Colors::on_surface(fill));
        std::string const label =
            text.elide_to_width(column_text(column), k_column_points, std::max(x1 - x0 - 68, 24.0));
        ui::Point const at{x0 + 58, centred_y(band.y0, band.y1, h_column)};
        // The match band uses the column name alone; the label starts with that name, so its
        // offsets hold even though the label carries a mark and type after it.
        match_band(column.name, k_column_points, at, h_column);
        text.draw_text(scene, label, k_column_points, at, c.text_secondary);
    }
};

// The filter in the header band: a field with the typed text (or "Filter" greyed) and, while
// it is typed into, a caret after it.
void draw_filter_field(SchemaTreeState const& tree, ui::Scene& scene, ui::TextRenderer& text,
                       ui::Theme const& theme, ui::Rect const& area) {
    auto const& c = theme.colors;
    // The field sits inside the header band, inset 8 on each side and 3 above and below.
    ui::Rect const field{area.x0 + 8, area.y0 + 3, area.x1 - 8, area.y0 + tree.header_height - 3};
    scene.fill_rounded_rect(field, field.capped_radius(5), WorkspacePalette::from(theme).hover);
    double const h = text_height(text, k_filter_points);
    ui::Point const at{field.x0 + 8, centred_y(field.y0, field.y1, h)};
    // Room for the text: field width less 20, never below 8 so elision always has a width.
    double const width = std::max(field.width() - 20, 8.0);
    if (tree.filter.empty()) {
        text.draw_text(scene, "Filter", k_filter_points, at, c.text_secondary);
    } else {
        std::string const shown =
            text.elide_to_width(visible_name(tree.filter), k_filter_points, width);
        text.draw_text(scene, shown, k_filter_points, at, c.text_primary);
    }
    // The caret follows the full unelided text, capped 8 short of the field's right edge; with an
    // empty filter it sits at the placeholder's start.
    if (tree.filter_editing) {
        double const x =
            tree.filter.empty()
                ? at.x
                : std::min(at.x + text.measure(visible_name(tree.filter), k_filter_points).width,
                           field.x1 - 8);
        scene.fill_rounded_rect({x, at.y, x + 1.5, at.y + h}, 0.0, c.text_primary);
    }
}

} // namespace

// Only whole rows count: a 300-high pane with a 26 header and 24 rows gives trunc(274 / 24) = 11;
// a pane shorter than its header gives 0.
std::size_t SchemaTreeState::visible_rows() const {
    double const n = std::trunc((rect.height() - header_height) / row_height);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Returns the byte offset of the first case-insensitive match, or none for an empty filter or one
// longer than the name. "Orders" with filter "DER" gives 2.
std::optional<std::size_t> filter_match(std::string_view name, std::string_view filter) {
    if (filter.empty() || filter.size() > name.size())
        return std::nullopt;
    // Only ASCII A to Z are folded; other bytes, including those of multi-byte characters, must
    // match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    for (std::size_t at = 0; at + filter.size() <= name.size(); ++at) {
        std::size_t k = 0;
        while (k < filter.size() && lower(name[at + k]) == lower(filter[k]))
            ++k;
        if (k == filter.size())
            return at;
    }
    return std::nullopt;
}

namespace {

// Appends to tree.rows, which the caller clears first, and ignores the expanded sets. A relation
// stays when its schema name, its own name or any of its columns matches; then only its matching
// columns follow it.
void filtered_rows(SchemaTreeState& tree, Catalog const& catalog) {
    std::string_view const f = tree.filter;
    std::vector<TreeRow> columns;
    for (std::uint32_t s = 0; s < catalog.size(); ++s) {
        auto const& schema = catalog[s];
        bool const schema_match = filter_match(schema.name, f).has_value();
        // Position of this schema's row, so it can be dropped afterwards when nothing under it was
        // kept.
        std::size_t const schema_at = tree.rows.size();
        tree.rows.push_back({TreeRowKind::Schema, s, 0, 0});
        for (std::uint32_t r = 0; r < schema.tables.size(); ++r) {
            auto const& table = schema.tables[r];
            columns.clear();
            for (std::uint32_t c = 0; c < table.columns.size(); ++c)
                if (filter_match(table.columns[c].name, f))
                    columns.push_back({TreeRowKind::Column, s, r, c});
            if (!schema_match && columns.empty() && !filter_match(table.name, f))
                continue;
            tree.rows.push_back({TreeRowKind::Relation, s, r, 0});
            tree.rows.insert(tree.rows.end(), columns.begin(), columns.end());
        }
        // A schema stays only for what it holds that matches, or its own name.
        if (!schema_match && tree.rows.size() == schema_at + 1)
            tree.rows.pop_back();
    }
}

} // namespace

// Setting the same text keeps the scroll position. A new text changes the row list, so the scroll
// position and cursor go back to the top.
void set_tree_filter(SchemaTreeState& tree, std::string text) {
    if (text == tree.filter)
        return;
    tree.filter = std::move(text);
    tree.first_row = 0;
    tree.cursor = 0;
}

// Returns whether the key was consumed; when it returns false, the key is left for the tree's own
// handling. Escape and Backspace give the key up when there is nothing to clear or delete.
bool filter_key(SchemaTreeState& tree, std::optional<ui::NamedKey> named,
                std::string_view character) {
    if (named == ui::NamedKey::Escape) {
        if (tree.filter.empty() && !tree.filter_editing)
            return false;
        set_tree_filter(tree, {});
        tree.filter_editing = false;
        return true;
    }
    if (named == ui::NamedKey::Backspace) {
        if (tree.filter.empty())
            return false;
        // "café" ends in the bytes C3 A9: A9 is a continuation byte and is dropped, then the lead
        // C3, leaving "caf".
        std::string text = tree.filter;
        // Back over one UTF-8 character: its continuation bytes, then its lead byte.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
            text.pop_back();
        if (!text.empty())
            text.pop_back();
        set_tree_filter(tree, std::move(text));
        return true;
    }
    if (named || character.empty())
        return false;
    // A space chooses the row unless the filter is being typed.
    if (character == " " && !tree.filter_editing)
        return false;
    // Only the first byte is checked: C0 control characters and DEL never enter the filter.
    if (static_cast<unsigned char>(character.front()) < 0x20 || character == "\x7f")
        return false;
    // Any accepted character starts editing, so typing while the tree has focus opens the filter
    // field.
    tree.filter_editing = true;
    set_tree_filter(tree, tree.filter + std::string(character));
    return true;
}

// Filtered rows are rebuilt only when the filter text or catalog version differs from what they
// were built for, and a rows_version of 0 always rebuilds. Unfiltered rows are rebuilt on every
// call.
void rebuild_tree_rows(SchemaTreeState& tree, Catalog const& catalog) {
    if (!tree.filter.empty()) {
        if (tree.rows_filter != tree.filter || tree.rows_version != tree.catalog_version ||
            tree.rows_version == 0) {
            tree.rows.clear();
            filtered_rows(tree, catalog);
            tree.rows_filter = tree.filter;
            tree.rows_version = tree.catalog_version;
        }
        std::size_t const visible = tree.visible_rows();
        // Worked example: 50 rows with 11 visible allows a first row of at most 39.
        std::size_t const max_first = tree.rows.size() > visible ? tree.rows.size() - visible : 0;
        tree.first_row = std::min(tree.first_row, max_first);
        tree.cursor = tree.rows.empty() ? 0 : std::min(tree.cursor, tree.rows.size() - 1);
        return;
    }
    // Clearing the remembered filter makes the next non-empty filter differ from it, forcing a
    // filtered rebuild.
    tree.rows_filter.clear();
    tree.rows.clear();
    // The key's schema part is set once per schema and its relation part per table, for the
    // expanded-set lookups.
    RelationKey key;
    for (std::uint32_t s = 0; s < catalog.size(); ++s) {
        auto const& schema = catalog[s];
        tree.rows.push_back({TreeRowKind::Schema, s, 0, 0});
        if (!tree.expanded_schemas.contains(schema.name))
            continue;
        key.first = schema.name;
        for (std::uint32_t r = 0; r < schema.tables.size(); ++r) {
            auto const& table = schema.tables[r];
            tree.rows.push_back({TreeRowKind::Relation, s, r, 0});
            key.second = table.name;
            if (!tree.expanded_relations.contains(key))
                continue;
            for (std::uint32_t c = 0; c < table.columns.size(); ++c)
                tree.rows.push_back({TreeRowKind::Column, s, r, c});
        }
    }
    // A smaller catalog (another connection, a dropped table) must not leave the tree
    // scrolled past its last row.
    std::size_t const visible = tree.visible_rows();
    std::size_t const max_first = tree.rows.size() > visible ? tree.rows.size() - visible : 0;
    tree.first_row = std::min(tree.first_row, max_first);
    tree.cursor = tree.rows.empty() ? 0 : std::min(tree.cursor, tree.rows.size() - 1);
}

// Gives display index and row for positions first to first+count. Without a filter it walks the
// catalog and expanded sets directly instead of tree.rows, stopping once the window's end is
// reached; with one it reads the cached filtered rows.
std::vector<std::pair<std::size_t, TreeRow>> tree_rows_between(SchemaTreeState const& tree,
                                                               Catalog const& catalog,
                                                               std::size_t first,
                                                               std::size_t count) {
    std::vector<std::pair<std::size_t, TreeRow>> rows;
    std::size_t const end = first + count;
    // The filtered rows are kept whole; they are as many as the names that match.
    if (!tree.filter.empty()) {
        for (std::size_t i = first; i < end && i < tree.rows.size(); ++i)
            rows.emplace_back(i, tree.rows[i]);
        return rows;
    }
    std::size_t index = 0;
    // Every row advances the running index, but only rows inside the window are kept.
    auto take = [&](TreeRow row) {
        if (index >= first && index < end)
            rows.emplace_back(index, row);
        ++index;
    };
    RelationKey key;
    for (std::uint32_t s = 0; s < catalog.size() && index < end; ++s) {
        auto const& schema = catalog[s];
        take({TreeRowKind::Schema, s, 0, 0});
        if (!tree.expanded_schemas.contains(schema.name))
            continue;
        key.first = schema.name;
        key.second.clear();
        // An empty relation name sorts first, so lower_bound lands on this schema's first expanded
        // relation if it has any.
        auto const next = tree.expanded_relations.lower_bound(key);
        bool const any_open = next != tree.expanded_relations.end() && next->first == schema.name;
        if (!any_open) {
            // One row per relation: only the part inside the window is visited.
            std::size_t const n = schema.tables.size();
            // Worked example: relations start at index 10, n is 100, window is 50 to 61: r runs 40
            // to 50, giving indexes 50 to 60, without visiting the 40 relations before.
            std::size_t const from = first > index ? std::min(first - index, n) : 0;
            std::size_t const to = end > index ? std::min(end - index, n) : 0;
            for (std::size_t r = from; r < to; ++r)
                rows.emplace_back(
                    index + r, TreeRow{TreeRowKind::Relation, s, static_cast<std::uint32_t>(r), 0});
            index += n;
            continue;
        }
        // Some relation is open, so rows after it shift and each relation must be walked in turn.
        for (std::uint32_t r = 0; r < schema.tables.size() && index < end; ++r) {
            auto const& table = schema.tables[r];
            take({TreeRowKind::Relation, s, r, 0});
            key.second = table.name;
            if (!tree.expanded_relations.contains(key))
                continue;
            for (std::uint32_t c = 0; c < table.columns.size() && index < end; ++c)
                take({TreeRowKind::Column, s, r, c});
        }
    }
    return rows;
}

void draw_schema_tree(SchemaTreeState& tree, Catalog const& catalog, ui::Scene& scene,
                      ui::TextRenderer& text, ui::Theme const& theme, ui::Rect const& area) {
    // Each text height is measured once here and reused for every row drawn this frame.
    TreePainter p{.tree = tree,
                  .catalog = catalog,
                  .scene = scene,
                  .text = text,
                  .theme = theme,
                  .palette = WorkspacePalette::from(theme),
                  .x0 = area.x0,
                  .x1 = area.x1,
                  .h_schema_expander = text_height(text, k_schema_expander_points),
                  .h_name = text_height(text, k_name_points),
                  .h_count = text_height(text, k_schema_count_points),
                  .h_relation_expander = text_height(text, k_relation_expander_points),
                  .h_icon = text_height(text, k_kind_icon_points),
                  .h_row_count = text_height(text, k_row_count_points),
                  .h_badge = text_height(text, k_badge_points),
                  .h_column = text_height(text, k_column_points)};
    // Rectangle and metrics must be set before the rebuild, whose scroll clamp reads visible_rows;
    // this also runs for an empty area so hit tests and scrolling see current state.
    tree.rect = area;
    tree.row_height = std::max(24.0, p.h_name + 8);
    tree.header_height = std::max(26.0, text_height(text, k_heading_points) + 12);
    rebuild_tree_rows(tree, catalog);
    if (area.is_empty())
        return;

    // Clips everything drawn below to the pane.
    ui::LayerGuard clip(scene, area);
    // The field replaces the heading while a filter exists or is being typed, so an empty filter
    // being edited still shows its caret.
    if (tree.filter.empty() && !tree.filter_editing) {
        text.draw_text(scene, "SCHEMA", k_heading_points,
                       {area.x0 + 14, centred_y(area.y0, area.y0 + tree.header_height,
                                                text_height(text, k_heading_points))},
                       theme.colors.text_secondary);
    } else {
        draw_filter_field(tree, scene, text, theme, area);
    }

    std::size_t const visible = tree.visible_rows();
    for (std::size_t k = 0; k < visible && tree.first_row + k < tree.rows.size(); ++k) {
        TreeRow const& row = tree.rows[tree.first_row + k];
        double const y = area.y0 + tree.header_height + static_cast<double>(k) * tree.row_height;
        ui::Rect const band{area.x0 + 4, y, area.x1 - 4, y + tree.row_height};
        // Indexes are used unchecked; they rely on tree.rows built from this catalog by the
        // rebuild above, with filtered rows reused only while rows_version equals catalog_version.
        auto const& schema = catalog[row.schema];
        switch (row.kind) {
        case TreeRowKind::Schema:
            p.schema_row(schema, band.y0, band.y1);
            break;
        case TreeRowKind::Relation:
            p.relation_row(schema, schema.tables[row.relation], band);
            break;
        case TreeRowKind::Column:
            p.column_row(schema.tables[row.relation].columns[row.column], band);
            break;
        }
    }
}

void draw_schema_tree(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                      ui::Theme const& theme, ui::Rect const& area) {
    // The session's version is copied first so the rebuild notices a replaced catalog and drops
    // cached filtered rows.
    app.tree.catalog_version = app.session.catalog_version;
    draw_schema_tree(app.tree, app.session.catalog, scene, text, theme, area);
}

// Clamps the first row to 0 through rows minus visible: 50 rows, 11 visible, first row 38 and
// delta +5 give 39.
void scroll_schema_tree(SchemaTreeState& tree, long long delta) {
    auto const rows = static_cast<long long>(tree.rows.size());
    auto const visible = static_cast<long long>(tree.visible_rows());
    long long const max_first = std::max(0LL, rows - visible);
    tree.first_row = static_cast<std::size_t>(
        std::clamp(static_cast<long long>(tree.first_row) + delta, 0LL, max_first));
}

// Uses the rows and metrics from the last draw. Schema rows toggle anywhere; relation rows toggle
// left of the expander zone and select elsewhere; column rows select their relation.
std::optional<TreeHit> schema_tree_hit(SchemaTreeState const& tree, Catalog const& catalog,
                                       ui::Point pointer) {
    auto const& r = tree.rect;
    if (!r.contains(pointer) || pointer.y < r.y0 + tree.header_height)
        return std::nullopt;
    // Worked example: header 26, rows 24, pointer 80 below the top: trunc(54 / 24) = 2.
    auto const k = static_cast<std::size_t>(
        std::trunc((pointer.y - r.y0 - tree.header_height) / tree.row_height));
    // The strip below the last whole row shows no row, so it hits none.
    if (k >= tree.visible_rows())
        return std::nullopt;
    std::size_t const index = tree.first_row + k;
    // The rows may predate a catalog change, so stale indexes hit nothing.
    if (index >= tree.rows.size() || !in_catalog(catalog, tree.rows[index]))
        return std::nullopt;
    TreeRow const& row = tree.rows[index];
    auto const& schema = catalog[row.schema];
    if (row.kind == TreeRowKind::Schema)
        return tree_hit::ToggleSchema{schema.name};
    RelationKey relation{schema.name, schema.tables[row.relation].name};
    if (row.kind == TreeRowKind::Relation && pointer.x < r.x0 + k_tree_expander_zone)
        return tree_hit::ToggleRelation{std::move(relation)};
    return tree_hit::SelectRelation{std::move(relation)};
}

// erase reports whether the name was present; only when it was not is it inserted, so each call
// flips the state.
void toggle_schema(SchemaTreeState& tree, std::string const& name) {
    if (!tree.expanded_schemas.erase(name))
        tree.expanded_schemas.insert(name);
}

void toggle_relation(SchemaTreeState& tree, RelationKey const& relation) {
    if (!tree.expanded_relations.erase(relation))
        tree.expanded_relations.insert(relation);
}

// Unlike toggling, this never collapses a schema already open.
void expand_schema(SchemaTreeState& tree, std::string const& name) {
    tree.expanded_schemas.insert(name);
}

// Highlights the row, selects the relation in the session, and in a narrow window closes the flap
// so the data is visible.
void choose_tree_relation(DbClientApp& app, RelationKey const& relation) {
    app.tree.highlighted = relation;
    select_relation(app.session, relation.first, relation.second);
    if (narrow_window(app))
        app.layout.flap.mode = ui::FlapMode::Closed;
}

// While counting runs with an active profile, collects the on-screen relations that are not views
// and lack an exact count, and hints the worker to count those first.
void count_shown_relations_first(DbClientApp& app) {
    auto& session = app.session;
    auto& progress = session.catalog_progress;
    auto const* profile = session.active_profile();
    if (!progress.counting || !profile)
        return;
    auto const& catalog = session.catalog;
    std::vector<RelationRef> shown;
    for (auto const& [index, row] :
         tree_rows_between(app.tree, catalog, app.tree.first_row, app.tree.visible_rows())) {
        // Rows may come from the cached filtered list, so their indexes are checked against the
        // current catalog.
        if (row.kind != TreeRowKind::Relation || row.schema >= catalog.size() ||
            row.relation >= catalog[row.schema].tables.size())
            continue;
        auto const& schema = catalog[row.schema];
        auto const& table = schema.tables[row.relation];
        if (table.kind != TableKind::View && !table.row_count)
            shown.push_back(RelationRef{schema.name, table.name});
    }
    // The same on-screen set is not sent again, so repeated calls with an unchanged view send
    // nothing.
    if (shown.empty() || shown == progress.asked_first)
        return;
    progress.asked_first = shown;
    session.worker.send_hint(CountFirstRequest{profile->id, std::move(shown)});
}

// Exactly one alternative matches; toggles change only tree state, while a selection also reaches
// the session and layout.
void apply_tree_hit(DbClientApp& app, TreeHit const& hit) {
    if (auto const* h = std::get_if<tree_hit::ToggleSchema>(&hit))
        toggle_schema(app.tree, h->name);
    else if (auto const* h = std::get_if<tree_hit::ToggleRelation>(&hit))
        toggle_relation(app.tree, h->relation);
    else if (auto const* h = std::get_if<tree_hit::SelectRelation>(&hit))
        choose_tree_relation(app, h->relation);
}

} // namespace dbc::view
