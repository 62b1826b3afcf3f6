#include "app/ui/accessibility.hpp"

#include "app/display_name.hpp"
#include "app/ui/data_paging.hpp"
#include "app/ui/query_cancel.hpp"

#include "app/connection_loss.hpp"
#include "app/db_client_app.hpp"
#include "app/queries.hpp"
#include "app/ui/accessibility_tables.hpp"
#include "app/ui/confirmation_export.hpp"
#include "app/ui/focus_order.hpp"
#include "doc/sample.hpp"

#include <fmt/format.h>

namespace dbc::view {

using ui::a11y::AccessNode;
using ui::a11y::Flags;
using ui::a11y::Role;

namespace {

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
    return "Query";
}

ui::Rect rect_or_empty(std::optional<ui::Rect> const& r) {
    return r.value_or(ui::Rect{});
}

ui::Rect indexed_rect(std::vector<IndexedRect> const& rects, std::size_t index) {
    for (auto const& r : rects)
        if (r.index == index)
            return r.rect;
    return {};
}

// ---- the sidebar

AccessNode connection_item(DbClientApp const& app, std::size_t index) {
    auto const& session = app.session;
    auto const& profile = session.profiles[index];
    std::string const id = profile.id.to_string();
    ui::Rect const row = indexed_rect(app.layout.hits.connection_rows, index);

    AccessNode button = AccessNode(Role::Button, visible_name(profile.name))
                            .with_id("db.connection:" + id)
                            .with_hint(connection_subtitle(profile))
                            .with_bounds(row);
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
        if (remove.is_empty() && !row.is_empty())
            remove = {row.x1 - 30, row.y0 + 10, row.x1 - 8, row.y1 - 10};
        children.push_back(
            AccessNode(Role::Button, fmt::format("Remove {}", isolated_name(profile.name)))
                .with_id("db.connection.remove:" + id)
                .with_bounds(remove));
    }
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
    double header_height = 26.0;
    double row_height = 24.0;
    std::size_t first_row = 0;

    ui::Rect row(std::size_t display_index) const {
        if (display_index < first_row)
            return {};
        double const y =
            area.y0 + header_height + static_cast<double>(display_index - first_row) * row_height;
        if (y + row_height > area.y1)
            return {};
        return {area.x0 + 4, y, area.x1 - 4, y + row_height};
    }
};

AccessNode schema_tree(DbClientApp const& app) {
    auto const& tree = app.tree;
    TreeGeometry const g{app.layout.layout.schema_area, tree.header_height, tree.row_height,
                         tree.first_row};
    std::vector<AccessNode> schemas;
    std::size_t row = 0;
    for (auto const& schema : app.session.catalog) {
        bool const expanded = tree.expanded_schemas.contains(schema.name);
        ui::Rect const schema_row = g.row(row++);
        std::vector<AccessNode> relations;
        int const count = static_cast<int>(schema.tables.size());
        for (std::size_t i = 0; i < schema.tables.size(); ++i) {
            auto const& table = schema.tables[i];
            ui::Rect bounds;
            if (expanded) {
                bounds = g.row(row++);
                if (tree.expanded_relations.contains({schema.name, table.name}))
                    row += table.columns.size();
            }
            bool const open = tree.expanded_relations.contains({schema.name, table.name});
            std::vector<AccessNode> columns;
            if (open) {
                int const column_count = static_cast<int>(table.columns.size());
                for (std::size_t c = 0; c < table.columns.size(); ++c) {
                    auto const& column = table.columns[c];
                    columns.push_back(
                        AccessNode(Role::TreeItem, column.name)
                            .with_id(column_node_id(schema.name, table.name, column.name))
                            .with_hint(column.data_type)
                            .with_bounds(expanded ? g.row(row - table.columns.size() + c)
                                                  : ui::Rect{})
                            .with_position(static_cast<int>(c) + 1, column_count));
                }
            }
            Flags flags;
            flags.selected =
                tree.highlighted && *tree.highlighted == std::pair{schema.name, table.name};
            if (!table.columns.empty())
                flags.expanded = open;
            relations.push_back(AccessNode(Role::TreeItem, visible_name(table.name))
                                    .with_id(table_node_id(schema.name, table.name))
                                    .with_hint(std::string(table_kind_label(table.kind)))
                                    .with_bounds(bounds)
                                    .with_flags(flags)
                                    .with_position(static_cast<int>(i) + 1, count)
                                    .with_children(std::move(columns)));
        }
        Flags flags;
        flags.expanded = expanded;
        schemas.push_back(AccessNode(Role::TreeItem, visible_name(schema.name))
                              .with_id("db.schema:" + schema.name)
                              .with_bounds(schema_row)
                              .with_flags(flags)
                              .with_children(std::move(relations)));
    }
    int const count = static_cast<int>(schemas.size());
    for (int i = 0; i < count; ++i) {
        schemas[static_cast<std::size_t>(i)].position_in_set = i + 1;
        schemas[static_cast<std::size_t>(i)].set_size = count;
    }
    return AccessNode(Role::Tree, "Schema")
        .with_id("db.schema-tree")
        .with_bounds(app.layout.layout.schema_area)
        .with_children(std::move(schemas));
}

