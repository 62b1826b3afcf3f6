#include "app/db_client_app.hpp"

#include "app/import/csv_import_run.hpp"

#include "actions/payload_json.hpp"
#include "app/connections.hpp"
#include "app/open_files.hpp"
#include "app/queries.hpp"
#include "app/responses.hpp"
#include "app/ui/input.hpp"
#include "app/ui/load_more.hpp"
#include "app/ui/query_editor.hpp"
#include "app/ui/script_runner.hpp"
#include "doc/sample.hpp"
#include "doc/workspace_actions.hpp"
#include "platform/actions/dispatch.hpp"
#include "platform/ui/bound_dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace dbc {

namespace {

constexpr std::string_view k_key_action_prefix = "vask.key-action:";

} // namespace

DbClientApp::DbClientApp(DbSession session_record, AppMode mode, double initial_width)
    : session(std::move(session_record)),
      empty_state("No connection yet",
                  "Connect to a PostgreSQL, MySQL or SQLite database to browse its schema and "
                  "run queries.",
                  "New connection", "db.new-connection"),
      m_mode(mode) {
    view::set_flap_from_initial_width(layout.flap, initial_width);
    layout.pill_text = pill_text(session);
    // The sample's rows are built in: they are listed first and never written to the document.
    if (m_mode == AppMode::Sample)
        m_builtin_profiles = session.profiles;
}

DbClientApp::~DbClientApp() {
    if (m_router_slot)
        *m_router_slot = nullptr;
    if (m_app != nullptr) {
        m_app->set_action_sink({});
        m_app->set_task_handler(nullptr);
        if (m_app->resource_provider() == m_resources.get())
            m_app->set_resource_provider(nullptr);
    }
    // The worker may still answer while it shuts down; nothing must wake a frame then.
    session.worker.set_answer_callback({});
    // Closing the window lets go of the server: the running statement is cancelled and the
    // connection closed, instead of the process living on, hidden, until the statement ends.
    session.worker.stop(k_close_wait);
}

void DbClientApp::attach(ui::App& app) {
    if (m_app == &app)
        return;
    m_app = &app;
    session.worker.set_answer_callback([waker = app.frame_waker()] { waker.wake(); });
    m_router_slot = std::make_shared<DbClientApp*>(this);
    app.invocation_router().add_handler(
        [slot = m_router_slot](actions::Invocation const& invocation) {
            if (*slot == nullptr)
                return actions::InvocationAnswer::not_handled();
            return (*slot)->handle_invocation(invocation);
        });
    app.set_task_handler(this);
    app.set_resource_provider(m_resources.get());
    // Edits chosen in the platform's surfaces (the palette) are dispatched like our own.
    app.set_action_sink([slot = m_router_slot](actions::EncodedAction const& encoded) {
        if (*slot != nullptr)
            (*slot)->dispatch_encoded(encoded);
    });
}

void DbClientApp::dispatch_encoded(actions::EncodedAction const& encoded) {
    if (encoded.type_name != k_action_type_name) {
        std::fprintf(stderr, "action dispatch failed: unknown action type %s\n",
                     encoded.type_name.c_str());
        return;
    }
    auto action = decode_action(encoded.payload);
    if (!action) {
        std::fprintf(stderr, "action dispatch failed: %s\n", action.error().c_str());
        return;
    }
    dispatch_db_action(*action);
}

doc::Document* DbClientApp::document() const {
    if (m_app == nullptr)
        return nullptr;
    auto* stored = m_app->document();
    return stored ? &stored->document() : nullptr;
}

std::string DbClientApp::editor_text() const {
    if (auto const* doc = document())
        return read_query_tab_text(*doc, query_tabs.current());
    return editor.editor().text();
}

void DbClientApp::use_local_history(std::shared_ptr<LocalHistory> history,
                                    std::filesystem::path config_folder) {
    m_config_folder = std::move(config_folder);
    m_resources->set_local_history(history);
    session.local_history = std::move(history);
}

// ---- the frame

