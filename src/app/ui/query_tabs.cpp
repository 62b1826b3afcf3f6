/*
 * Keeps a window's query tabs in step with the workspace document and moves each tab's state in
 * and out of the window's own fields. The tab list is reread from the document after each write
 * (add, close, rename, reorder, connection), while which tab is shown lives only in this window.
 * put_on_screen trades the window's editor, grid, results and session fields with a ParkedQueryTab
 * through exchange; the shown tab's state stays in the window and the others stay in the parked
 * map, keyed by id. A tab left with a run under way becomes busy. borrow_busy_tab and
 * return_busy_tab swap its state in and back while answers are taken, and they must be called as a
 * pair.
 */
#include "app/ui/query_tabs.hpp"

#include "app/db_client_app.hpp"
#include "app/queries.hpp"
#include "app/ui/layout.hpp"
#include "engines/uuid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <utility>

namespace dbc::view {

// Lets this file's free functions reach QueryTabs' private members through its friend declaration.
// Each function returns a reference, so callers change the members in place.
struct QueryTabsAccess {
    static std::vector<QueryTabEntry>& tabs(QueryTabs& t) { return t.m_tabs; }
    static std::string& current(QueryTabs& t) { return t.m_current; }
    static auto& parked(QueryTabs& t) { return t.m_parked; }
    static std::optional<std::string>& busy(QueryTabs& t) { return t.m_busy; }
    static bool& borrowed(QueryTabs& t) { return t.m_borrowed; }
};

namespace {

using Access = QueryTabsAccess;

// Error texts that the commands below return as their unexpected values. They are shown to the
// user.
constexpr char const* k_no_document =
    "The workspace folder is not open, so query tabs cannot be kept";
constexpr char const* k_last_tab_stays = "The last query tab stays open";
constexpr char const* k_tab_runs = "Cancel the running statement before closing its tab";

// The grid's rectangle and metrics belong to the window, not to a tab.
void swap_grid(GridState& shown, GridState& parked) {
    // The rectangle and the row metrics are saved before the swap and then put back on the shown
    // side, and the parked rectangle is cleared. A tab that comes back therefore draws at the
    // window's current place and size, not at the place it had when it was parked.
    ui::Rect const rect = shown.rect;
    double const header = shown.header_height;
    double const row = shown.row_height;
    std::swap(shown, parked);
    parked.rect = {};
    shown.rect = rect;
    shown.header_height = header;
    shown.row_height = row;
}

// The window's fields and a parked tab trade places.
void exchange(DbClientApp& app, ParkedQueryTab& parked) {
    // Calling this twice with the same ParkedQueryTab restores every field, which is what lets
    // borrow_busy_tab and return_busy_tab undo each other. A field of ParkedQueryTab left out of
    // this list would stay with the window across tab switches.
    swap(app.editor, parked.editor);
    swap_grid(app.query_grid, parked.query_grid);
    std::swap(app.results, parked.results);
    auto& session = app.session;
    std::swap(session.query_result, parked.query_result);
    std::swap(session.result_generation, parked.result_generation);
    std::swap(session.pending_confirmation, parked.pending_confirmation);
    std::swap(session.last_failure, parked.last_failure);
}

// A statement, script or plan of the tab in the window is still under way.
bool run_under_way(DbClientApp const& app) {
    // Three uses: closing a tab is refused while this holds, a tab left while this holds becomes
    // busy, and return_busy_tab uses it to decide whether the busy mark may go.
    return app.session.running_query.has_value() || app.results.script.has_value() ||
           app.results.plan.waiting.has_value();
}

// Linear search that returns the first match, so when ids repeat only the first entry counts.
std::optional<std::size_t> index_of(std::vector<QueryTabEntry> const& tabs, std::string_view id) {
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id == id)
            return i;
    return std::nullopt;
}

// An empty string when no profile is active, which callers treat as "no connection".
std::string active_connection_id(DbClientApp const& app) {
    auto const* active = app.session.active_profile();
    return active ? active->id.to_string() : std::string();
}

// The tab's remembered connection becomes the active one when it is still listed. Its results
// stay: they are the tab's, whatever connection ran them.
void follow_tab_connection(DbClientApp& app, std::string const& connection) {
    // Nothing changes when the id is empty, when it is already the active connection, or when it
    // is no longer among the profiles.
    if (connection.empty() || connection == active_connection_id(app))
        return;
    auto const& profiles = app.session.profiles;
    bool const listed = std::any_of(profiles.begin(), profiles.end(),
                                    [&](auto const& p) { return p.id.to_string() == connection; });
    if (!listed)
        return;
    // The tab's result is taken out before connecting and put back only when Connect left no
    // result of its own, so switching tabs keeps the shown results. A failed connect only sets the
    // failure status, and the result is still restored.
    auto kept = std::exchange(app.session.query_result, std::nullopt);
    if (auto r = app.carry_out(db_operation::Connect{connection}); !r)
        app.session.status = AppStatus::failed(r.error());
    if (!app.session.query_result)
        app.session.query_result = std::move(kept);
}

// Puts tab `id` on screen; the window's tab is parked.
void put_on_screen(DbClientApp& app, std::string const& id) {
    auto& tabs = app.query_tabs;
    auto& current = Access::current(tabs);
    if (id == current)
        return;
    // Switching while borrowed would park the busy tab's state under the current tab's id, so
    // callers must not do it.
    assert(!Access::borrowed(tabs) && "tabs are switched only outside the answers' borrowing");
    // The tab being left owns a run under way, so it becomes busy unless another tab already is;
    // its answers are then routed to it by borrowing.
    if (run_under_way(app) && !Access::busy(tabs))
        Access::busy(tabs) = current;
    // The completion popup, its pending trigger and the snippets menu belong to the editor that is
    // being swapped out, so they are closed first.
    app.completion.popup.close();
    app.completion.due.reset();
    app.input.snippets_open = false;
    // Focus belongs to the window, not to a tab: it is read from the outgoing editor and given to
    // the incoming one.
    bool const had_focus = app.editor.editor().focused();

    auto& parked = Access::parked(tabs);
    std::unique_ptr<ParkedQueryTab> incoming;
    // A tab never shown in this window has no parked state yet and starts from a
    // default-constructed ParkedQueryTab.
    if (auto it = parked.find(id); it != parked.end()) {
        incoming = std::move(it->second);
        parked.erase(it);
    } else {
        incoming = std::make_unique<ParkedQueryTab>();
    }
    // After the exchange, `incoming` holds the outgoing tab's state, so it is stored under the old
    // current id.
    exchange(app, *incoming);
    incoming->editor.editor().set_focused(false);
    parked[current] = std::move(incoming);
    current = id;
    // Showing the busy tab again ends the need to borrow it, because its run now reports straight
    // into the window's fields.
    if (Access::busy(tabs) == id)
        Access::busy(tabs).reset();
    app.editor.editor().set_focused(had_focus);
    if (auto* doc = app.document())
        bind_editor(app, *doc);
    // The new editor takes the window's wrap width at the next layout.
    app.layout.editor_wrap = -1.0;
    relayout_workspace(app);
    if (auto const* entry = tabs.entry(id))
        follow_tab_connection(app, entry->connection_id);
    // The connection is recorded after it has been followed, so sync_query_tabs does not write it
    // back as a new choice made in this window.
    app.query_tabs.recorded_connection = active_connection_id(app);
}

// Wraps the window's document pointer so that each command can return k_no_document directly.
std::expected<doc::Document*, std::string> tabs_document(DbClientApp& app) {
    auto* doc = app.document();
    if (doc == nullptr)
        return std::unexpected(std::string(k_no_document));
    return doc;
}

void reread(DbClientApp& app, doc::Document const& doc) {
    // Replaces the whole list. References obtained earlier through tabs() point at the same
    // vector, so they now see the new contents.
    Access::tabs(app.query_tabs) = read_query_tabs(doc);
}

} // namespace