AccessNode sidebar(DbClientApp const& app) {
    auto const& hits = app.layout.hits;
    std::vector<AccessNode> items;
    ui::Rect list_bounds;
    for (std::size_t i = 0; i < app.session.profiles.size(); ++i) {
        items.push_back(connection_item(app, i));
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
    children.push_back(schema_tree(app));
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
        flags.selected = session.result_tab == tab;
        tabs.push_back(AccessNode(Role::Tab, tab_label(tab))
                           .with_id(fmt::format("db.tab:{}", key))
                           .with_bounds(indexed_rect(hits.tabs, static_cast<std::size_t>(tab)))
                           .with_flags(flags)
                           .with_position(static_cast<int>(tab) + 1, 3));
    }
    ui::Rect const header{l.main.x0, l.main.y0, l.main.x1, l.main.y0 + l.header_height};

    Flags run_flags;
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
    if (auto const error = app.editor.error_position()) {
        LineColumn const at = line_column(editor.text(), *error);
        editor_hint = fmt::format("Error marked at line {}, column {}; F8 moves there. {}", at.line,
                                  at.column, editor_hint);
    }
    panel.push_back(AccessNode(Role::TextInput, "SQL query")
                        .with_id("db.editor.sql")
                        .with_hint(std::move(editor_hint))
                        .with_value(app.editor_text())
                        .with_bounds(editor.rect())
                        .with_flags(editor_flags)
                        .with_caret({editor.caret(), editor.anchor()}));
    if (session.query_result)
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

    ui::Rect const panel_bounds{l.main.x0, header.y1, l.main.x1, l.main.y1};
    std::vector<AccessNode> children;
    children.push_back(AccessNode(Role::TabList, "Workspace views")
                           .with_id("db.tabs")
                           .with_bounds(header)
                           .with_children(std::move(tabs)));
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
    buttons.push_back(AccessNode(Role::Button, "Run")
                          .with_id(k_confirm_run_id)
                          .with_bounds(rect_or_empty(hits.confirm_run)));
    ui::Rect box;
    if (hits.confirm_cancel && hits.confirm_run)
        box = {hits.confirm_run->x1 + 20 - std::min(app.layout.layout.window.width(), 520.0),
               hits.confirm_run->y1 + 16 - 238, hits.confirm_run->x1 + 20,
               hits.confirm_run->y1 + 16};
    // The box holds the focus while it waits: it is what a screen reader speaks when it opens.
    Flags flags;
    flags.focused = true;
    return AccessNode(Role::AlertDialog, k_confirm_title)
        .with_id("db.confirm")
        .with_flags(flags)
        .with_hint(confirmation_connection_line(app))
        .with_value(confirmation_preview(app.session.pending_confirmation->sql))
        .with_bounds(box)
        .with_children(std::move(buttons));
}

