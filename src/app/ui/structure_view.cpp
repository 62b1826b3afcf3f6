/*
 * Draws one relation's catalog structure as stacked tables: a title line, then COLUMNS, then KEYS
 * and INDEXES when they have rows. StructurePainter keeps a running y cursor that title, gap,
 * section and row move down in call order. section stores the column set that cell and cell_width
 * then read, so it must come before that section's cells. Once row reports no band, draw_structure
 * returns, and every later row and section is dropped. find_relation and selected_structure find
 * the table from the session's selection.
 */
#include "app/ui/structure_view.hpp"

#include "app/db_client_app.hpp"
#include "app/display_name.hpp"
#include "app/ui/type_badge.hpp"
#include "app/ui/workspace_palette.hpp"
#include "platform/ui/chrome.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <span>
#include <string>

namespace dbc::view {

namespace {

// Point sizes for the title, section label, header row, cells and badge letter; the constructor
// measures each one to size its band.
constexpr float k_title_points = 16.0f;
constexpr float k_label_points = 11.0f;
constexpr float k_header_points = 11.5f;
constexpr float k_cell_points = 12.5f;
constexpr float k_badge_points = 10.0f;
// Vertical space that gap() adds before the KEYS and INDEXES sections.
constexpr double k_section_gap = 18.0;

// A column of a section's table: its title and its x from the rectangle's left edge.
struct SectionColumn {
    std::string_view title;
    // An offset, not a width: a cell's room runs up to the next larger x (see cell_width), so each
    // table lists its columns in increasing x.
    double x;
};

// With Type at 200, a Name cell gets 198 of width (200 − 0 − 2); the type badge is drawn at x 178,
// inside that span.
constexpr SectionColumn k_columns_section[] = {
    {"Name", 0}, {"Type", 200}, {"Null", 360}, {"Key", 430}, {"Default", 510}};
constexpr SectionColumn k_keys_section[] = {
    {"Constraint", 0}, {"Column", 220}, {"References", 360}};
constexpr SectionColumn k_indexes_section[] = {{"Index", 0}, {"Unique", 240}, {"Columns", 330}};

class StructurePainter {
public:
    // Each band height comes from the measured "Ag" height at its size, so bands grow with the
    // font but never fall below 30, 18, 28 and 26.
    StructurePainter(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme,
                     ui::Rect const& area)
        : m_scene(scene), m_text(text), m_theme(theme), m_palette(WorkspacePalette::from(theme)),
          m_area(area), m_y(area.y0) {
        auto h = [&](float points) { return text.measure("Ag", points).height; };
        m_h_title = h(k_title_points);
        m_h_header = h(k_header_points);
        m_h_cell = h(k_cell_points);
        m_h_badge = h(k_badge_points);
        // For example, a title that measures 24 high gives max(30, 34) = 34.
        m_title_height = std::max(30.0, m_h_title + 10);
        m_label_height = std::max(18.0, h(k_label_points) + 4);
        m_header_height = std::max(28.0, m_h_header + 12);
        m_row_height = std::max(26.0, m_h_cell + 10);
    }

    void title(TableInfo const& table) {
        // The row count is optional. When it is known the title reads "(5 columns, 1200 rows)";
        // when it is not, it reads "(5 columns)".
        std::string const rows =
            table.row_count ? fmt::format(", {} rows", *table.row_count) : std::string();
        m_text.draw_text(m_scene,
                         fmt::format("{}   ({} columns{})", isolated_name(table.name),
                                     table.columns.size(), rows),
                         k_title_points, {m_area.x0 + 4, m_y}, m_theme.colors.text_primary,
                         m_area.width() - 4);
        m_y += m_title_height;
    }

    void gap() { m_y += k_section_gap; }

