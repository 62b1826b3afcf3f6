#include "app/ui/query_editor.hpp"

#include "app/db_client_app.hpp"
#include "doc/workspace_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dbc::view {

QueryEditorChild::QueryEditorChild()
    : m_editor(ui::CodeEditor::local()
                   .with_language(ui::CodeEditor::k_language_sql)
                   .with_id("sql-editor")) {}

void QueryEditorChild::draw(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme) {
    m_editor.draw_embedded(scene, text, theme);
}
void QueryEditorChild::handle_event(ui::Event const& event, ui::EventContext& ctx) {
    m_editor.handle_event(event, ctx);
}
// The workspace's tree exposes the editor once, as "SQL query" in the tab panel, and routes its
// actions here. A node of its own would be a second text object with the same text, caret and
// focus: screen readers would speak every edit twice.
std::optional<ui::a11y::AccessNode> QueryEditorChild::accessibility() const {
    return std::nullopt;
}
ui::ActionResult QueryEditorChild::semantic_action(std::string_view id,
                                                   ui::SemanticAction const& action) {
    return m_editor.semantic_action(id, action);
}
ui::CursorShape QueryEditorChild::cursor(ui::Point pointer) const {
    return m_editor.cursor(pointer);
}
bool QueryEditorChild::needs_commit() const {
    return m_editor.needs_commit();
}
std::optional<ui::Rect> QueryEditorChild::ime_cursor_rect() const {
    return m_editor.ime_cursor_rect();
}
std::optional<std::string> QueryEditorChild::get_state() const {
    return m_editor.get_state();
}
void QueryEditorChild::set_state(std::string_view state) {
    m_editor.set_state(state);
}
std::optional<ui::TextReview> QueryEditorChild::text_review() const {
    return m_editor.text_review();
}

std::optional<PendingDividerAction> QueryDivider::take_pending() {
    return std::exchange(m_pending, std::nullopt);
}
void QueryDivider::draw(ui::Scene& scene, ui::TextRenderer&, ui::Theme const& theme) {
    if (m_rect.is_empty())
        return;
    ui::Point const c = m_rect.center();
    scene.fill_rect({m_rect.x0 + 8.0, c.y - 0.5, m_rect.x1 - 8.0, c.y + 0.5}, theme.colors.line);
    ui::Rect const grip{c.x - 24.0, c.y - 1.5, c.x + 24.0, c.y + 1.5};
    scene.fill_rounded_rect(grip, grip.capped_radius(1.5),
                            m_focused ? theme.colors.accent : theme.colors.text_secondary);
}

void QueryDivider::handle_event(ui::Event const& event, ui::EventContext& ctx) {
    auto const* key = std::get_if<ui::KeyEvent>(&event);
    if (key == nullptr || !key->pressed || !m_focused)
        return;
    if (key->is(ui::NamedKey::ArrowDown))
        m_pending = PendingDividerAction{DividerAction::Adjust, k_step};
    else if (key->is(ui::NamedKey::ArrowUp))
        m_pending = PendingDividerAction{DividerAction::Adjust, -k_step};
    else if (key->is(ui::NamedKey::Home))
        m_pending = PendingDividerAction{DividerAction::Reset, 0.0};
    else if (key->is(ui::NamedKey::Enter) || key->is(ui::NamedKey::Space) ||
             key->is(ui::NamedKey::ContextMenu) ||
             (key->is(ui::NamedKey::F10) && key->modifiers.shift))
        m_pending = PendingDividerAction{DividerAction::OpenMenu, 0.0};
    else
        return;
    ctx.set_handled();
}

std::optional<ui::a11y::AccessNode> QueryDivider::accessibility() const {
    auto const pixels = static_cast<long long>(std::llround(m_editor_height));
    std::string value = m_mode == EditorHeightMode::Automatic
                            ? fmt::format("Automatic, {} pixels", pixels)
                            : fmt::format("Manual, {} pixels", pixels);
    ui::a11y::Flags flags;
    flags.focused = m_focused;
    return ui::a11y::AccessNode(ui::a11y::Role::Splitter, "Query editor height")
        .with_id(k_id)
        .with_hint("Arrow keys resize. Home resets automatic height. Enter opens resize actions.")
        .with_value(std::move(value))
        .with_bounds(m_rect)
        .with_flags(flags);
}

