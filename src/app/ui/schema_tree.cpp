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

constexpr float k_heading_points = 10.0f;
constexpr float k_name_points = 12.5f;
constexpr float k_schema_expander_points = 11.0f;
constexpr float k_schema_count_points = 11.0f;
constexpr float k_relation_expander_points = 10.0f;
constexpr float k_kind_icon_points = 12.0f;
constexpr float k_row_count_points = 10.5f;
constexpr float k_badge_points = 10.0f;
constexpr float k_column_points = 11.5f;

double text_height(ui::TextRenderer& text, float points) {
    return text.measure("Ag", points).height;
}

// Text of `height` centred vertically in the band from y0 to y1.
double centred_y(double y0, double y1, double height) {
    return y0 + ((y1 - y0) - height) * 0.5;
}

// "{}{}{}  {}": name, "  PK" or " ·" or nothing, two spaces, declared type.
std::string column_text(ColumnInfo const& column) {
    std::string_view const mark = column.primary_key ? "  PK" : column.not_null ? " ·" : "";
    return fmt::format("{}{}  {}", visible_name(column.name), mark, visible_name(column.data_type));
}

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

    bool hovered(ui::Rect const& band) const {
        return tree.pointer && band.contains(*tree.pointer);
    }

    void draw_right_aligned(std::string const& s, float points, double right, double y0, double y1,
                            double height) {
        double const w = text.measure(s, points).width;
        text.draw_text(scene, s, points, {right - w, centred_y(y0, y1, height)},
                       theme.colors.text_secondary);
    }

    void schema_row(SchemaInfo const& schema, double y, double y1) {
        auto const& c = theme.colors;
        bool const expanded = tree.expanded_schemas.contains(schema.name);
        text.draw_text(scene, expanded ? "▾" : "▸", k_schema_expander_points,
                       {x0 + 8, centred_y(y, y1, h_schema_expander)}, c.text_secondary);
        text.draw_text(scene, visible_name(schema.name), k_name_points,
                       {x0 + 24, centred_y(y, y1, h_name)}, c.text_primary);
        draw_right_aligned(fmt::format("{}", schema.tables.size()), k_schema_count_points, x1 - 12,
                           y, y1, h_count);
    }

    void relation_row(SchemaInfo const& schema, TableInfo const& table, ui::Rect const& band) {
        auto const& c = theme.colors;
        double const y = band.y0, y1 = band.y1;
        bool const selected = tree.highlighted && tree.highlighted->first == schema.name &&
                              tree.highlighted->second == table.name;
        if (selected)
            scene.fill_rounded_rect(band, band.capped_radius(5), palette.selection);
        else if (hovered(band))
            scene.fill_rounded_rect(band, band.capped_radius(5), palette.hover);
        bool const expanded = tree.expanded_relations.contains({schema.name, table.name});
        text.draw_text(scene, expanded ? "▾" : "▸", k_relation_expander_points,
                       {x0 + 18, centred_y(y, y1, h_relation_expander)}, c.text_secondary);
        bool const view = table.kind != TableKind::Table;
        text.draw_text(scene, view ? "◫" : "▦", k_kind_icon_points,
                       {x0 + 32, centred_y(y, y1, h_icon)}, view ? c.info : c.accent);
        text.draw_text(scene, visible_name(table.name), k_name_points,
                       {x0 + 50, centred_y(y, y1, h_name)}, c.text_primary,
                       std::max(x1 - x0 - 94, 24.0));
        // The exact count once it arrived, the engine's estimate marked as one until then.
        if (table.row_count)
            draw_right_aligned(fmt::format("{}", *table.row_count), k_row_count_points, x1 - 14, y,
                               y1, h_row_count);
        else if (table.row_estimate)
            draw_right_aligned(estimate_text(*table.row_estimate), k_row_count_points, x1 - 14, y,
                               y1, h_row_count);
    }

    void column_row(ColumnInfo const& column, ui::Rect const& band) {
        auto const& c = theme.colors;
        if (hovered(band))
            scene.fill_rounded_rect(band, band.capped_radius(5), palette.hover);
        double const side = theme.b;
        double const by = centred_y(band.y0, band.y1, side);
        ui::Rect const badge{x0 + 34, by, x0 + 34 + side, by + side};
        ui::Color const fill = type_class_color(column.type_class, theme);
        scene.fill_rounded_rect(badge, std::min(side / 2, 4.0), fill);
        std::string_view const letter = type_class_badge(column.type_class);
        double const lw = text.measure(letter, k_badge_points).width;
        text.draw_text(scene, letter, k_badge_points,
                       {badge.x0 + (side - lw) * 0.5, centred_y(badge.y0, badge.y1, h_badge)},
                       ui::Colors::on_surface(fill));
        std::string const label =
            text.elide_to_width(column_text(column), k_column_points, std::max(x1 - x0 - 68, 24.0));
        text.draw_text(scene, label, k_column_points,
                       {x0 + 58, centred_y(band.y0, band.y1, h_column)}, c.text_secondary);
    }
};

} // namespace