// nullopt when m_current is not in the list, for instance after another window closed that tab.
std::optional<std::size_t> QueryTabs::current_index() const {
    return index_of(m_tabs, m_current);
}

QueryTabEntry const* QueryTabs::entry(std::string_view id) const {
    auto const i = index_of(m_tabs, id);
    return i ? &m_tabs[*i] : nullptr;
}

void sync_query_tabs(DbClientApp& app, doc::Document& document, bool document_changed) {
    auto& tabs = app.query_tabs;
    if (document_changed) {
        // Taken before the reread, so it is the position the closed tab had. With A, B, C and B
        // current at 1, closing B leaves A, C and min(1, 1) shows C, the tab that took B's place.
        // With C current at 2, min(2, 1) shows B.
        auto const old_index = tabs.current_index().value_or(0);
        reread(app, document);
        auto const& listed = tabs.tabs();
        // Skipped while borrowed because put_on_screen must not run then; the check runs again at
        // the next document change.
        if (!tabs.current_index() && !Access::borrowed(tabs)) {
            // Closed here or by a teammate: its neighbour takes its place.
            std::string const next = listed[std::min(old_index, listed.size() - 1)].id;
            put_on_screen(app, next);
        }
        // Parked state of closed tabs goes, except the busy one's until its run is over.
        auto& parked = Access::parked(tabs);
        for (auto it = parked.begin(); it != parked.end();) {
            // Parked state is kept for tabs still listed and for the busy tab; everything else is
            // erased while iterating, using the iterator that erase returns.
            bool const keep = index_of(listed, it->first) || Access::busy(tabs) == it->first;
            it = keep ? std::next(it) : parked.erase(it);
        }
    }
    // A connection chosen (and connected) while this tab is shown becomes the tab's. Only a
    // change made in this window is written, so two windows on one tab never undo each other's
    // choice in turn; a listed connection nobody connected to writes nothing.
    std::string const active = app.session.connected ? active_connection_id(app) : std::string();
    if (!active.empty() && active != tabs.recorded_connection) {
        // Updated before the write, so a write that fails is reported once on stderr rather than
        // retried every frame.
        tabs.recorded_connection = active;
        if (auto r = set_query_tab_connection(document, tabs.current(), active); !r)
            std::fprintf(stderr, "the query tab's connection cannot be kept: %s\n",
                         r.error().c_str());
        // Reread so the list shows the connection just written.
        reread(app, document);
    }
}