ui::ActionResult QueryDivider::semantic_action(std::string_view id,
                                               ui::SemanticAction const& action) {
    if (id != k_id)
        return ui::ActionResult::NotHandled;
    switch (action.kind) {
    case ui::ActionKind::Increment:
        m_pending = PendingDividerAction{DividerAction::Adjust, k_step};
        return ui::ActionResult::Handled;
    case ui::ActionKind::Decrement:
        m_pending = PendingDividerAction{DividerAction::Adjust, -k_step};
        return ui::ActionResult::Handled;
    case ui::ActionKind::ShowMenu:
    case ui::ActionKind::Activate:
        m_pending = PendingDividerAction{DividerAction::OpenMenu, 0.0};
        return ui::ActionResult::Handled;
    default:
        return ui::ActionResult::NotHandled;
    }
}

ui::CursorShape QueryDivider::cursor(ui::Point) const {
    return ui::CursorShape::RowResize;
}

QueryResizeMenu::QueryResizeMenu() : m_menu(k_id) {
    m_menu.push("Increase query height", "db.increase-query-height")
        .push("Decrease query height", "db.decrease-query-height")
        .push("Reset automatic query height", "db.reset-query-height");
}
void QueryResizeMenu::draw(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme) {
    m_menu.draw(scene, text, theme);
}
void QueryResizeMenu::handle_event(ui::Event const& event, ui::EventContext& ctx) {
    m_menu.handle_event(event, ctx);
}
std::optional<ui::a11y::AccessNode> QueryResizeMenu::accessibility() const {
    return m_menu.accessibility();
}
ui::ActionResult QueryResizeMenu::semantic_action(std::string_view id,
                                                  ui::SemanticAction const& action) {
    return m_menu.semantic_action(id, action);
}
ui::CursorShape QueryResizeMenu::cursor(ui::Point pointer) const {
    return m_menu.cursor(pointer);
}

void bind_editor(DbClientApp& app, doc::Document& document) {
    auto text = ensure_editor_text(document);
    if (!text) {
        std::fprintf(stderr, "the editor text cannot be created: %s\n", text.error().c_str());
        return;
    }
    app.editor.editor().bind_text(document, *text);
    app.editor.editor().pull();
}

void set_editor_height(DbClientApp& app, EditorHeightMode mode, double height) {
    app.editor_height.mode = mode;
    if (mode == EditorHeightMode::Manual)
        app.editor_height.manual = std::max(0.0, height);
    relayout_workspace(app);
}

void adjust_editor_height(DbClientApp& app, double delta) {
    double const base = app.editor_height.mode == EditorHeightMode::Manual
                            ? app.editor_height.manual
                            : app.layout.layout.editor.height();
    set_editor_height(app, EditorHeightMode::Manual, base + delta);
}

void reset_editor_height(DbClientApp& app) {
    set_editor_height(app, EditorHeightMode::Automatic, app.editor_height.manual);
}

void open_resize_menu(DbClientApp& app) {
    auto& menu = app.resize_menu.menu();
    menu.open_anchored(app.layout.layout.divider, app.layout.layout.main);
    menu.focus_first_action();
}

void apply_editor_commands(DbClientApp& app) {
    if (auto pending = app.divider.take_pending()) {
        switch (pending->action) {
        case DividerAction::Adjust:
            adjust_editor_height(app, pending->delta);
            break;
        case DividerAction::Reset:
            reset_editor_height(app);
            break;
        case DividerAction::OpenMenu:
            open_resize_menu(app);
            break;
        }
    }
    if (auto chosen = app.resize_menu.menu().take_chosen()) {
        switch (*chosen) {
        case 0:
            adjust_editor_height(app, QueryDivider::k_step);
            break;
        case 1:
            adjust_editor_height(app, -QueryDivider::k_step);
            break;
        case 2:
            reset_editor_height(app);
            break;
        default:
            break;
        }
    }
}

void insert_snippet(DbClientApp& app, std::string_view sql) {
    if (auto* document = app.document()) {
        if (auto r = replace_editor_text(*document, sql); !r)
            std::fprintf(stderr, "the snippet cannot be inserted: %s\n", r.error().c_str());
        app.editor.editor().pull();
    } else {
        app.editor.editor().set_text(sql);
    }
}

} // namespace dbc::view
