#pragma once

// The SQL editor embedded on the Query tab, the divider below it and its resize menu.

#include "platform/doc/document.hpp"
#include "platform/ui/widget.hpp"
#include "platform/ui/widgets/code_editor.hpp"
#include "platform/ui/widgets/context_menu.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

// The editor as a child widget the toolkit can address for layout, focus and accessibility.
class QueryEditorChild final : public ui::Widget {
public:
    QueryEditorChild();

    ui::CodeEditor& editor() { return m_editor; }
    ui::CodeEditor const& editor() const { return m_editor; }

    void draw(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme) override;
    void handle_event(ui::Event const& event, ui::EventContext& ctx) override;
    std::optional<ui::a11y::AccessNode> accessibility() const override;
    ui::ActionResult semantic_action(std::string_view id,
                                     ui::SemanticAction const& action) override;
    ui::CursorShape cursor(ui::Point pointer) const override;
    bool needs_commit() const override;
    std::optional<ui::Rect> ime_cursor_rect() const override;
    std::optional<std::string> get_state() const override;
    void set_state(std::string_view state) override;
    std::optional<ui::TextReview> text_review() const override;

private:
    ui::CodeEditor m_editor;
};

enum class EditorHeightMode : std::uint8_t { Automatic, Manual };

struct EditorHeight {
    EditorHeightMode mode = EditorHeightMode::Automatic;
    double manual = 0.0; // never below 0
};

enum class DividerAction : std::uint8_t { Adjust, Reset, OpenMenu };

struct PendingDividerAction {
    DividerAction action = DividerAction::Adjust;
    double delta = 0.0; // for Adjust
};

// The thin bar between the editor and the results: drag, keys, focus, drawing.
class QueryDivider final : public ui::Widget {
public:
    static constexpr char const* k_id = "db.query-divider";
    // One step of the arrow keys, the menu items and the accessibility actions.
    static constexpr double k_step = 24.0;

    void set_rect(ui::Rect const& rect) { m_rect = rect; }
    ui::Rect rect() const { return m_rect; }
    bool focused() const { return m_focused; }
    void set_focused(bool focused) { m_focused = focused; }
    // The pending action, once.
    std::optional<PendingDividerAction> take_pending();
    void set_pending(PendingDividerAction action) { m_pending = action; }
    // The editor height the layout settled on, for the accessible value.
    void set_editor_height(double height, EditorHeightMode mode) {
        m_editor_height = height;
        m_mode = mode;
    }

    void draw(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme) override;
    void handle_event(ui::Event const& event, ui::EventContext& ctx) override;
    std::optional<ui::a11y::AccessNode> accessibility() const override;
    ui::ActionResult semantic_action(std::string_view id,
                                     ui::SemanticAction const& action) override;
    ui::CursorShape cursor(ui::Point pointer) const override;

private:
    ui::Rect m_rect;
    bool m_focused = false;
    std::optional<PendingDividerAction> m_pending;
    double m_editor_height = 0.0;
    EditorHeightMode m_mode = EditorHeightMode::Automatic;
};

// The divider's three-item menu: increase, decrease, reset automatic height.
class QueryResizeMenu final : public ui::Widget {
public:
    static constexpr char const* k_id = "db.query-resize-menu";

    QueryResizeMenu();
    ui::ContextMenu& menu() { return m_menu; }
    ui::ContextMenu const& menu() const { return m_menu; }

    void draw(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme) override;
    void handle_event(ui::Event const& event, ui::EventContext& ctx) override;
    std::optional<ui::a11y::AccessNode> accessibility() const override;
    ui::ActionResult semantic_action(std::string_view id,
                                     ui::SemanticAction const& action) override;
    ui::CursorShape cursor(ui::Point pointer) const override;

private:
    ui::ContextMenu m_menu;
};

// ---- height rules; each recomputes the layout

// Stores the mode and max(0, height).
void set_editor_height(DbClientApp& app, EditorHeightMode mode, double height);
// Manual height := (the manual height in manual mode, else the editor's current height) + delta.
void adjust_editor_height(DbClientApp& app, double delta);
// Back to automatic; the manual height is not used again until a new one is set.
void reset_editor_height(DbClientApp& app);
// Opens the resize menu under the divider, inside main, with its first item focused.
void open_resize_menu(DbClientApp& app);

// Binds the editor to the document's SQL text (created when missing) and pulls it in.
void bind_editor(DbClientApp& app, doc::Document& document);
// Runs what the divider and the resize menu left pending (each consumed once).
void apply_editor_commands(DbClientApp& app);
// Replaces the document's SQL text by `sql` with the smallest splice, then pulls it in.
void insert_snippet(DbClientApp& app, std::string_view sql);

} // namespace dbc::view