    // The section's label and header row.
    void section(std::string_view label, std::span<SectionColumn const> columns) {
        // Kept until the next section call; cell() and cell_width() look up offsets here.
        m_columns = columns;
        m_text.draw_text(m_scene, label, k_label_points, {m_area.x0, m_y},
                         m_theme.colors.text_secondary);
        m_y += m_label_height;
        // The header band sits straight under the label and is shaded across the full width of the
        // rectangle.
        ui::Rect const header{m_area.x0, m_y, m_area.x1, m_y + m_header_height};
        m_scene.fill_rect(header, m_palette.shade);
        for (auto const& column : columns)
            m_text.draw_text(m_scene, column.title, k_header_points,
                             {m_area.x0 + column.x + 6, centred(header, m_h_header)},
                             m_theme.colors.text_primary, cell_width(column.x));
        ui::surface::edge_line(m_scene, {header.x0, header.y1}, {header.x1, header.y1},
                               ui::surface::edge_on(m_theme, m_palette.shade));
        // Rows start at the header's bottom edge, under its edge line.
        m_y = header.y1;
    }

    // The next row's band, filled when asked; none once the rows run past the rectangle.
    std::optional<ui::Rect> row(bool filled) {
        // Once the cursor reaches the bottom, no band is returned and callers stop. A band that
        // starts just above the bottom is still returned; the clip layer in draw_structure cuts
        // off the part below.
        if (m_y >= m_area.y1)
            return std::nullopt;
        ui::Rect const band{m_area.x0, m_y, m_area.x1, m_y + m_row_height};
        m_y = band.y1;
        if (filled)
            m_scene.fill_rect(band, m_palette.faint);
        return band;
    }

    // A cell text in the section's column `index`, elided before the next column.
    void cell(ui::Rect const& band, std::size_t index, std::string_view s, ui::Color color) {
        // `index` must be below the current section's column count; nothing checks this.
        double const x = m_columns[index].x;
        m_text.draw_text(m_scene, s, k_cell_points, {m_area.x0 + x + 6, centred(band, m_h_cell)},
                         color, cell_width(x));
    }

    void badge(ui::Rect const& band, TypeClass type_class) {
        // A square with side theme.q, centred in the band, with corner radius min(side/2, 4).
        double const side = m_theme.q;
        double const y = band.y0 + (band.height() - side) * 0.5;
        ui::Rect const r{m_area.x0 + 178, y, m_area.x0 + 178 + side, y + side};
        ui::Color const fill = type_class_color(type_class, m_theme);
        m_scene.fill_rounded_rect(r, std::min(side / 2, 4.0), fill);
        std::string_view const letter = type_class_badge(type_class);
        double const w = m_text.measure(letter, k_badge_points).width;
        // The letter is centred in both directions, and its colour is picked to read on the badge
        // fill.
        m_text.draw_text(m_scene, letter, k_badge_points,
                         {r.x0 + (side - w) * 0.5, centred(r, m_h_badge)},
                         ui::Colors::on_surface(fill));
    }

    ui::Theme const& theme() const { return m_theme; }

private:
    static double centred(ui::Rect const& band, double height) {
        return band.y0 + (band.height() - height) * 0.5;
    }

    // Room for a text starting 6 right of `x` that ends 2 before the next column's text.
    double cell_width(double x) const {
        // Returns the width up to the first column with a larger x. For the Type column (200) in
        // COLUMNS that is Null (360), giving 158. The last column (Default, 510) gets the area
        // width − 516, clamped to 0 in narrow areas.
        for (auto const& column : m_columns)
            if (column.x > x)
                return std::max(0.0, column.x - x - 2);
        return std::max(0.0, m_area.width() - x - 6);
    }