void DbClientApp::update(ui::UpdateContext& ctx) {
    if (m_app == nullptr && ctx.app != nullptr)
        attach(*ctx.app);

    // 1. What the previous input left for the editor, the divider and the menus.
    view::apply_editor_commands(*this);

    // The connection menu's choice (an accessible activation arrives between frames).
    view::apply_connection_menu(*this);
    view::apply_grid_menu(*this);
    view::apply_tree_menu(*this);

    // 2. The empty state's "New connection".
    if (empty_state.take_action())
        dialog.open_with_defaults();

    // 3. The sample query goes into an empty editor once.
    auto* doc = document();
    if (!m_first_update_done) {
        // Without its document the document mode can neither list nor keep connections: say
        // so instead of letting saves vanish.
        if (!is_sample() && doc == nullptr && m_app != nullptr)
            session.status = AppStatus::failed(workspace_unavailable_text());
        if (is_sample() && doc != nullptr && read_editor_text(*doc).empty()) {
            if (auto r = replace_editor_text(*doc, default_sql); !r)
                std::fprintf(stderr, "could not write the sample query: %s\n", r.error().c_str());
        }
        m_first_update_done = true;
    }

    // The dialog's Browse… answer.
    view::poll_browse(*this);

    // 4. The worker's answers, in arrival order; the keyring's before a password prompt. A query
    // tab that is not shown takes the answers to its own run, with its state borrowed back.
    if (view::borrow_busy_tab(*this)) {
        drain_and_apply(session);
        view::advance_script(*this);
        view::observe_plan_answers(*this);
        view::observe_editor_answers(*this, ui::Clock::now());
        view::return_busy_tab(*this);
    } else {
        drain_and_apply(session);
    }
    view::follow_end_of_rows(*this);
    view::load_ahead(*this);
    keyring.start();
    keyring.apply_answers(*this);
    keyring.intercept_password_request(session);
    view::count_shown_relations_first(*this);
    show_export_progress(session);
    show_csv_import_progress(session);
    view::poll_csv_import_pick(*this);
    view::open_password_prompt_if_wanted(*this);
    view::ask_about_host_key_if_wanted(*this);
    view::apply_question_answers(*this);
    sync_keyring_boxes();
    // An export started without a tracked task has nobody else to advance it.
    if (pending_export)
        view::poll_export(*this);

    // What the document holds is read again only when its heads moved.
    bool document_changed = false;
    if (doc != nullptr) {
        std::string heads = doc->heads_text();
        if (!m_document_read || heads != m_heads_text) {
            m_heads_text = std::move(heads);
            m_document_read = true;
            document_changed = true;
            m_document_profiles = read_connections(*doc);
            m_profiles_stale = true;
            m_saved_queries = read_saved_queries(*doc);
        }
    }

    // 5. The connection list follows the document (after the sample's built-in rows).
    if (doc != nullptr)
        sync_from_document();

    // Files named at start-up, once the saved connections are known.
    if (!m_files_to_open.empty() && m_app != nullptr)
        open_pending_files();

    // 6. The editor shows the current query tab's text.
    if (doc != nullptr) {
        view::sync_query_tabs(*this, *doc, document_changed);
        view::bind_editor(*this, *doc);
        if (document_changed || m_editor_text_tab != query_tabs.current()) {
            m_editor_text_tab = query_tabs.current();
            m_editor_text = read_query_tab_text(*doc, m_editor_text_tab);
        }
    }

    // 7. The published resources.
    refresh_resources();

    // A script moves on to its next statement; an awaited plan is read.
    view::advance_script(*this);
    view::observe_plan_answers(*this);

    // 8. Focus follows what the answers opened or closed (a confirmation, a result, a button).
    view::sync_focus(*this);
    // The editor marks where what it ran failed (the status then says the line and column).
    view::observe_editor_answers(*this, ui::Clock::now());
    view::update_completion(*this, ui::Clock::now());
    // 8. What the status now says after a query, an error, a cancellation or an export is
    // announced.
    m_status_announcer.observe(session);
}

void DbClientApp::sync_keyring_boxes() {
    auto const reason = keyring.disabled_reason();
    for (auto* box : {&dialog.keyring_box, &password_prompt.keyring_box}) {
        box->disabled_reason = reason;
        if (reason) {
            box->checked = false;
            box->focused = false;
        }
    }
}