std::expected<void, std::string> new_query_tab(DbClientApp& app) {
    auto doc = tabs_document(app);
    if (!doc)
        return std::unexpected(doc.error());
    auto const& listed = app.query_tabs.tabs();
    QueryTabEntry tab;
    tab.id = Uuid::random().to_string();
    tab.name = next_query_tab_name(listed);
    // With the last tab's order as the lower bound and no upper bound, the new tab goes after all
    // the others. With no tabs, both bounds are open.
    tab.order = order_between(listed.empty() ? std::nullopt : std::optional(listed.back().order),
                              std::nullopt);
    // The new tab remembers the active connection, is shown, and its editor takes focus.
    tab.connection_id = active_connection_id(app);
    if (auto r = add_query_tab(**doc, tab); !r)
        return r;
    reread(app, **doc);
    put_on_screen(app, tab.id);
    app.editor.editor().set_focused(true);
    return {};
}

std::expected<void, std::string> close_current_query_tab(DbClientApp& app) {
    auto doc = tabs_document(app);
    if (!doc)
        return std::unexpected(doc.error());
    auto& tabs = app.query_tabs;
    // Checks run in order: a document must exist, at least two tabs must be open, and no run may
    // be under way. Only then is the close written.
    if (tabs.tabs().size() <= 1)
        return std::unexpected(std::string(k_last_tab_stays));
    if (run_under_way(app))
        return std::unexpected(std::string(k_tab_runs));
    // Copied because put_on_screen changes current().
    std::string const closing = tabs.current();
    auto const index = tabs.current_index().value_or(0);
    if (auto r = close_query_tab(**doc, closing); !r)
        return r;
    reread(app, **doc);
    auto const& listed = tabs.tabs();
    // The closed tab's index is clamped into the shorter list, which picks the tab that took its
    // place, or the new last tab.
    put_on_screen(app, listed[std::min(index, listed.size() - 1)].id);
    // put_on_screen has just parked the closed tab's state under its id; erasing it drops that
    // state for good.
    Access::parked(tabs).erase(closing);
    return {};
}

std::expected<void, std::string> show_query_tab(DbClientApp& app, std::string_view id) {
    // An unknown id is refused with a message. Showing the tab that is already current does
    // nothing.
    if (!app.query_tabs.entry(id))
        return std::unexpected(std::string("That query tab is closed"));
    put_on_screen(app, std::string(id));
    return {};
}

std::expected<void, std::string> cycle_query_tab(DbClientApp& app, int step) {
    auto const& listed = app.query_tabs.tabs();
    auto const n = static_cast<long>(listed.size());
    auto const at = static_cast<long>(app.query_tabs.current_index().value_or(0));
    // The double modulo keeps the index non-negative for a negative step. With 3 tabs, tab 0
    // current and step -1: ((0 - 1) % 3 + 3) % 3 = 2, the last tab.
    auto const next = static_cast<std::size_t>(((at + step) % n + n) % n);
    return show_query_tab(app, listed[next].id);
}