    ui::Scene& m_scene;
    ui::TextRenderer& m_text;
    ui::Theme const& m_theme;
    WorkspacePalette m_palette;
    ui::Rect m_area;
    double m_y;
    std::span<SectionColumn const> m_columns;
    double m_h_title = 0, m_h_header = 0, m_h_cell = 0, m_h_badge = 0;
    // These defaults are overwritten in the constructor.
    double m_title_height = 30, m_label_height = 18, m_header_height = 28, m_row_height = 26;
};

} // namespace

// Searches every schema with a matching name and returns the first table with a matching name.
// Returns null when nothing matches, including for an empty catalog.
TableInfo const* find_relation(Catalog const& catalog, std::string_view schema,
                               std::string_view table) {
    for (auto const& s : catalog) {
        if (s.name != schema)
            continue;
        for (auto const& t : s.tables)
            if (t.name == table)
                return &t;
    }
    return nullptr;
}

TableInfo const* selected_structure(DbClientApp const& app) {
    auto const& selected = app.session.selected_table;
    // No selection gives null, and draw_structure_view then draws nothing.
    if (!selected)
        return nullptr;
    return find_relation(app.session.catalog, selected->schema, selected->table);
}

void draw_structure(TableInfo const& table, ui::Scene& scene, ui::TextRenderer& text,
                    ui::Theme const& theme, ui::Rect const& area) {
    // An empty rectangle draws nothing and pushes no layer.
    if (area.is_empty())
        return;
    // Clips to the area so that a last band running past the bottom does not spill out.
    ui::LayerGuard clip(scene, area);
    StructurePainter p(scene, text, theme, area);
    auto const& c = theme.colors;
    p.title(table);

    p.section("COLUMNS", k_columns_section);
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        // Odd-numbered rows (1, 3, …) get the faint fill, which stripes the table.
        auto const band = p.row(i % 2 == 1);
        if (!band)
            return;
        auto const& column = table.columns[i];
        p.badge(*band, column.type_class);
        p.cell(*band, 0, visible_name(column.name), c.text_primary);
        p.cell(*band, 1, column.data_type, c.text_secondary);
        // The Null column always shows one of the two words; the Key and Default columns stay
        // empty unless there is a value.
        if (column.not_null)
            p.cell(*band, 2, "NOT NULL", c.danger);
        else
            p.cell(*band, 2, "nullable", c.text_secondary);
        if (column.primary_key)
            p.cell(*band, 3, "PK", c.warning);
        if (column.default_value)
            p.cell(*band, 4, *column.default_value, c.text_secondary);
    }

    bool const has_primary_key =
        std::ranges::any_of(table.columns, [](ColumnInfo const& col) { return col.primary_key; });
    // KEYS appears when any column is a primary key or there is a foreign key. Primary key rows
    // come first, one per key column, all filled; foreign key rows follow unfilled.
    if (has_primary_key || !table.foreign_keys.empty()) {
        p.gap();
        p.section("KEYS", k_keys_section);
        for (auto const& column : table.columns) {
            if (!column.primary_key)
                continue;
            auto const band = p.row(true);
            if (!band)
                return;
            p.cell(*band, 0, "PRIMARY KEY", c.warning);
            p.cell(*band, 1, visible_name(column.name), c.text_primary);
            p.cell(*band, 2, "—", c.text_secondary);
        }
        for (auto const& key : table.foreign_keys) {
            auto const band = p.row(false);
            if (!band)
                return;
            p.cell(*band, 0, "FOREIGN KEY", c.info);
            p.cell(*band, 1, key.column, c.text_primary);
            p.cell(*band, 2, fmt::format("{}.{}", key.referenced_table, key.referenced_column),
                   c.text_secondary);
        }
    }

    // INDEXES is left out entirely when the table has no indexes, so COLUMNS may be the only
    // section.
    if (!table.indexes.empty()) {
        p.gap();
        p.section("INDEXES", k_indexes_section);
        for (std::size_t i = 0; i < table.indexes.size(); ++i) {
            auto const band = p.row(i % 2 == 1);
            if (!band)
                return;
            auto const& index = table.indexes[i];
            p.cell(*band, 0, visible_name(index.name), c.text_primary);
            if (index.unique)
                p.cell(*band, 1, "UNIQUE", c.success);
            else
                p.cell(*band, 1, "—", c.text_secondary);
            // The index's columns are joined with ", ", so {a, b} becomes "a, b".
            p.cell(*band, 2, fmt::format("{}", fmt::join(index.columns, ", ")), c.text_secondary);
        }
    }
}

void draw_structure_view(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                         ui::Theme const& theme, ui::Rect const& area) {
    if (auto const* table = selected_structure(app))
        draw_structure(*table, scene, text, theme, area);
}

} // namespace dbc::view