void DbClientApp::sync_from_document() {
    if (!m_profiles_stale) {
        // The list is as the document had it: only passwords may have come or gone since. A
        // frame then costs nothing per connection but one lookup.
        sync_listed_profiles();
        return;
    }
    std::set<Uuid> listed_before;
    for (auto const& p : session.profiles)
        listed_before.insert(p.id);
    sync_listed_profiles();
    for (auto const& p : session.profiles)
        listed_before.erase(p.id);
    // A connection removed here, from the palette or by a collaborator takes its kept
    // password along.
    for (auto const& id : listed_before)
        keyring.clear(id);
}

void DbClientApp::sync_listed_profiles() {
    if (is_sample()) {
        // Only when either list changed: the session's records (and pointers to them) stay
        // as they are from frame to frame otherwise.
        if (m_profiles_stale) {
            std::vector<ConnectionProfile> listed = m_builtin_profiles;
            listed.insert(listed.end(), m_document_profiles.begin(), m_document_profiles.end());
            sync_profiles(session, std::move(listed));
        }
    } else if (m_profiles_stale) {
        sync_profiles(session, m_document_profiles);
    } else {
        sync_passwords(session);
    }
    if (m_connect_after_save) {
        for (std::size_t i = 0; i < session.profiles.size(); ++i) {
            if (session.profiles[i].id == *m_connect_after_save) {
                session.active_index = i;
                connect_active(session);
                m_connect_after_save.reset();
                break;
            }
        }
    }
    m_profiles_stale = false;
}

void DbClientApp::open_files(std::vector<std::filesystem::path> files) {
    m_files_to_open = std::move(files);
}

void DbClientApp::open_pending_files() {
    auto const files = std::exchange(m_files_to_open, {});
    std::optional<Uuid> last;
    std::optional<std::string> refusal;
    for (auto const& file : files) {
        auto checked = sqlite_file_to_open(file);
        if (!checked) {
            std::fprintf(stderr, "%s\n", checked.error().c_str());
            refusal = checked.error();
            continue;
        }
        bool already_saved = false;
        ConnectionProfile profile = profile_for_file(session.profiles, *checked, already_saved);
        last = profile.id;
        if (!already_saved)
            save_connection(std::move(profile));
    }
    if (last) {
        for (std::size_t i = 0; i < session.profiles.size(); ++i) {
            if (session.profiles[i].id == *last && m_connect_after_save != last) {
                session.active_index = i;
                connect_active(session);
            }
        }
    }
    // With nothing opened the window says why; beside an opened file the refusal is on
    // standard error only, since the connection's own status takes the one slot.
    if (refusal && !last)
        session.status = AppStatus::failed(*refusal);
}

void DbClientApp::refresh_resources() {
    ResourceInputs inputs;
    inputs.session = &session;
    inputs.document_mode = document() != nullptr;
    inputs.builtin_profiles = m_builtin_profiles;
    inputs.heads_text = m_heads_text;
    inputs.saved_queries = m_saved_queries;
    inputs.editor_text = m_editor_text;
    m_data_edit_offers = view::data_edit_offers(*this);
    inputs.data_edits = m_data_edit_offers;
    if (auto r = m_resources->refresh(inputs); !r)
        session.status = AppStatus::failed(r.error());
}

// ---- operations

void DbClientApp::run_editor_sql(std::string sql) {
    auto const* active = session.active_profile();
    if (active == nullptr) {
        session.status = AppStatus::failed("Connect to a database before running SQL");
        return;
    }
    if (auto r = carry_out(run_query_operation(active->id, std::move(sql)), RunSource::Editor); !r)
        session.status = AppStatus::failed(r.error());
}

actions::InvocationAnswer DbClientApp::handle_invocation(actions::Invocation const& invocation) {
    if (invocation.type_name != k_operation_type_name)
        return actions::InvocationAnswer::not_handled();
    auto operation = decode_operation(invocation.payload);
    if (!operation)
        return actions::InvocationAnswer::failed(operation.error());
    if (auto r = carry_out(*operation); !r)
        return actions::InvocationAnswer::failed(r.error());
    return actions::InvocationAnswer::handled();
}

std::string DbClientApp::workspace_unavailable_text() const {
    std::string reason = m_app != nullptr ? m_app->document_error() : std::string();
    return fmt::format("The workspace folder could not be opened: {}",
                       reason.empty() ? std::string("no document store") : reason);
}

bool DbClientApp::is_builtin(Uuid const& id) const {
    return std::any_of(m_builtin_profiles.begin(), m_builtin_profiles.end(),
                       [&](ConnectionProfile const& p) { return p.id == id; });
}

