#pragma once

// The SQL editor embedded on the Query tab, the divider below it and its resize menu.

#include "app/editor/editor_statement.hpp"
#include "app/editor/snippets.hpp"
#include "platform/doc/document.hpp"
#include "platform/ui/widget.hpp"
#include "platform/ui/widgets/code_editor.hpp"
#include "platform/ui/widgets/context_menu.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

    // ---- what ran from the editor, and the marks that show it
    // Records the statement about to run and tints it until `until`.
    void begin_run(EditorStatement statement, ui::Instant until);
    std::optional<EditorStatement> const& sent() const { return m_sent; }
    // Drops the tint once its time is over; true while it lasts.
    bool settle_flash(ui::Instant now);
    // A tint is up and frames must come until it is dropped.
    bool flash_pending() const { return m_flash_until.has_value(); }
    // Marks the error at `position` (scalar values) with the failure that put it there.
    void mark_error(std::size_t position, std::uint64_t failure);
    std::uint64_t seen_failure() const { return m_seen_failure; }
    void set_seen_failure(std::uint64_t failure) { m_seen_failure = failure; }
    // The marked error's position while its mark stands (an edit removes it).
    std::optional<std::size_t> error_position() const;

    // Trades everything with another tab's editor (text binding, caret, undo, marks).
    friend void swap(QueryEditorChild& a, QueryEditorChild& b) noexcept;

private:
    ui::CodeEditor m_editor;
    std::optional<EditorStatement> m_sent;
    std::optional<ui::Instant> m_flash_until;
    std::uint64_t m_seen_failure = 0;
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

// Binds the editor to the current query tab's text (created when missing) and pulls it in.
void bind_editor(DbClientApp& app, doc::Document& document);
// Runs what the divider and the resize menu left pending (each consumed once).
void apply_editor_commands(DbClientApp& app);
// Inserts `sql` at the caret, replacing only the selection, as one undoable edit (Control+Z
// gives back the text exactly as it was).
void insert_snippet(DbClientApp& app, std::string_view sql);
// Replaces the whole editor text by `sql` as one undoable edit.
void replace_editor_sql(DbClientApp& app, std::string_view sql);
// The Run button and Control+Enter: the selection, else the statement under the caret, else
// the whole text, through the one confirmation check; the statement is tinted for a moment.
void run_editor_statement(DbClientApp& app);
// A new failure of what the editor sent: its error is marked where the engine found it, and
// the status says the line and column. Also ends the tint. Each frame, before the status is
// announced.
void observe_editor_answers(DbClientApp& app, ui::Instant now);
// Keys of the editor: F8 (to the marked error), Control+Shift+F (format, while the editor has
// focus). True when taken.
bool editor_key(DbClientApp& app, ui::KeyEvent const& key);
// Formats the selection, else the statement under the caret, as one undoable edit.
void format_editor_statement(DbClientApp& app);
// The caret to the marked error; false when none is marked.
bool go_to_error(DbClientApp& app);
// The "Snippets ▾" menu's entries for the active connection.
std::vector<EditorSnippet> current_snippets(DbClientApp const& app);

} // namespace dbc::view