std::expected<void, std::string> move_query_tab(DbClientApp& app, std::size_t from,
                                                std::size_t to) {
    auto doc = tabs_document(app);
    if (!doc)
        return std::unexpected(doc.error());
    // A copy, so that removing the moved tab here does not touch the real list.
    auto listed = app.query_tabs.tabs();
    // Out-of-range indexes, or the same index for both, change nothing and still report success.
    if (from >= listed.size() || to >= listed.size() || from == to)
        return {};
    std::string const id = listed[from].id;
    listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(from));
    // Between the neighbours it will have, in the order without it.
    std::optional<double> before;
    std::optional<double> after;
    if (to > 0)
        before = listed[to - 1].order;
    if (to < listed.size())
        after = listed[to].order;
    if (auto r = set_query_tab_order(**doc, id, order_between(before, after)); !r)
        return r;
    reread(app, **doc);
    return {};
}

std::expected<void, std::string> move_current_query_tab(DbClientApp& app, int step) {
    auto const at = app.query_tabs.current_index().value_or(0);
    auto const n = app.query_tabs.tabs().size();
    // Moving past either end is a success that changes nothing.
    if ((step < 0 && at == 0) || (step > 0 && at + 1 >= n))
        return {};
    return move_query_tab(app, at, step < 0 ? at - 1 : at + 1);
}

std::expected<void, std::string> rename_current_query_tab(DbClientApp& app, std::string_view name) {
    auto doc = tabs_document(app);
    if (!doc)
        return std::unexpected(doc.error());
    // Spaces, tabs and line breaks are trimmed from both ends. An all-blank name makes
    // find_first_not_of return npos, so the whole string is erased and the name is refused.
    std::string trimmed(name);
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
    trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
    if (trimmed.empty())
        return std::unexpected(std::string("A query tab needs a name"));
    if (auto r = rename_query_tab(**doc, app.query_tabs.current(), trimmed); !r)
        return r;
    reread(app, **doc);
    return {};
}

std::expected<void, std::string> carry_out_query_tab(DbClientApp& app,
                                                     db_operation::QueryTab const& op) {
    // Commands are matched as exact strings; any other command returns an error that names it.
    if (op.command == "new")
        return new_query_tab(app);
    if (op.command == "close")
        return close_current_query_tab(app);
    if (op.command == "next")
        return cycle_query_tab(app, 1);
    if (op.command == "previous")
        return cycle_query_tab(app, -1);
    if (op.command == "move_left")
        return move_current_query_tab(app, -1);
    if (op.command == "move_right")
        return move_current_query_tab(app, 1);
    if (op.command == "rename")
        return rename_current_query_tab(app, op.name);
    return std::unexpected(fmt::format("unknown query tab command \"{}\"", op.command));
}

ScriptRun const* running_script(DbClientApp const& app) {
    // The script of the tab on screen wins. Otherwise the busy tab's parked script is used, unless
    // the busy tab is borrowed: its state is then already in the window, and the parked slot holds
    // the current tab. The const_cast only serves to reach the private map through Access.
    if (app.results.script)
        return &*app.results.script;
    auto const& tabs = app.query_tabs;
    auto& parked = Access::parked(const_cast<QueryTabs&>(tabs));
    if (!tabs.busy() || Access::borrowed(const_cast<QueryTabs&>(tabs)))
        return nullptr;
    auto it = parked.find(*tabs.busy());
    if (it == parked.end() || !it->second->results.script)
        return nullptr;
    return &*it->second->results.script;
}

bool stop_running_script(DbClientApp& app) {
    if (!running_script(app))
        return false;
    // A statement in flight is cancelled through the session.
    if (app.session.running_query)
        return cancel(app.session);
    // Waiting for a confirmation: declined, so the script stops at that statement.
    bool const borrowed = borrow_busy_tab(app);
    app.session.pending_confirmation.reset();
    if (borrowed)
        return_busy_tab(app);
    return true;
}

bool borrow_busy_tab(DbClientApp& app) {
    auto& tabs = app.query_tabs;
    auto& busy = Access::busy(tabs);
    // Returns false when there is no busy tab or it is already borrowed, so callers must call
    // return_busy_tab only after a true result.
    if (!busy || Access::borrowed(tabs))
        return false;
    auto& parked = Access::parked(tabs);
    auto it = parked.find(*busy);
    // A busy tab without parked state is forgotten.
    if (it == parked.end()) {
        busy.reset();
        return false;
    }
    exchange(app, *it->second);
    Access::borrowed(tabs) = true;
    return true;
}

void return_busy_tab(DbClientApp& app) {
    auto& tabs = app.query_tabs;
    if (!Access::borrowed(tabs))
        return;
    // Read before swapping back, because run_under_way looks at the window's fields, which still
    // hold the busy tab's state at this point.
    bool const still_running = run_under_way(app);
    exchange(app, *Access::parked(tabs).at(*Access::busy(tabs)));
    Access::borrowed(tabs) = false;
    if (!still_running)
        Access::busy(tabs).reset();
}

} // namespace dbc::view