void DbClientApp::save_connection(ConnectionProfile profile) {
    // Without its document the sample start still keeps the connection for this run.
    if (is_sample() && document() == nullptr) {
        save_connection_in_memory(session, std::move(profile));
        settle_and_apply(session);
        return;
    }
    if (document() == nullptr) {
        session.status = AppStatus::failed(workspace_unavailable_text());
        return;
    }
    remember_password(session, profile.id, profile.password);
    Uuid const id = profile.id;
    dispatch_db_action(add_connection_action(profile));
    m_connect_after_save = id;
}

namespace {

std::optional<std::size_t> index_of(DbSession const& session, Uuid const& id) {
    for (std::size_t i = 0; i < session.profiles.size(); ++i)
        if (session.profiles[i].id == id)
            return i;
    return std::nullopt;
}

constexpr char const* k_connection_gone = "connection is no longer available";
constexpr char const* k_sample_fixed = "the built-in sample connection cannot be edited";

} // namespace

std::expected<void, std::string> DbClientApp::edit_connection(Uuid const& id) {
    auto const index = index_of(session, id);
    if (!index)
        return std::unexpected(k_connection_gone);
    if (session.profiles[*index].is_sample)
        return std::unexpected(k_sample_fixed);
    dialog.open_for_edit(session.profiles[*index]);
    keyring.learn(id);
    return {};
}

void DbClientApp::update_connection(ConnectionProfile profile) {
    auto const index = index_of(session, profile.id);
    if (!index) {
        session.status = AppStatus::failed(k_connection_gone);
        return;
    }
    bool const was_active = session.active_index == *index;
    if (!profile.password.empty())
        remember_password(session, profile.id, std::exchange(profile.password, std::string()));
    Uuid const id = profile.id;
    if (document() == nullptr) {
        if (!is_sample()) {
            session.status = AppStatus::failed(workspace_unavailable_text());
            return;
        }
        session.profiles[*index] = std::move(profile);
        if (was_active)
            reconnect_after_edit(id);
        return;
    }
    if (is_builtin(id)) {
        // Kept from now on as the user's own connection, so the edit survives a restart.
        std::erase_if(m_builtin_profiles, [&](ConnectionProfile const& p) { return p.id == id; });
        m_profiles_stale = true;
        dispatch_db_action(add_connection_action(profile));
    } else {
        dispatch_db_action(update_connection_action(profile));
    }
    if (was_active)
        reconnect_after_edit(id);
}

void DbClientApp::reconnect_after_edit(Uuid const& id) {
    auto const index = index_of(session, id);
    if (!index)
        return;
    // The settings are kept either way; only the new connection waits for the answer about an
    // open transaction, and Cancel keeps the live one as it is.
    bool const asked = view::ask_before_leaving_transaction(
        *this, view::Leaving::changing(session.profiles[*index].name), [this, id] {
            if (auto const again = index_of(session, id)) {
                session.active_index = *again;
                connect_active(session);
            }
        });
    if (asked)
        return;
    if (document() == nullptr) {
        connect_active(session);
        return;
    }
    m_connect_after_save = id;
}

std::expected<void, std::string> DbClientApp::duplicate_connection(Uuid const& id) {
    auto const index = index_of(session, id);
    if (!index)
        return std::unexpected(k_connection_gone);
    if (session.profiles[*index].is_sample)
        return std::unexpected(k_sample_fixed);
    ConnectionProfile copy = session.profiles[*index];
    copy.id = Uuid::random();
    copy.name += " (copy)";
    copy.connected = false;
    copy.password.clear();
    if (auto it = session.passwords.find(id); it != session.passwords.end())
        remember_password(session, copy.id, it->second);
    if (document() == nullptr) {
        if (!is_sample())
            return std::unexpected(workspace_unavailable_text());
        session.profiles.push_back(std::move(copy));
        return {};
    }
    dispatch_db_action(add_connection_action(copy));
    return {};
}

