/*
 * Builds the window's accessibility tree from the app state each time it is asked.
 * workspace_accessibility returns only the open modal when there is one: a connection dialog, a
 * password prompt, a question or a CSV import. Otherwise it returns an application node holding
 * the sidebar (connections, filter, schema tree), the workspace (tabs, query tools, editor,
 * results, status) and any extra controls. Bounds come from the hit rectangles recorded at layout,
 * and a control that was not drawn gets an empty rectangle. Long lists contribute only their
 * drawn, active or focused rows, each keeping its position in the whole list.
 */
#include "app/ui/accessibility.hpp"
#include "app/ui/load_more.hpp"

#include "app/catalog_progress.hpp"
#include "app/display_name.hpp"
#include "app/ui/data_controls.hpp"
#include "app/ui/data_paging.hpp"
#include "app/ui/query_cancel.hpp"

#include "app/connection_loss.hpp"
#include "app/db_client_app.hpp"
#include "app/queries.hpp"
#include "app/ui/accessibility_tables.hpp"
#include "app/ui/confirmation_export.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/schema_tree.hpp"
#include "app/ui/script_runner.hpp"
#include "doc/sample.hpp"

#include <fmt/format.h>

namespace dbc::view {

using ui::a11y::AccessNode;
using ui::a11y::Flags;
using ui::a11y::Role;

namespace {

// The tab's enum value is used directly as its index into hits.tabs and as its position out of 3.
// This table's order and the enum must therefore agree, giving ids such as "db.tab:data".
constexpr std::array<std::pair<ResultTab, char const*>, 3> k_tabs{{
    {ResultTab::Query, "query"},
    {ResultTab::Data, "data"},
    {ResultTab::Structure, "structure"},
}};

char const* tab_label(ResultTab tab) {
    switch (tab) {
    case ResultTab::Query:
        return "Query";
    case ResultTab::Data:
        return "Data";
    case ResultTab::Structure:
        return "Structure";
    }
    // Reached only by a value outside the three enumerators.
    return "Query";
}

ui::Rect rect_or_empty(std::optional<ui::Rect> const& r) {
    // The nodes below test this empty rectangle with is_empty to tell a control that is not on
    // screen.
    return r.value_or(ui::Rect{});
}

ui::Rect indexed_rect(std::vector<IndexedRect> const& rects, std::size_t index) {
    // Hits hold only drawn rows, so the search is by recorded index, not by position. An index
    // with no hit yields an empty rectangle, which callers read as "not drawn".
    for (auto const& r : rects)
        if (r.index == index)
            return r.rect;
    return {};
}

// ---- the sidebar

AccessNode connection_item(DbClientApp const& app, std::size_t index) {
    // index must lie within session.profiles. The node is a list item holding a button named after
    // the profile, plus a remove button for profiles that are not the sample.
    auto const& session = app.session;
    auto const& profile = session.profiles[index];
    std::string const id = profile.id.to_string();
    ui::Rect const row = indexed_rect(app.layout.hits.connection_rows, index);

    AccessNode button = AccessNode(Role::Button, visible_name(profile.name))
                            .with_id("db.connection:" + id)
                            .with_hint(connection_row_subtitle(session, index))
                            .with_bounds(row);
    // Only the active profile reports its state: selected and the value follow session.connected,
    // and busy holds while the worker has any outstanding request.
    if (index == session.active_index) {
        Flags flags;
        flags.selected = session.connected;
        flags.busy = session.worker.outstanding() > 0;
        button.flags = flags;
        button.value = session.connected ? "Connected" : "Not connected";
    }
    std::vector<AccessNode> children;
    children.push_back(std::move(button));
    if (!profile.is_sample) {
        // The remove button is drawn on the hovered row only; elsewhere it sits at the row's
        // right end, where the pointer would make it appear.
        ui::Rect remove = indexed_rect(app.layout.hits.remove_buttons, index);
        // Example: a row spanning x 0–260 and y 100–140 gives a remove button at x 230–252, y
        // 110–130. When the row itself is undrawn, both stay empty.
        if (remove.is_empty() && !row.is_empty())
            remove = {row.x1 - 30, row.y0 + 10, row.x1 - 8, row.y1 - 10};
        children.push_back(
            AccessNode(Role::Button, fmt::format("Remove {}", isolated_name(profile.name)))
                .with_id("db.connection.remove:" + id)
                .with_bounds(remove));
    }
    // Positions are 1-based over every profile, so the first of 12 is told as 1 of 12 even when
    // only three rows are drawn.
    int const count = static_cast<int>(session.profiles.size());
    return AccessNode(Role::ListItem, "")
        .with_bounds(row)
        .with_position(static_cast<int>(index) + 1, count)
        .with_children(std::move(children));
}

// The schema tree's rows where they are drawn: the header band, then one row per visible
// schema, relation and column from first_row.
struct TreeGeometry {
    ui::Rect area;
    // These defaults are replaced by the tree's own header and row heights where schema_tree
    // builds the geometry.
    double header_height = 26.0;
    double row_height = 24.0;
    std::size_t first_row = 0;

