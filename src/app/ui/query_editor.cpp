/*
 * Wraps the shared code editor as the Query tab's editor, adds the divider below it and its resize
 * menu, and ties them to the app: running, formatting and error-marking the statement under the
 * caret. Divider keys and accessibility actions only record a pending action;
 * apply_editor_commands later takes it and the menu's chosen item and turns them into height
 * changes through set_editor_height, which relayouts the workspace. Running tints the sent
 * statement with a highlight mark until settle_flash passes its deadline; observe_editor_answers
 * maps a new editor failure's offset back into the text and replaces the marks with an error
 * underline that go_to_error (F8) jumps to.
 */
#include "app/ui/query_editor.hpp"

#include "app/db_client_app.hpp"
#include "app/queries.hpp"
#include "app/ui/focus_order.hpp"
#include "doc/query_tabs_document.hpp"
#include "doc/workspace_document.hpp"
#include "engines/sql_format.hpp"
#include "engines/statement_range.hpp"
#include "platform/ui/announce.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace dbc::view {

QueryEditorChild::QueryEditorChild()
    : m_editor(ui::CodeEditor::local()
                   .with_language(ui::CodeEditor::k_language_sql)
                   .with_id("sql-editor")) {}

// The run state (sent statement, flash deadline, last seen failure) is swapped along with the
// editor so it stays paired with the text it describes.
void swap(QueryEditorChild& a, QueryEditorChild& b) noexcept {
    using std::swap;
    swap(a.m_editor, b.m_editor);
    swap(a.m_sent, b.m_sent);
    swap(a.m_flash_until, b.m_flash_until);
    swap(a.m_seen_failure, b.m_seen_failure);
}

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

// Only a non-empty range gets a highlight, and set_marks replaces every mark, so an error
// underline from an earlier run is cleared when a new run starts.
void QueryEditorChild::begin_run(EditorStatement statement, ui::Instant until) {
    std::vector<ui::EditorMark> marks;
    if (statement.end > statement.begin)
        marks.push_back({statement.begin, statement.end, ui::EditorMarkKind::Highlight});
    m_editor.set_marks(std::move(marks));
    m_sent = std::move(statement);
    m_flash_until = until;
}

// True while the flash is still due; false when none is set or once the deadline passes, at which
// point only highlight marks are removed and an error mark survives.
bool QueryEditorChild::settle_flash(ui::Instant now) {
    if (!m_flash_until)
        return false;
    if (now < *m_flash_until)
        return true;
    m_flash_until.reset();
    std::vector<ui::EditorMark> marks = m_editor.marks();
    std::erase_if(marks,
                  [](ui::EditorMark const& m) { return m.kind == ui::EditorMarkKind::Highlight; });
    m_editor.set_marks(std::move(marks));
    return false;
}

// The failure number lets observe_editor_answers skip this failure later; the flash deadline is
// dropped because the marks set below replace the highlight.
void QueryEditorChild::mark_error(std::size_t position, std::uint64_t failure) {
    m_seen_failure = failure;
    m_flash_until.reset();
    // The error's word is underlined: the name or keyword that starts there.
    std::string const text = m_editor.text();
    // `position` counts scalars, so it is turned into a byte offset before scanning the text's
    // bytes.
    std::size_t const byte = byte_of_scalar(text, position);
    std::size_t end = byte;
    // Letters, digits, underscore and any byte with the high bit set, so non-ASCII characters are
    // kept inside the word.
    auto const word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || (static_cast<unsigned char>(c) & 0x80) != 0;
    };
    // At most 64 bytes are scanned; a position on a space or symbol gives an empty mark.
    while (end < text.size() && end - byte < 64 && word(text[end]))
        ++end;
    // The byte length is counted back in scalars: at position 10, the word "naïve" spans 6 bytes
    // but 5 scalars, so the mark ends at 15.
    std::size_t const last = position + scalars_before(text.substr(byte), end - byte);
    m_editor.set_marks({{position, last, ui::EditorMarkKind::Error}});
}

// mark_error sets a single error mark, so the first one found is the error's start.
std::optional<std::size_t> QueryEditorChild::error_position() const {
    for (auto const& mark : m_editor.marks())
        if (mark.kind == ui::EditorMarkKind::Error)
            return mark.begin;
    return std::nullopt;
}