std::expected<void, std::string> DbClientApp::open_saved_query(std::string_view query_id) {
    auto it = std::find_if(m_saved_queries.begin(), m_saved_queries.end(),
                           [&](SavedQuery const& q) { return q.id.to_string() == query_id; });
    if (it == m_saved_queries.end())
        return std::unexpected("the saved query is no longer available");
    std::string const sql = it->sql;
    view::switch_tab(*this, ResultTab::Query);
    view::replace_editor_sql(*this, sql);
    editor.editor().set_focused(true);
    input.editor_focused = true;
    return {};
}

std::expected<void, std::string> DbClientApp::update_saved_query(std::string_view query_id) {
    auto it = std::find_if(m_saved_queries.begin(), m_saved_queries.end(),
                           [&](SavedQuery const& q) { return q.id.to_string() == query_id; });
    if (it == m_saved_queries.end())
        return std::unexpected("the saved query is no longer available");
    if (document() == nullptr)
        return std::unexpected(workspace_unavailable_text());
    dispatch_db_action(db_action::SaveQuery{it->id.to_string(), it->name, editor_text()});
    return {};
}

void DbClientApp::remove_connection(std::size_t index) {
    if (index >= session.profiles.size())
        return;
    Uuid const id = session.profiles[index].id;
    // Removing the live connection ends it: an open transaction is settled first.
    if (index == session.active_index &&
        view::ask_before_leaving_transaction(
            *this, view::Leaving::removing(session.profiles[index].name), [this, id] {
                if (auto const again = index_of(session, id))
                    remove_connection(*again);
            }))
        return;
    keyring.clear(id);
    if (is_builtin(id) || (is_sample() && document() == nullptr)) {
        std::erase_if(m_builtin_profiles, [&](ConnectionProfile const& p) { return p.id == id; });
        m_profiles_stale = true;
        remove_connection_in_memory(session, index);
        return;
    }
    dispatch_db_action(remove_connection_action(session.profiles[index].id));
}

void DbClientApp::dispatch_db_action(DbAction const& action) {
    auto* doc = document();
    if (doc == nullptr || m_app == nullptr) {
        std::fprintf(stderr, "action dispatch failed: the workspace document is not open\n");
        return;
    }
    auto const encoded = encode_action(action);
    auto description = describe_db_action(action);
    auto ticket = ui::bound_dispatch::typed_action_before(encoded.type_name, description, *doc);
    auto const actor = doc->actor_id();
    auto const context = actions::ActionContext{}.enriched_by(actor.bytes, std::move(description));
    actions::LocalTransport transport(m_app->action_registry_mut(), *doc);
    auto receipt = actions::dispatch_by_with_context(transport, encoded, context);
    if (ticket)
        ui::bound_dispatch::report_typed_action(std::move(*ticket), doc->heads());
    if (!receipt)
        std::fprintf(stderr, "action dispatch failed: %s\n", receipt.error().display().c_str());
}

// ---- tracked tasks

namespace {

std::uint8_t kind_flag_of(DbClientOperation const& operation) {
    return std::holds_alternative<db_operation::Connect>(operation) ||
                   std::holds_alternative<db_operation::BrowseTable>(operation)
               ? 1
               : 0;
}

} // namespace

void DbClientApp::track_script() {
    if (m_app == nullptr || m_app->task_runner() == nullptr || !view::running_script(*this))
        return;
    m_app->task_runner()->start({k_script_task_type, {}}, actions::TaskMode::Tracked);
}

std::optional<std::string> DbClientApp::task_label(actions::TaskId const& id) const {
    if (m_script_task != id)
        return std::nullopt;
    auto const* script = view::running_script(*this);
    if (script == nullptr)
        return std::nullopt;
    return fmt::format("Script: statement {} of {}", std::min(script->index() + 1, script->count()),
                       script->count());
}

actions::TaskAnswer DbClientApp::poll_script_task(actions::TaskId const& id, bool cancel) {
    if (cancel) {
        auto const label = task_label(id);
        if (!view::stop_running_script(*this))
            return actions::TaskAnswer::error(k_cancel_not_active_code, "The script already ended");
        m_script_task.reset();
        return actions::TaskAnswer::cancelled(
            id, 0, label ? "Script stopped at " + label->substr(8) : "Script stopped");
    }
    if (view::running_script(*this))
        return actions::TaskAnswer::pending();
    m_script_task.reset();
    if (session.status.kind() == AppStatus::Kind::Failed)
        return actions::TaskAnswer::failure(id, 0, k_operation_failed_code, session.status.text());
    return actions::TaskAnswer::success(id, 0);
}

