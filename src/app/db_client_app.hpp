#pragma once

// The root widget of the window and the owner of all application state: the session record,
// the user-interface parts that draw and edit it, the published resources and the tracked
// task. The toolkit drives it once per frame (update, layout, draw, accessibility) and hands
// it input events and typed operations. UI thread only.

#include "actions/model.hpp"
#include "app/keyring_passwords.hpp"
#include "app/resources.hpp"
#include "app/session.hpp"
#include "app/status_announcer.hpp"
#include "app/ui/accessibility.hpp"
#include "app/ui/cell_viewer.hpp"
#include "app/ui/confirmation_export.hpp"
#include "app/ui/connection_dialog.hpp"
#include "app/ui/connection_menu.hpp"
#include "app/ui/csv_import_dialog.hpp"
#include "app/ui/data_controls.hpp"
#include "app/ui/data_edit.hpp"
#include "app/ui/editor_completion.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/grid_menu.hpp"
#include "app/ui/input.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/password_prompt.hpp"
#include "app/ui/query_editor.hpp"
#include "app/ui/query_tabs.hpp"
#include "app/ui/questions.hpp"
#include "app/ui/results_area.hpp"
#include "app/ui/results_grid.hpp"
#include "app/ui/schema_tree.hpp"
#include "app/ui/structure_view.hpp"
#include "app/ui/tree_menu.hpp"
#include "platform/actions/invocation.hpp"
#include "platform/actions/tasks.hpp"
#include "platform/ui/launch.hpp"
#include "platform/ui/widget.hpp"
#include "platform/ui/widgets/empty_state.hpp"
#include "platform/ui/widgets/status_bubble.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace dbc {

inline constexpr char const* k_application_id = "so.vask.db-client";
inline constexpr char const* k_window_title = "Database Client";
inline constexpr char const* k_busy_message = "another database operation is already running";
inline constexpr char const* k_cancel_not_active_code = "db_client.cancel_not_active";
inline constexpr char const* k_operation_failed_code = "db_client.operation_failed";
// The type of the task a running script is tracked by (it carries no payload).
inline constexpr char const* k_script_task_type = "db_client.script";
// How long closing waits for the running statement to stop and the connection to close.
inline constexpr std::chrono::milliseconds k_close_wait{1000};

enum class AppMode : std::uint8_t { Sample, Document };

// The tracked task: its id and its kind flag (1 for Connect and BrowseTable, else 0).
struct PendingOperation {
    actions::TaskId id;
    std::uint8_t kind_flag = 0;
};

class DbClientApp final : public ui::Widget, public actions::TaskHandler {
public:
    // The session's worker must be running. The sidebar starts from `initial_width`.
    DbClientApp(DbSession session, AppMode mode, double initial_width);
    ~DbClientApp() override;
    DbClientApp(DbClientApp const&) = delete;
    DbClientApp& operator=(DbClientApp const&) = delete;

    AppMode mode() const { return m_mode; }
    bool is_sample() const { return m_mode == AppMode::Sample; }

    // Connects the application to the toolkit's application object: its workspace document,
    // action registry, invocation router, task runner and resource provider. Done by the
    // first update when the context brings an application object; tests may call it
    // directly. The application object must outlive this widget.
    void attach(ui::App& app);
    ui::App* platform() const { return m_app; }
    // The workspace document; null before attach() or when it could not be opened.
    doc::Document* document() const;

    // ---- operations used across the window
    // The Run button and Control+Enter: the editor's SQL through the confirmation check.
    void run_editor_sql(std::string sql);
    // Resolves and carries out an operation; an error is the user's text. SQL it runs is
    // said to come from `source`.
    std::expected<void, std::string> carry_out(DbClientOperation const& operation,
                                               RunSource source = RunSource::Palette);
    // The operation handler for typed invocations.
    actions::InvocationAnswer handle_invocation(actions::Invocation const& invocation);
    // The connection dialog's Save.
    void save_connection(ConnectionProfile profile);
    // The sidebar's remove button.
    void remove_connection(std::size_t index);
    // "Edit connection…": the dialog filled with the profile (never its password).
    std::expected<void, std::string> edit_connection(Uuid const& id);
    // The dialog's Save in edit mode: the document's entry takes every field (a sample row
    // becomes the user's own saved connection); a typed password is remembered, an empty one
    // keeps the remembered password. The active connection reconnects with the new fields.
    void update_connection(ConnectionProfile profile);
    // "Duplicate connection": a copy named "{name} (copy)" under a new id, saved like a new
    // connection; the remembered password goes along in memory.
    std::expected<void, std::string> duplicate_connection(Uuid const& id);
    // A saved query's SQL into the editor on the Query tab, not run.
    std::expected<void, std::string> open_saved_query(std::string_view query_id);
    // The saved query's SQL := the editor's text now.
    std::expected<void, std::string> update_saved_query(std::string_view query_id);
    // One of the sample's rows, which live in memory only and never in the document.
    bool is_builtin(Uuid const& id) const;
    // Files to open as SQLite connections at the first update that has the document: each
    // existing SQLite file is saved as a connection (or its saved connection reused) and the
    // last one is connected; a refused file (missing, not SQLite) is reported and never
    // created.
    void open_files(std::vector<std::filesystem::path> files);
    // Dispatches an edit of the workspace document through the action framework; a failure
    // is logged as "action dispatch failed" and otherwise dropped.
    void dispatch_db_action(DbAction const& action);
    // The same for an encoded "db_client.action" (the platform's palette hands these).
    void dispatch_encoded(actions::EncodedAction const& encoded);
    // The current query tab's text.
    std::string editor_text() const;
    // Keeps every run in `history` (session.local_history; the palette searches it) and the
    // user's on/off choice in the settings under `config_folder`.
    void use_local_history(std::shared_ptr<LocalHistory> history,
                           std::filesystem::path config_folder);