// std::exchange hands the pending action out once and empties it, so each key press or action is
// applied once.
std::optional<PendingDividerAction> QueryDivider::take_pending() {
    return std::exchange(m_pending, std::nullopt);
}
void QueryDivider::draw(ui::Scene& scene, ui::TextRenderer&, ui::Theme const& theme) {
    if (m_rect.is_empty())
        return;
    ui::Point const c = m_rect.center();
    // A one-pixel line inset 8 from each side, with a 48-by-3 grip at its centre, accent-coloured
    // while focused.
    scene.fill_rect({m_rect.x0 + 8.0, c.y - 0.5, m_rect.x1 - 8.0, c.y + 0.5}, theme.colors.line);
    ui::Rect const grip{c.x - 24.0, c.y - 1.5, c.x + 24.0, c.y + 1.5};
    scene.fill_rounded_rect(grip, grip.capped_radius(1.5),
                            m_focused ? theme.colors.accent : theme.colors.text_secondary);
}

void QueryDivider::handle_event(ui::Event const& event, ui::EventContext& ctx) {
    auto const* key = std::get_if<ui::KeyEvent>(&event);
    // Only presses while the divider has focus; any other key is left unhandled for other
    // handlers.
    if (key == nullptr || !key->pressed || !m_focused)
        return;
    // A positive delta grows the editor (adjust_editor_height adds it), so Down makes the editor
    // taller and Up shorter.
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
    // Reached only when a key matched; the final else returns without marking the event handled.
    ctx.set_handled();
}

std::optional<ui::a11y::AccessNode> QueryDivider::accessibility() const {
    // Rounded to whole pixels for the spoken value: 183.6 in manual mode reads "Manual, 184
    // pixels".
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
    // Increment and Decrement mirror the arrow keys; ShowMenu and Activate both open the menu as
    // Enter does, and there is no action for Reset.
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

// The order is part of the contract: apply_editor_commands maps chosen index 0, 1 and 2 to
// increase, decrease and reset.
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
    // On failure the error goes to stderr and the editor stays unbound to this tab's text.
    auto text = ensure_query_tab_text(document, app.query_tabs.in_window());
    if (!text) {
        std::fprintf(stderr, "the editor text cannot be created: %s\n", text.error().c_str());
        return;
    }
    app.editor.editor().bind_text(document, *text);
    app.editor.editor().pull();
}

void set_editor_height(DbClientApp& app, EditorHeightMode mode, double height) {
    app.editor_height.mode = mode;
    // The manual height is clamped at zero; in automatic mode the stored manual height is left as
    // it was.
    if (mode == EditorHeightMode::Manual)
        app.editor_height.manual = std::max(0.0, height);
    relayout_workspace(app);
}

void adjust_editor_height(DbClientApp& app, double delta) {
    // From automatic mode the base is the height now laid out, so a first step starts from what is
    // on screen: a 200-high editor grows to 200 plus k_step, now manual.
    double const base = app.editor_height.mode == EditorHeightMode::Manual
                            ? app.editor_height.manual
                            : app.layout.layout.editor.height();
    set_editor_height(app, EditorHeightMode::Manual, base + delta);
}

void reset_editor_height(DbClientApp& app) {
    // Automatic mode ignores the height passed, so the last manual height is kept as is.
    set_editor_height(app, EditorHeightMode::Automatic, app.editor_height.manual);
}

void open_resize_menu(DbClientApp& app) {
    auto& menu = app.resize_menu.menu();
    // Anchored to the divider inside the main area, with focus on the first item so keyboard users
    // can choose at once.
    menu.open_anchored(app.layout.layout.divider, app.layout.layout.main);
    menu.focus_first_action();
}

// The divider's pending action is applied before the menu's choice, and both can apply in one
// call; unknown menu indices are ignored.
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

// Both go through the editor as the user's own edits: written to the bound document as
// splices, and kept in its undo history.
void insert_snippet(DbClientApp& app, std::string_view sql) {
    app.editor.editor().insert_text(sql);
}

void replace_editor_sql(DbClientApp& app, std::string_view sql) {
    app.editor.editor().set_text(sql);
}