std::size_t SchemaTreeState::visible_rows() const {
    double const n = std::trunc((rect.height() - header_height) / row_height);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void rebuild_tree_rows(SchemaTreeState& tree, Catalog const& catalog) {
    tree.rows.clear();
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

void draw_schema_tree(SchemaTreeState& tree, Catalog const& catalog, ui::Scene& scene,
                      ui::TextRenderer& text, ui::Theme const& theme, ui::Rect const& area) {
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
    tree.rect = area;
    tree.row_height = std::max(24.0, p.h_name + 8);
    tree.header_height = std::max(26.0, text_height(text, k_heading_points) + 12);
    rebuild_tree_rows(tree, catalog);
    if (area.is_empty())
        return;

    ui::LayerGuard clip(scene, area);
    text.draw_text(scene, "SCHEMA", k_heading_points,
                   {area.x0 + 14, centred_y(area.y0, area.y0 + tree.header_height,
                                            text_height(text, k_heading_points))},
                   theme.colors.text_secondary);

    std::size_t const visible = tree.visible_rows();
    for (std::size_t k = 0; k < visible && tree.first_row + k < tree.rows.size(); ++k) {
        TreeRow const& row = tree.rows[tree.first_row + k];
        double const y = area.y0 + tree.header_height + static_cast<double>(k) * tree.row_height;
        ui::Rect const band{area.x0 + 4, y, area.x1 - 4, y + tree.row_height};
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
    draw_schema_tree(app.tree, app.session.catalog, scene, text, theme, area);
}

void scroll_schema_tree(SchemaTreeState& tree, long long delta) {
    auto const rows = static_cast<long long>(tree.rows.size());
    auto const visible = static_cast<long long>(tree.visible_rows());
    long long const max_first = std::max(0LL, rows - visible);
    tree.first_row = static_cast<std::size_t>(
        std::clamp(static_cast<long long>(tree.first_row) + delta, 0LL, max_first));
}

std::optional<TreeHit> schema_tree_hit(SchemaTreeState const& tree, Catalog const& catalog,
                                       ui::Point pointer) {
    auto const& r = tree.rect;
    if (!r.contains(pointer) || pointer.y < r.y0 + tree.header_height)
        return std::nullopt;
    auto const k = static_cast<std::size_t>(
        std::trunc((pointer.y - r.y0 - tree.header_height) / tree.row_height));
    // The strip below the last whole row shows no row, so it hits none.
    if (k >= tree.visible_rows())
        return std::nullopt;
    std::size_t const index = tree.first_row + k;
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

void toggle_schema(SchemaTreeState& tree, std::string const& name) {
    if (!tree.expanded_schemas.erase(name))
        tree.expanded_schemas.insert(name);
}

void toggle_relation(SchemaTreeState& tree, RelationKey const& relation) {
    if (!tree.expanded_relations.erase(relation))
        tree.expanded_relations.insert(relation);
}

void expand_schema(SchemaTreeState& tree, std::string const& name) {
    tree.expanded_schemas.insert(name);
}

void choose_tree_relation(DbClientApp& app, RelationKey const& relation) {
    app.tree.highlighted = relation;
    select_relation(app.session, relation.first, relation.second);
    if (narrow_window(app))
        app.layout.flap.mode = ui::FlapMode::Closed;
}

void apply_tree_hit(DbClientApp& app, TreeHit const& hit) {
    if (auto const* h = std::get_if<tree_hit::ToggleSchema>(&hit))
        toggle_schema(app.tree, h->name);
    else if (auto const* h = std::get_if<tree_hit::ToggleRelation>(&hit))
        toggle_relation(app.tree, h->relation);
    else if (auto const* h = std::get_if<tree_hit::SelectRelation>(&hit))
        choose_tree_relation(app, h->relation);
}

} // namespace dbc::view