actions::TaskAnswer DbClientApp::start_task(actions::TaskId const& id,
                                            actions::EncodedAction const& action,
                                            actions::TaskMode mode) {
    if (action.type_name == k_script_task_type) {
        if (!view::running_script(*this))
            return actions::TaskAnswer::error("No script is running");
        m_script_task = id;
        return actions::TaskAnswer::pending();
    }
    if (action.type_name != k_operation_type_name)
        return actions::TaskAnswer::not_handled();
    bool const tracked = mode == actions::TaskMode::Tracked;
    if (tracked && (m_pending || session.worker.outstanding() > 0))
        return actions::TaskAnswer::error(k_busy_message);
    auto operation = decode_operation(action.payload);
    if (!operation)
        return actions::TaskAnswer::error(operation.error());
    if (auto r = carry_out(*operation); !r)
        return actions::TaskAnswer::error(r.error());
    if (!tracked)
        return actions::TaskAnswer::success();
    m_pending = PendingOperation{id, kind_flag_of(*operation)};
    return actions::TaskAnswer::pending();
}

actions::TaskAnswer DbClientApp::poll_task(actions::TaskId const& id, bool cancel_requested) {
    if (m_script_task == id)
        return poll_script_task(id, cancel_requested);
    if (!m_pending || m_pending->id != id)
        return actions::TaskAnswer::pending();
    auto const pending = *m_pending;
    if (cancel_requested && (csv_import.is_open() || csv_import.is_picking())) {
        // The dialog closes; a file chooser still open answers later and is then dropped.
        view::close_csv_import(*this);
        m_pending.reset();
        session.status = AppStatus::ready();
        return actions::TaskAnswer::cancelled(id, pending.kind_flag, "Import cancelled");
    }
    if (cancel_requested) {
        if (cancel(session)) {
            m_pending.reset();
            return actions::TaskAnswer::cancelled(id, pending.kind_flag,
                                                  "Cancellation requested for this query");
        }
        return actions::TaskAnswer::error(
            k_cancel_not_active_code,
            "The requested query already completed; no newer query was cancelled");
    }
    // An answer to a query tab that is not shown goes to that tab.
    bool const borrowed = view::borrow_busy_tab(*this);
    drain_and_apply(session);
    if (borrowed)
        view::return_busy_tab(*this);
    show_export_progress(session);
    if (pending_export)
        view::poll_export(*this);
    show_csv_import_progress(session);
    view::poll_csv_import_pick(*this);
    // A connection waits while the open transaction's question is answered; an import while
    // its file is chosen, its dialog is open and it runs.
    if (session.worker.outstanding() > 0 || pending_export || questions.is_open() ||
        csv_import.is_picking() || csv_import.is_open() || session.csv_imports.running)
        return actions::TaskAnswer::pending();
    m_pending.reset();
    if (session.status.kind() == AppStatus::Kind::Failed)
        return actions::TaskAnswer::failure(id, pending.kind_flag, k_operation_failed_code,
                                            session.status.text());
    return actions::TaskAnswer::success(id, pending.kind_flag);
}

// ---- widget protocol

ui::NodeId DbClientApp::build_layout(ui::LayoutTree& tree) {
    return view::build_workspace_layout(*this, tree);
}

void DbClientApp::apply_layout(ui::LayoutTree const& tree, ui::NodeId node,
                               ui::Point parent_origin) {
    view::apply_workspace_layout(*this, tree, node, parent_origin);
}

void DbClientApp::draw(ui::Scene& scene, ui::TextRenderer& text, ui::Theme const& theme) {
    view::draw_workspace(*this, scene, text, theme);
}

void DbClientApp::handle_event(ui::Event const& event, ui::EventContext& ctx) {
    view::route_event(*this, event, ctx);
}

std::optional<ui::a11y::AccessNode> DbClientApp::accessibility() const {
    return view::workspace_accessibility(*this);
}

