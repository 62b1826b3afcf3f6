/*
 * Finds the active profile and asks the worker for the rows of the selected relation.
 * select_relation clears the state tied to a previous relation, returns to the first page and
 * calls request_rows. request_rows builds a BrowseRequest from the selected relation, page
 * settings and view spec. It numbers the view request so that stale answers can be recognised.
 */
#include "app/session.hpp"

#include "app/connection_loss.hpp"

namespace dbc {

ConnectionProfile* DbSession::active_profile() {
    // Any index at or past the end, including every index when there are no profiles, gives null.
    return active_index < profiles.size() ? &profiles[active_index] : nullptr;
}

ConnectionProfile const* DbSession::active_profile() const {
    return active_index < profiles.size() ? &profiles[active_index] : nullptr;
}

void select_relation(DbSession& session, std::string schema, std::string table) {
    TableRef chosen{std::move(schema), std::move(table)};
    // Choosing the same relation again keeps its rows, error and sort or filters, but still
    // returns to the first page.
    if (session.selected_table != chosen) {
        session.table_rows.reset();
        session.table_error.reset();
        // The request numbers keep counting, so an answer to the earlier view never matches.
        std::uint64_t const request = session.data_view.request;
        session.data_view = DataView{};
        session.data_view.request = request;
    }
    session.selected_table = std::move(chosen);
    session.page_offset = 0;
    session.data_view.from = PageFrom::Offset;
    session.data_view.anchor.clear();
    request_rows(session);
}

void request_rows(DbSession& session) {
    auto const* profile = session.active_profile();
    // Nothing is sent without both a selected relation and an active profile.
    if (!session.selected_table || !profile)
        return;
    BrowseRequest request{session.selected_table->schema,
                          session.selected_table->table,
                          profile->id,
                          session.page_size,
                          session.page_offset,
                          reconnect_profile(session)};
    request.spec = data_browse_spec(session);
    DataView& view = session.data_view;
    // The number grows only when the spec changes, so repeated requests for the same view share
    // one number.
    if (view.requested != request.spec) {
        view.requested = request.spec;
        ++view.request;
    }
    request.view_request = view.request;
    session.worker.send(std::move(request));
}

} // namespace dbc