AccessNode snippets_menu(DbClientApp const& app) {
    ui::Rect const anchor = rect_or_empty(app.layout.hits.snippets_button);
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
    std::string id = "db.table:";
    id += schema;
    id += '\0';
    id += table;
    return id;
}

std::string column_node_id(std::string_view schema, std::string_view table,
                           std::string_view column) {
    std::string id = "db.column:";
    id += schema;
    id += '\0';
    id += table;
    id += '\0';
    id += column;
    return id;
}

ui::a11y::AccessNode dialog_accessibility(DbClientApp const& app) {
    auto const& dialog = app.dialog;
    std::vector<AccessNode> options;
    constexpr std::array engines{EngineKind::Sqlite, EngineKind::Postgres, EngineKind::Mysql};
    for (std::size_t i = 0; i < engines.size(); ++i) {
        ui::Rect bounds;
        for (auto const& chip : dialog.engine_chips)
            if (chip.engine == engines[i])
                bounds = chip.rect;
        Flags flags;
        flags.selected = dialog.engine() == engines[i];
        // No field focused: the switch has the keyboard, on its chosen engine.
        flags.focused = flags.selected && !dialog.focused();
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
    children.push_back(AccessNode(Role::Group, "Database engine")
                           .with_id("db.modal.engine")
                           .with_bounds(chips)
                           .with_children(std::move(options)));
    for (DialogField field : dialog.visible_fields()) {
        auto const& info = dialog_field_info(field);
        auto const& input = dialog.input(field);
        ui::Rect bounds;
        for (auto const& r : dialog.field_rects)
            if (r.field == field)
                bounds = r.rect;
        Flags flags;
        flags.focused = input.focused();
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
    if (!dialog.browse_rect.is_empty())
        children.push_back(AccessNode(Role::Button, "Browse…")
                               .with_id("db.modal.browse")
                               .with_hint("Choose the SQLite file")
                               .with_bounds(dialog.browse_rect));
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
    if (app.dialog.is_open())
        return dialog_accessibility(app);
    if (app.password_prompt.is_open())
        return password_prompt_accessibility(app);
    if (app.session.profiles.empty())
        return std::nullopt; // the empty state describes itself

    std::vector<AccessNode> children;
    children.push_back(sidebar(app));
    children.push_back(workspace(app));
    // Controls beyond the fixed tree: the running query's Cancel and the Data tab's paging.
    if (auto cancel_node = query_cancel_access_node(app))
        children.push_back(std::move(*cancel_node));
    for (auto& node : data_paging_access_nodes(app))
        children.push_back(std::move(node));
    if (sidebar_toggle_shown(app)) {
        Flags flags;
        flags.expanded = sidebar_effectively_open(app);
        children.push_back(AccessNode(Role::ToggleButton, "Toggle database navigator")
                               .with_id("db.sidebar.toggle")
                               .with_bounds(rect_or_empty(app.layout.hits.sidebar_toggle))
                               .with_flags(flags));
    }
    if (app.session.pending_confirmation) {
        // Modal: the window under the box keeps no focus of its own.
        for (auto& child : children)
            child.clear_focus();
        children.push_back(confirmation(app));
    }
    if (app.input.snippets_open && app.session.result_tab == ResultTab::Query)
        children.push_back(snippets_menu(app));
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
    bool const wide = app.layout.layout.window.width() >= k_wide_from;
    return flap.mode == ui::FlapMode::Open ||
           (flap.mode == ui::FlapMode::Automatic && flap.wide_preference_open && wide);
}

bool sidebar_toggle_shown(DbClientApp const& app) {
    return view::sidebar_toggle_shown(app.layout.flap, app.layout.layout.window.width());
}

} // namespace dbc::view