    // ---- tracked tasks (actions::TaskHandler)
    actions::TaskAnswer start_task(actions::TaskId const& id, actions::EncodedAction const& action,
                                   actions::TaskMode mode) override;
    actions::TaskAnswer poll_task(actions::TaskId const& id, bool cancel) override;
    // The running script's progress: "Script: statement {k} of {n}".
    std::optional<std::string> task_label(actions::TaskId const& id) const override;
    // The script just started becomes a task of its own in the task row, with its Cancel.
    void track_script();

    // ---- widget protocol
    void update(ui::UpdateContext& ctx) override;
    ui::NodeId build_layout(ui::LayoutTree& tree) override;
    void apply_layout(ui::LayoutTree const& tree, ui::NodeId node,
                      ui::Point parent_origin) override;
    void draw(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme) override;
    void handle_event(ui::Event const& event, ui::EventContext& ctx) override;
    std::optional<ui::a11y::AccessNode> accessibility() const override;
    ui::ActionResult semantic_action(std::string_view id,
                                     ui::SemanticAction const& action) override;
    ui::CursorShape cursor(ui::Point pointer) const override;
    std::vector<ui::Widget*> children() override;
    bool needs_frame() const override;
    bool needs_layout() override;
    bool pointer_drag() const override;
    bool needs_commit() const override;
    std::optional<ui::Rect> ime_cursor_rect() const override;
    // Asks before closing while a transaction is open on the live connection.
    std::optional<std::string> close_warning() const override;
    // With a transaction open, asks whether to commit or roll it back first.
    bool ask_before_close(std::function<void()> proceed) override;
    std::optional<std::string> get_state() const override;
    void set_state(std::string_view state) override;
    std::optional<ui::TextReview> text_review() const override;

    // ---- state, read and written by the window's parts (src/app/ui)
    DbSession session;
    view::QueryEditorChild editor;
    view::EditorHeight editor_height;
    view::QueryDivider divider;
    view::QueryResizeMenu resize_menu;
    view::EditorCompletion completion;
    // The editor tabs: which is shown, and what the others keep meanwhile.
    view::QueryTabs query_tabs;
    view::GridState query_grid;
    // A script's result tabs, the running script and the plan view.
    view::ResultsArea results;
    view::GridState data_grid;
    view::DataControls data_controls;
    view::CellEditor cell_editor;
    view::SchemaTreeState tree;
    view::StructureViewState structure;
    view::ConnectionDialog dialog;
    view::PasswordPrompt password_prompt;
    // The CSV import's file chooser and dialog.
    view::CsvImportDialog csv_import;
    // The host-key and open-transaction questions.
    view::Questions questions;
    KeyringPasswords keyring;
    view::ConnectionMenu connection_menu;
    view::GridMenu grid_menu;
    view::TreeMenu tree_menu;
    view::CellViewer cell_viewer;
    ui::EmptyState empty_state;
    std::optional<view::PendingExport> pending_export;
    ui::StatusBubble pill;
    bool pill_forced_hover = false;
    view::LayoutState layout;
    view::InputState input;
    view::FocusState focus;

    std::shared_ptr<ResourceIndex> resources() const { return m_resources; }
    std::optional<PendingOperation> const& pending_operation() const { return m_pending; }
    std::optional<Uuid> const& connect_after_save() const { return m_connect_after_save; }

private:
    void refresh_resources();
    // What the last refresh offered of the Data tab's edit commands.
    std::vector<DataEditOffer> m_data_edit_offers;
    // "The workspace folder could not be opened: {reason}".
    std::string workspace_unavailable_text() const;
    void sync_from_document();
    void sync_listed_profiles();
    // The keyring boxes follow what the keyring probe found.
    void sync_keyring_boxes();
    // After the active connection's settings changed: connects it again, once an open
    // transaction was committed or rolled back.
    void reconnect_after_edit(Uuid const& id);
    void open_pending_files();

    AppMode m_mode;
    ui::App* m_app = nullptr;
    bool m_first_update_done = false;
    std::optional<PendingOperation> m_pending;
    // The task row's entry of the running script.
    std::optional<actions::TaskId> m_script_task;
    actions::TaskAnswer poll_script_task(actions::TaskId const& id, bool cancel);
    std::optional<Uuid> m_connect_after_save;
    // What the last read of the document found, and its heads.
    bool m_document_read = false;
    std::string m_heads_text;
    std::vector<ConnectionProfile> m_document_profiles;
    // Sample mode: the sample's rows still listed (kept in memory only, before the
    // document's connections). Empty in document mode.
    std::vector<ConnectionProfile> m_builtin_profiles;
    std::vector<std::filesystem::path> m_files_to_open;
    // Where the user's settings are kept (the history's on/off choice).
    std::filesystem::path m_config_folder;
    // Sample mode: the listed profiles must be rebuilt from the two lists above.
    bool m_profiles_stale = true;
    std::vector<SavedQuery> m_saved_queries;
    // The current query tab's text, and which tab it was read for.
    std::string m_editor_text;
    std::string m_editor_text_tab;
    std::shared_ptr<ResourceIndex> m_resources = std::make_shared<ResourceIndex>();
    // Withdrawn from the router when this widget goes (the router outlives it).
    std::shared_ptr<DbClientApp*> m_router_slot;
    StatusAnnouncer m_status_announcer;
};

} // namespace dbc