ui::ActionResult DbClientApp::semantic_action(std::string_view id,
                                              ui::SemanticAction const& action) {
    // The window's Control+W: with several query tabs on the Query view it closes the current
    // tab; otherwise the window closes.
    if (id == "window.close-tab") {
        if (session.result_tab != ResultTab::Query || !query_tabs.strip_shown())
            return ui::ActionResult::NotHandled;
        if (auto r = view::close_current_query_tab(*this); !r)
            session.status = AppStatus::failed(r.error());
        return ui::ActionResult::Handled;
    }
    if (id.starts_with(k_key_action_prefix)) {
        auto const rest = id.substr(k_key_action_prefix.size());
        auto const colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            return ui::ActionResult::NotHandled;
        auto const target = rest.substr(0, colon);
        auto key = ui::parse_key_notation(rest.substr(colon + 1));
        if (!key)
            return ui::ActionResult::NotHandled;
        ui::EventContext ctx;
        if (target == view::QueryDivider::k_id) {
            bool const was_focused = divider.focused();
            divider.set_focused(true);
            divider.handle_event(*key, ctx);
            divider.set_focused(was_focused);
            view::apply_editor_commands(*this);
        } else if (target == editor.editor().id()) {
            editor.handle_event(*key, ctx);
            editor.editor().take_dirty();
        }
        return ctx.handled ? ui::ActionResult::Handled : ui::ActionResult::NotHandled;
    }
    auto const result = view::workspace_semantic_action(*this, id, action);
    // What the action opened or closed takes or gives back the focus now.
    view::sync_focus(*this);
    return result;
}

ui::CursorShape DbClientApp::cursor(ui::Point pointer) const {
    return view::workspace_cursor(*this, pointer);
}

std::vector<ui::Widget*> DbClientApp::children() {
    // The dialog is modal: while it is open the accessibility tree shows it alone and semantic
    // actions reach nothing behind it.
    if (dialog.is_open() || password_prompt.is_open() || questions.is_open() ||
        csv_import.is_open())
        return {};
    auto children = view::workspace_children(*this);
    if (connection_menu.menu().is_open())
        children.push_back(&connection_menu.menu());
    if (grid_menu.menu().is_open())
        children.push_back(&grid_menu.menu());
    if (tree_menu.menu().is_open())
        children.push_back(&tree_menu.menu());
    return children;
}

bool DbClientApp::needs_frame() const {
    // Outstanding worker requests need no frames of their own: every answer wakes the window
    // (the answer callback set in attach), and the next frame applies it. A resource index built
    // off the UI thread is installed by the first frame after it is done.
    return view::workspace_animating(*this, ui::Clock::now()) || m_resources->building();
}

bool DbClientApp::needs_layout() {
    return view::workspace_needs_layout(*this);
}

bool DbClientApp::pointer_drag() const {
    return view::workspace_pointer_drag(*this);
}

bool DbClientApp::needs_commit() const {
    return editor.needs_commit();
}

std::optional<std::string> DbClientApp::close_warning() const {
    auto const* profile = session.active_profile();
    if (!profile || !session.connected || session.transaction == TransactionState::None)
        return std::nullopt;
    if (session.transaction == TransactionState::Failed)
        return fmt::format("A failed transaction is open on “{}”. Closing the window ends the "
                           "connection, and the server rolls it back.",
                           profile->name);
    return fmt::format("A transaction is open on “{}”. Closing the window ends the connection, "
                       "and the server rolls back what was not committed.",
                       profile->name);
}

bool DbClientApp::ask_before_close(std::function<void()> proceed) {
    return view::ask_before_leaving_transaction(*this, view::Leaving::closing_the_window(),
                                                std::move(proceed));
}

std::optional<ui::Rect> DbClientApp::ime_cursor_rect() const {
    if (dialog.is_open())
        return view::dialog_ime_rect(*this);
    if (password_prompt.is_open())
        return password_prompt.input().ime_cursor_rect();
    if (csv_import.is_open())
        return csv_import.name_input().ime_cursor_rect();
    if (session.profiles.empty() || session.result_tab != ResultTab::Query ||
        !editor.editor().focused())
        return std::nullopt;
    return editor.ime_cursor_rect();
}

std::optional<std::string> DbClientApp::get_state() const {
    if (session.result_tab != ResultTab::Query)
        return std::nullopt;
    return editor.get_state();
}

void DbClientApp::set_state(std::string_view state) {
    editor.set_state(state);
}

std::optional<ui::TextReview> DbClientApp::text_review() const {
    if (session.result_tab != ResultTab::Query)
        return std::nullopt;
    return editor.text_review();
}

} // namespace dbc