namespace {

// How long the statement about to run stays tinted.
constexpr std::chrono::milliseconds k_flash{700};

// Without an active profile the editor parses and formats as SQLite.
EngineKind editor_dialect(DbClientApp const& app) {
    auto const* profile = app.session.active_profile();
    return profile ? dialect_of(*profile) : EngineKind::Sqlite;
}

EditorStatement statement_under_caret(DbClientApp& app) {
    auto& editor = app.editor.editor();
    // Pulled first so the text, anchor and caret read below come from one state.
    editor.pull();
    return editor_statement(editor.text(), editor.anchor(), editor.caret(), editor_dialect(app));
}

} // namespace

void run_editor_statement(DbClientApp& app) {
    // The SQL is copied before the statement moves into begin_run, which keeps the whole statement
    // so later failures can be matched against it.
    EditorStatement statement = statement_under_caret(app);
    std::string sql = statement.sql;
    app.editor.begin_run(std::move(statement), ui::Clock::now() + k_flash);
    app.run_editor_sql(std::move(sql));
}

void observe_editor_answers(DbClientApp& app, ui::Instant now) {
    app.editor.settle_flash(now);
    auto const& failure = app.session.last_failure;
    if (!failure || failure->number == app.editor.seen_failure())
        return;
    // Recorded before the checks below, so failures from other sources or from a different
    // statement are also skipped on later calls.
    app.editor.set_seen_failure(failure->number);
    auto const& sent = app.editor.sent();
    // Only failures from the editor that carry an offset and whose SQL equals what this editor
    // last sent are marked.
    if (failure->source != RunSource::Editor || !failure->offset || !sent ||
        sent->sql != failure->sql)
        return;
    // Only while the text around it is still what ran: a remote edit may have moved it.
    std::string const text = app.editor.editor().text();
    std::size_t const begin = byte_of_scalar(text, sent->begin);
    if (text.compare(begin, sent->sql.size(), sent->sql) != 0)
        return;
    // The failure's offset within the sent SQL becomes a position in the whole editor text.
    std::size_t const position = editor_position(*sent, *failure->offset);
    app.editor.mark_error(position, failure->number);
    LineColumn const at = line_column(text, position);
    if (app.session.status.kind() == AppStatus::Kind::Failed)
        app.session.status = AppStatus::failed(
            fmt::format("{} (line {}, column {})", app.session.status.text(), at.line, at.column));
}

bool go_to_error(DbClientApp& app) {
    auto const position = app.editor.error_position();
    if (!position)
        return false;
    auto& editor = app.editor.editor();
    // A collapsed selection puts the caret at the error's start; focus then moves to the editor
    // and the place is announced assertively.
    editor.set_selection(*position, *position);
    focus_stop(app, k_editor_stop);
    LineColumn const at = line_column(editor.text(), *position);
    ui::announce(fmt::format("Error at line {}, column {}", at.line, at.column),
                 ui::Politeness::Assertive);
    return true;
}

void format_editor_statement(DbClientApp& app) {
    EditorStatement const statement = statement_under_caret(app);
    // An empty statement has nothing to format.
    if (statement.end <= statement.begin)
        return;
    std::string const formatted = format_sql(statement.sql, editor_dialect(app));
    // When formatting changes nothing, the text is not touched.
    if (formatted == statement.sql)
        return;
    app.editor.editor().replace_range(statement.begin, statement.end, formatted);
}

bool editor_key(DbClientApp& app, ui::KeyEvent const& key) {
    if (!key.pressed)
        return false;
    bool const chord = key.modifiers.shortcut() && !key.modifiers.alt;
    // F8 without the shortcut modifier or Alt works whatever has focus; it returns false when
    // there is no error mark, so the key passes on.
    if (key.is(ui::NamedKey::F8) && !chord && !key.modifiers.alt)
        return go_to_error(app);
    bool const editor_has_focus = app.editor.editor().focused();
    // Shortcut+Shift+F formats only while the editor has focus, with either letter case accepted.
    if (chord && key.modifiers.shift && (key.is_char("F") || key.is_char("f")) &&
        editor_has_focus) {
        format_editor_statement(app);
        return true;
    }
    return false;
}

std::vector<EditorSnippet> current_snippets(DbClientApp const& app) {
    // The active profile may be null; the snippets come from it and the session's catalog.
    return editor_snippets(app.session.active_profile(), app.session.catalog);
}

} // namespace dbc::view
