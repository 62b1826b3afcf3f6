#include "app/ui/query_editor.hpp"

#include "app/db_client_app.hpp"
#include "doc/workspace_document.hpp"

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
std::optional<ui::a11y::AccessNode> QueryEditorChild::accessibility() const {
    return m_editor.accessibility();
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
void QueryDivider::draw(ui::Scene&, ui::TextRenderer&, ui::Theme const&) {}
void QueryDivider::handle_event(ui::Event const&, ui::EventContext&) {}
std::optional<ui::a11y::AccessNode> QueryDivider::accessibility() const {
    return std::nullopt;
}
ui::ActionResult QueryDivider::semantic_action(std::string_view, ui::SemanticAction const&) {
    return ui::ActionResult::NotHandled;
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

void apply_editor_commands(DbClientApp& app) {
    (void)app.divider.take_pending(); // FIXME: adjust, reset and the menu
    (void)app.resize_menu.menu().take_chosen();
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