    // Rows scrolled above first_row give an empty rectangle. Example: area.y0 100, header 26, row
    // height 24, first_row 10, index 12 gives y 174 to 198.
    ui::Rect row(std::size_t display_index) const {
        if (display_index < first_row)
            return {};
        double const y =
            area.y0 + header_height + static_cast<double>(display_index - first_row) * row_height;
        // A row that would cross the area's bottom, even partly, counts as not drawn and gets
        // empty bounds.
        if (y + row_height > area.y1)
            return {};
        return {area.x0 + 4, y, area.x1 - 4, y + row_height};
    }
};

// "3 rows", or "about 12,400 rows" while only the engine's estimate is known.
std::optional<std::string> row_count_value(TableInfo const& table) {
    // An exact count takes precedence over the estimate, and an exact count of 1 says "row".
    if (table.row_count)
        return fmt::format("{} {}", *table.row_count, *table.row_count == 1 ? "row" : "rows");
    if (table.row_estimate)
        return fmt::format("about {} rows", grouped_count(*table.row_estimate));
    return std::nullopt;
}

// The rows on screen (and the keyboard's row), each under its schema and relation: a catalog of
// any size costs as many nodes as the tree shows. Every item keeps its place among its siblings
// (position and set size), so a screen reader tells "12 of 10,000" although the others are not
// there.
AccessNode schema_tree(DbClientApp const& app) {
    auto const& tree = app.tree;
    auto const& catalog = app.session.catalog;
    TreeGeometry const g{app.layout.layout.schema_area, tree.header_height, tree.row_height,
                         tree.first_row};
    // Starts with the rows from first_row for as many as fit the area; the cursor row may be added
    // below.
    auto rows = tree_rows_between(tree, catalog, tree.first_row, tree.visible_rows());
    bool const cursor_shown = std::any_of(rows.begin(), rows.end(),
                                          [&](auto const& r) { return r.first == tree.cursor; });
    // When the keyboard's row is scrolled away but the tree holds focus, that row is added anyway,
    // so the focused item exists in the tree.
    if (!cursor_shown && stop_focused(app, k_tree_stop)) {
        // Inserting at the front or back keeps the rows in display order, which the nesting pass
        // below depends on.
        for (auto& r : tree_rows_between(tree, catalog, tree.cursor, 1))
            rows.insert(r.first < tree.first_row ? rows.begin() : rows.end(), r);
    }

    std::vector<AccessNode> schemas;
    std::optional<std::uint32_t> schema_at;
    std::optional<std::uint32_t> relation_at;
    // A schema's position is its index in the whole catalog, not among the rows shown.
    auto schema_node = [&](std::uint32_t s, ui::Rect bounds) {
        auto const& schema = catalog[s];
        Flags flags;
        flags.expanded = tree.expanded_schemas.contains(schema.name);
        return AccessNode(Role::TreeItem, visible_name(schema.name))
            .with_id("db.schema:" + schema.name)
            .with_bounds(bounds)
            .with_flags(flags)
            .with_position(static_cast<int>(s) + 1, static_cast<int>(catalog.size()));
    };
    auto relation_node = [&](std::uint32_t s, std::uint32_t r, ui::Rect bounds) {
        auto const& schema = catalog[s];
        auto const& table = schema.tables[r];
        Flags flags;
        // Selected only when the highlighted pair matches both the schema name and the relation
        // name.
        flags.selected =
            tree.highlighted && *tree.highlighted == std::pair{schema.name, table.name};
        // A relation without columns has nothing to expand, so it carries no expanded state at
        // all.
        if (!table.columns.empty())
            flags.expanded = tree.expanded_relations.contains({schema.name, table.name});
        AccessNode node =
            AccessNode(Role::TreeItem, visible_name(table.name))
                .with_id(table_node_id(schema.name, table.name))
                .with_hint(std::string(table_kind_label(table.kind)))
                .with_bounds(bounds)
                .with_flags(flags)
                .with_position(static_cast<int>(r) + 1, static_cast<int>(schema.tables.size()));
        if (auto value = row_count_value(table))
            node.value = std::move(*value);
        return node;
    };
    // The open schema and relation nodes the next rows go under.
    auto ensure_schema = [&](std::uint32_t s) {
        // When a visible row's schema or relation is scrolled above the first row, a parent with
        // empty bounds is opened so the row still nests under it. schema_at and relation_at keep
        // consecutive rows from opening a second parent.
        if (schema_at == s)
            return;
        schemas.push_back(schema_node(s, {}));
        schema_at = s;
        // Relation indices restart within each schema, so an index kept from the previous schema
        // must not match.
        relation_at.reset();
    };
    auto ensure_relation = [&](std::uint32_t s, std::uint32_t r) {
        ensure_schema(s);
        if (relation_at == r)
            return;
        // schemas.back() is the schema just ensured, because rows arrive in display order.
        schemas.back().children.push_back(relation_node(s, r, {}));
        relation_at = r;
    };
    for (auto const& [index, row] : rows) {
        ui::Rect const bounds = g.row(index);
        switch (row.kind) {
        case TreeRowKind::Schema:
            // A drawn schema row always opens a new parent, even though ensure_schema could have
            // made one.
            schemas.push_back(schema_node(row.schema, bounds));
            schema_at = row.schema;
            relation_at.reset();
            break;
        case TreeRowKind::Relation:
            ensure_schema(row.schema);
            schemas.back().children.push_back(relation_node(row.schema, row.relation, bounds));
            relation_at = row.relation;
            break;
        case TreeRowKind::Column: {
            ensure_relation(row.schema, row.relation);
            auto const& schema = catalog[row.schema];
            auto const& table = schema.tables[row.relation];
            auto const& column = table.columns[row.column];
            // Relies on ensure_relation having left this relation as the last child of the last
            // schema.
            schemas.back().children.back().children.push_back(
                AccessNode(Role::TreeItem, column.name)
                    .with_id(column_node_id(schema.name, table.name, column.name))
                    .with_hint(column.data_type)
                    .with_bounds(bounds)
                    .with_position(static_cast<int>(row.column) + 1,
                                   static_cast<int>(table.columns.size())));
            break;
        }
        }
    }
    AccessNode node = AccessNode(Role::Tree, "Schema")
                          .with_id("db.schema-tree")
                          .with_bounds(app.layout.layout.schema_area)
                          .with_children(std::move(schemas));
    // The value counts every row of the tree, not only the nodes built here.
    if (!tree.rows.empty())
        node.value = fmt::format("{} rows", tree.rows.size());
    return node;
}

AccessNode sidebar(DbClientApp const& app) {
    auto const& hits = app.layout.hits;
    std::vector<AccessNode> items;
    ui::Rect list_bounds;
    // The rows drawn, the active one and the keyboard's: a list of a thousand connections
    // costs what the rows on screen cost. Each says its position in the whole list.
    for (std::size_t i = 0; i < app.session.profiles.size(); ++i) {
        // A profile is undrawn when it has no recorded row hit.
        bool const drawn = !indexed_rect(hits.connection_rows, i).is_empty();
        if (!drawn && i != app.session.active_index && i != app.focus.connection_row)
            continue;
        items.push_back(connection_item(app, i));
        // The list's bounds grow to cover each included row, starting from the first.
        list_bounds = list_bounds.is_empty() ? items.back().bounds
                                             : list_bounds.union_with(items.back().bounds);
    }
    std::vector<AccessNode> children;
    children.push_back(AccessNode(Role::List, "Connections")
                           .with_id("db.connections")
                           .with_bounds(list_bounds)
                           .with_children(std::move(items)));
    children.push_back(AccessNode(Role::Button, "New connection")
                           .with_id("db.new-connection")
                           .with_hint("Shortcut: Control N")
                           .with_bounds(rect_or_empty(hits.new_connection)));
    Flags filter_flags;
    // The filter reports focus only while it is being edited and the tree stop has the keyboard.
    filter_flags.focused = app.tree.filter_editing && stop_focused(app, k_tree_stop);
    ui::Rect const tree_area = app.layout.layout.schema_area;
    children.push_back(
        AccessNode(Role::TextInput, "Filter schema tree")
            .with_id(k_tree_filter_id)
            .with_hint("Shortcut: Control Shift F")
            .with_value(app.tree.filter)
            .with_bounds(tree_area.is_empty()
                             ? ui::Rect{}
                             : ui::Rect{tree_area.x0 + 8, tree_area.y0 + 3, tree_area.x1 - 8,
                                        tree_area.y0 + app.tree.header_height - 3})
            .with_flags(filter_flags));
    children.push_back(schema_tree(app));
    // Clipped to the window, so a sidebar partly outside it reports only what is visible.
    ui::Rect const visible_sidebar = app.layout.layout.sidebar.intersect(app.layout.layout.window);
    return AccessNode(Role::Navigation, "Database navigator")
        .with_id("db.sidebar")
        .with_bounds(visible_sidebar)
        .with_children(std::move(children));
}

// ---- the workspace

AccessNode workspace(DbClientApp const& app) {
    auto const& session = app.session;
    auto const& l = app.layout.layout;
    auto const& hits = app.layout.hits;

    std::vector<AccessNode> tabs;
    for (auto const& [tab, key] : k_tabs) {
        Flags flags;
        // Exactly one tab is selected, the session's current result tab.
        flags.selected = session.result_tab == tab;
        tabs.push_back(AccessNode(Role::Tab, tab_label(tab))
                           .with_id(fmt::format("db.tab:{}", key))
                           .with_bounds(indexed_rect(hits.tabs, static_cast<std::size_t>(tab)))
                           .with_flags(flags)
                           .with_position(static_cast<int>(tab) + 1, 3));
    }
    // The header band holds the tab list; the tab panel starts below it.
    ui::Rect const header{l.main.x0, l.main.y0, l.main.x1, l.main.y0 + l.header_height};

    Flags run_flags;
    // Run is disabled when the server may not be used or while any request is outstanding.
    run_flags.disabled = !may_use_server(session) || session.worker.outstanding() > 0;
    Flags snippets_flags;
    snippets_flags.expanded = app.input.snippets_open;
    std::vector<AccessNode> tools;
    tools.push_back(AccessNode(Role::Button, "Run query")
                        .with_id("db.query.run")
                        .with_hint("Shortcut: Control Enter")
                        .with_bounds(rect_or_empty(hits.run_button))
                        .with_flags(run_flags));
    tools.push_back(AccessNode(Role::MenuButton, "SQL snippets")
                        .with_id("db.query.snippets")
                        .with_bounds(rect_or_empty(hits.snippets_button))
                        .with_flags(snippets_flags));
    // The transaction badge exists only while transaction_label returns a label.
    if (auto const label = transaction_label(session))
        tools.push_back(AccessNode(Role::Label, std::string(*label))
                            .with_id("db.query.transaction")
                            .with_bounds(rect_or_empty(hits.transaction_badge)));

    auto const& editor = app.editor.editor();
    Flags editor_flags;
    editor_flags.focused = editor.focused();
    editor_flags.multi_line = true;

    std::vector<AccessNode> panel;
    panel.push_back(AccessNode(Role::Toolbar, "Query tools")
                        .with_id("db.query-toolbar")
                        .with_bounds(l.toolbar)
                        .with_children(std::move(tools)));
    std::string editor_hint =
        "Control+Enter runs the statement at the caret or the selection. Control+Shift+F formats "
        "it.";
    // The error offset in the editor text is turned into a line and column, and prepended to the
    // usual hint.
    if (auto const error = app.editor.error_position()) {
        LineColumn const at = line_column(editor.text(), *error);
        editor_hint = fmt::format("Error marked at line {}, column {}; F8 moves there. {}", at.line,
                                  at.column, editor_hint);
    }
    if (auto query_tabs = query_tabs_access(app))
        panel.push_back(std::move(*query_tabs));
    // The editor exposes its full text and both caret and anchor, so a screen reader can read the
    // selection.
    panel.push_back(AccessNode(Role::TextInput, "SQL query")
                        .with_id("db.editor.sql")
                        .with_hint(std::move(editor_hint))
                        .with_value(app.editor_text())
                        .with_bounds(editor.rect())
                        .with_flags(editor_flags)
                        .with_caret({editor.caret(), editor.anchor()}));
    if (auto suggestions = app.completion.popup.accessibility())
        panel.push_back(std::move(*suggestions));
    if (auto tabs = result_tabs_access(app))
        panel.push_back(std::move(*tabs));
    // A plan being shown replaces the query result table; both never appear together.
    if (plan_shown(app))
        panel.push_back(plan_access(app));
    else if (session.query_result)
        panel.push_back(result_table(app, ResultGrid::Query));
    // Beside the tree's fixed nodes: the browsed relation's rows, readable as a table too.
    if (session.table_rows)
        panel.push_back(result_table(app, ResultGrid::Data));
    // In place of the rows: why the chosen relation's rows could not be loaded.
    if (session.table_error && session.result_tab == ResultTab::Data)
        panel.push_back(AccessNode(Role::Label, "✕ " + *session.table_error)
                            .with_id("db.data-error")
                            .with_bounds(l.data_grid));
    panel.push_back(
        AccessNode(Role::Status, pill_text(session)).with_id("db.status").with_bounds(l.info_row));

    // The panel fills the main area from the header's bottom edge down.
    ui::Rect const panel_bounds{l.main.x0, header.y1, l.main.x1, l.main.y1};
    std::vector<AccessNode> children;
    children.push_back(AccessNode(Role::TabList, "Workspace views")
                           .with_id("db.tabs")
                           .with_bounds(header)
                           .with_children(std::move(tabs)));
    // The panel is named after the selected tab.
    children.push_back(AccessNode(Role::TabPanel, tab_label(session.result_tab))
                           .with_id("db.tab-panel")
                           .with_bounds(panel_bounds)
                           .with_children(std::move(panel)));
    return AccessNode(Role::Group, "Database workspace")
        .with_id("db.workspace")
        .with_bounds(l.main)
        .with_children(std::move(children));
}

AccessNode confirmation(DbClientApp const& app) {
    auto const& hits = app.layout.hits;
    std::vector<AccessNode> buttons;
    buttons.push_back(AccessNode(Role::Button, "Cancel")
                          .with_id(k_confirm_cancel_id)
                          .with_bounds(rect_or_empty(hits.confirm_cancel)));
    buttons.push_back(AccessNode(Role::Button, std::string(confirmation_run_label(app)))
                          .with_id(k_confirm_run_id)
                          .with_bounds(rect_or_empty(hits.confirm_run)));
    ui::Rect box;
    // Placed from the Run button. Example: Run ending at x 900, y 600 in a 1280-wide window gives
    // a box at x 400–920, y 378–616. The box is 238 tall and at most 520 wide. Without both
    // buttons it stays empty.
    if (hits.confirm_cancel && hits.confirm_run)
        box = {hits.confirm_run->x1 + 20 - std::min(app.layout.layout.window.width(), 520.0),
               hits.confirm_run->y1 + 16 - 238, hits.confirm_run->x1 + 20,
               hits.confirm_run->y1 + 16};
    // The box holds the focus while it waits: it is what a screen reader speaks when it opens.
    Flags flags;
    flags.focused = true;
    // Data edits are shown in full as the value; any other source shows only confirmation_preview
    // of its SQL.
    bool const edits = app.session.pending_confirmation->source == RunSource::DataEdits;
    return AccessNode(Role::AlertDialog, confirmation_title(app))
        .with_id("db.confirm")
        .with_flags(flags)
        .with_hint(confirmation_connection_line(app))
        .with_value(edits ? app.session.pending_confirmation->sql
                          : confirmation_preview(app.session.pending_confirmation->sql))
        .with_bounds(box)
        .with_children(std::move(buttons));
}

AccessNode snippets_menu(DbClientApp const& app) {
    ui::Rect const anchor = rect_or_empty(app.layout.hits.snippets_button);
    // The menu hangs 2 points under its button and is 240 by 140; with no drawn button, the menu
    // and its items have empty bounds.
    ui::Rect const panel =
        anchor.is_empty() ? ui::Rect{}
                          : ui::Rect{anchor.x0, anchor.y1 + 2, anchor.x0 + 240, anchor.y1 + 142};
    std::vector<AccessNode> items;
    auto const snippets = current_snippets(app);
    int const count = static_cast<int>(snippets.size());
    for (std::size_t i = 0; i < snippets.size(); ++i) {
        ui::Rect row;
        if (!panel.is_empty())
            row = {panel.x0, panel.y0 + 28.0 * static_cast<double>(i), panel.x1,
                   panel.y0 + 28.0 * static_cast<double>(i + 1)};
        // Items are identified by their index in current_snippets, after the shared prefix.
        items.push_back(AccessNode(Role::MenuItem, snippets[i].title)
                            .with_id(fmt::format("{}{}", k_snippet_prefix, i))
                            .with_bounds(row)
                            .with_position(static_cast<int>(i) + 1, count));
    }
    return AccessNode(Role::Menu, "SQL snippets")
        .with_id(k_snippets_menu_id)
        .with_bounds(panel)
        .with_children(std::move(items));
}

} // namespace

std::string table_node_id(std::string_view schema, std::string_view table) {
    // A NUL byte separates the parts, so schema "a.b" with table "c" and schema "a" with table
    // "b.c" get different ids where a dot would merge them.
    std::string id = "db.table:";
    id += schema;
    id += '\0';
    id += table;
    return id;
}

std::string column_node_id(std::string_view schema, std::string_view table,
                           std::string_view column) {
    // Uses the same NUL separation for all three parts, so no two distinct triples that split
    // differently can collide.
    std::string id = "db.column:";
    id += schema;
    id += '\0';
    id += table;
    id += '\0';
    id += column;
    return id;
}

namespace {

AccessNode tls_mode_group(ConnectionDialog const& dialog) {
    std::vector<AccessNode> options;
    ui::Rect all;
    std::size_t const n = dialog.tls_chips.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto const& [mode, rect] = dialog.tls_chips[i];
        Flags flags;
        flags.selected = dialog.tls_mode() == mode;
        // A chip reports focus only when it is selected and neither a text field nor the page
        // button holds the keyboard.
        flags.focused = flags.selected && !dialog.focused() && !dialog.page_button_focused();
        options.push_back(AccessNode(Role::RadioButton, std::string(tls_mode_name(mode)))
                              .with_id(fmt::format("db.modal.tls:{}", tls_mode_name(mode)))
                              .with_bounds(rect)
                              .with_flags(flags)
                              .with_position(static_cast<int>(i) + 1, static_cast<int>(n)));
        // The group's bounds cover every chip, starting from the first chip.
        all = all.is_empty() ? rect : all.union_with(rect);
    }
    return AccessNode(Role::Group, "TLS mode")
        .with_id("db.modal.tls")
        .with_bounds(all)
        .with_children(std::move(options));
}

} // namespace

ui::a11y::AccessNode dialog_accessibility(DbClientApp const& app) {
    auto const& dialog = app.dialog;
    std::vector<AccessNode> options;
    // A fixed order gives each engine its position out of 3, whatever order the chips were laid
    // out in.
    constexpr std::array engines{EngineKind::Sqlite, EngineKind::Postgres, EngineKind::Mysql};
    for (std::size_t i = 0; i < engines.size(); ++i) {
        ui::Rect bounds;
        // An engine with no chip keeps empty bounds; if several chips name it, the last one wins.
        for (auto const& chip : dialog.engine_chips)
            if (chip.engine == engines[i])
                bounds = chip.rect;
        Flags flags;
        flags.selected = dialog.engine() == engines[i];
        // No field focused: the switch has the keyboard, on its chosen engine.
        flags.focused = flags.selected && !dialog.focused() && !dialog.page_button_focused();
        options.push_back(AccessNode(Role::RadioButton, std::string(engine_label(engines[i])))
                              .with_id(fmt::format("db.modal.engine:{}", engine_name(engines[i])))
                              .with_bounds(bounds)
                              .with_flags(flags)
                              .with_position(static_cast<int>(i) + 1, 3));
    }
    ui::Rect chips;
    for (auto const& chip : dialog.engine_chips)
        chips = chips.is_empty() ? chip.rect : chips.union_with(chip.rect);

    std::vector<AccessNode> children;
    // The Security page shows the TLS group in place of the engine switch; the engine options
    // built above are then dropped.
    if (dialog.page() == DialogPage::Security)
        children.push_back(tls_mode_group(dialog));
    else
        children.push_back(AccessNode(Role::Group, "Database engine")
                               .with_id("db.modal.engine")
                               .with_bounds(chips)
                               .with_children(std::move(options)));
    // Only the fields the dialog currently shows get nodes, each with its laid-out rectangle or
    // empty bounds.
    for (DialogField field : dialog.visible_fields()) {
        auto const& info = dialog_field_info(field);
        auto const& input = dialog.input(field);
        ui::Rect bounds;
        for (auto const& r : dialog.field_rects)
            if (r.field == field)
                bounds = r.rect;
        Flags flags;
        flags.focused = input.focused();
        // Password fields are flagged protected.
        flags.is_protected = input.is_password();
        AccessNode node = AccessNode(Role::TextInput, info.access_label)
                              .with_id(fmt::format("db.modal.field:{}", info.key))
                              .with_bounds(bounds)
                              .with_flags(flags);
        // A password is marked protected and carries neither its text nor its caret.
        if (!input.is_password()) {
            node.value = input.text();
            node.text_caret = ui::a11y::TextCaret{input.caret(), input.anchor()};
        }
        children.push_back(std::move(node));
    }
    if (dialog.keyring_box_visible())
        children.push_back(keyring_box_accessibility(dialog.keyring_box, "db.modal.keyring"));
    if (!dialog.browse_rect.is_empty())
        children.push_back(AccessNode(Role::Button, "Browse…")
                               .with_id("db.modal.browse")
                               .with_hint("Choose the SQLite file")
                               .with_bounds(dialog.browse_rect));
    // Per-field browse buttons are skipped for fields that are hidden on the current page.
    for (auto const& b : dialog.browse_rects) {
        if (!dialog.is_visible(b.field))
            continue;
        auto const& info = dialog_field_info(b.field);
        children.push_back(AccessNode(Role::Button, "Browse…")
                               .with_id(fmt::format("db.modal.browse:{}", info.key))
                               .with_hint(fmt::format("Choose the {}", info.access_label))
                               .with_bounds(b.rect));
    }
    // The page button is offered only for non-SQLite engines, and its label, id and hint switch
    // with the page being shown.
    if (!dialog.page_rect.is_empty() && dialog.engine() != EngineKind::Sqlite) {
        bool const security = dialog.page() == DialogPage::Security;
        Flags flags;
        flags.focused = dialog.page_button_focused();
        children.push_back(AccessNode(Role::Button, security ? "Back" : "Security…")
                               .with_id(security ? "db.modal.back" : "db.modal.security")
                               .with_hint(security ? "Back to the connection fields"
                                                   : "TLS mode, certificates and an SSH tunnel")
                               .with_bounds(dialog.page_rect)
                               .with_flags(flags));
    }
    // Cancel and Save are always present, whatever the engine or page.
    children.push_back(AccessNode(Role::Button, "Cancel")
                           .with_id("db.modal.cancel")
                           .with_bounds(dialog.cancel_rect));
    children.push_back(AccessNode(Role::Button, "Save connection")
                           .with_id("db.modal.save")
                           .with_bounds(dialog.save_rect));
    return AccessNode(Role::Dialog,
                      dialog.editing() ? "Edit database connection" : "New database connection")
        .with_id("db.modal")
        .with_hint("Enter connection details. Passwords stay on this device.")
        .with_bounds(dialog.dialog_rect)
        .with_children(std::move(children));
}

std::optional<ui::a11y::AccessNode> workspace_accessibility(DbClientApp const& app) {
    // Modals are checked in this order, and the first one open becomes the whole tree.
    if (app.dialog.is_open())
        return dialog_accessibility(app);
    if (app.password_prompt.is_open())
        return password_prompt_accessibility(app);
    if (app.questions.is_open())
        return question_accessibility(app);
    if (app.csv_import.is_open())
        return csv_import_accessibility(app);
    // With no profiles, no tree is returned.
    if (app.session.profiles.empty())
        return std::nullopt; // the empty state describes itself

    std::vector<AccessNode> children;
    // The sidebar comes before the workspace, giving the tree's reading order.
    children.push_back(sidebar(app));
    children.push_back(workspace(app));
    // Controls beyond the fixed tree: the running query's Cancel and the Data tab's paging.
    if (auto cancel_node = query_cancel_access_node(app))
        children.push_back(std::move(*cancel_node));
    if (auto more_node = load_more_access_node(app))
        children.push_back(std::move(*more_node));
    for (auto& node : data_paging_access_nodes(app))
        children.push_back(std::move(node));
    for (auto& node : data_controls_access_nodes(app))
        children.push_back(std::move(node));
    // The toggle reports expanded when the flap is effectively open, not merely when its mode is
    // Open.
    if (sidebar_toggle_shown(app)) {
        Flags flags;
        flags.expanded = sidebar_effectively_open(app);
        children.push_back(AccessNode(Role::ToggleButton, "Toggle database navigator")
                               .with_id("db.sidebar.toggle")
                               .with_bounds(rect_or_empty(app.layout.hits.sidebar_toggle))
                               .with_flags(flags));
    }
    // Focus is cleared before the editor is appended, so the focus marks of nodes added earlier do
    // not compete with it.
    if (auto editor = cell_editor_access_node(app)) {
        // The editor over the cell holds the keyboard while it is open.
        for (auto& child : children)
            child.clear_focus();
        children.push_back(std::move(*editor));
    }
    if (app.session.pending_confirmation) {
        // Modal: the window under the box keeps no focus of its own.
        for (auto& child : children)
            child.clear_focus();
        children.push_back(confirmation(app));
    }
    // The snippets menu is added only on the Query tab, even when it is flagged open elsewhere.
    if (app.input.snippets_open && app.session.result_tab == ResultTab::Query)
        children.push_back(snippets_menu(app));
    if (app.cell_viewer.is_open()) {
        // Modal: the dialog holds the focus.
        for (auto& child : children)
            child.clear_focus();
        children.push_back(app.cell_viewer.accessibility());
    }
    AccessNode root = AccessNode(Role::Application, k_window_title)
                          .with_hint("Collaborative database connections and SQL workspace")
                          .with_bounds(app.layout.layout.window)
                          .with_children(std::move(children));
    // Exactly the node with keyboard focus says so (the editor's own flag included).
    ui::a11y::mark_focus(root, focused_node_id(app));
    return root;
}

// ---- the sidebar's flap

bool sidebar_effectively_open(DbClientApp const& app) {
    auto const& flap = app.layout.flap;
    // Open always shows the sidebar. Automatic shows it only on a window at least k_wide_from wide
    // where the wide preference is open. Any other case leaves it closed.
    bool const wide = app.layout.layout.window.width() >= k_wide_from;
    return flap.mode == ui::FlapMode::Open ||
           (flap.mode == ui::FlapMode::Automatic && flap.wide_preference_open && wide);
}

bool sidebar_toggle_shown(DbClientApp const& app) {
    // Delegates to the flap-level overload with the current window width.
    return view::sidebar_toggle_shown(app.layout.flap, app.layout.layout.window.width());
}

} // namespace dbc::view
