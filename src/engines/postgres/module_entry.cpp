// The entry of the PostgreSQL engine module: its table of functions.

#include "engines/postgres/connection_impl.hpp"
#include "engines/postgres/module.hpp"

namespace dbc::postgres {

namespace {

// The Session is released from its owner and crosses the table as a raw pointer; the close entry
// below deletes it.
std::expected<Session*, std::string> open_connection(ConnectionProfile const& profile,
                                                     PasswordNeed* need) {
    auto session = open_session(profile, need);
    if (!session)
        return std::unexpected(std::move(session.error()));
    return session->release();
}

// The table is initialised by position, so the entries must stay in the order of ModuleApi's
// fields, starting with the ABI number. Captureless lambdas convert to the function pointers, and
// they also choose which overload of list_details and execute each entry means. CancelStates leave
// the module released in the same way and are deleted by free_cancel_state.
ModuleApi const k_api{
    k_module_abi,
    open_connection,
    [](Session* session) { delete session; },
    [](Session& session) { return list_catalog(session); },
    [](Session& session) { return list_relations(session); },
    [](Session& session) { return list_details(session); },
    [](Session& session, std::span<RelationRef const> only) { return list_details(session, only); },
    [](Session& session, std::span<RelationRef const> relations, CountBatchLimits limits) {
        return count_relations(session, relations, limits);
    },
    [](Session& session, std::string_view sql, ResultLimits const& limits) {
        return execute(session, sql, limits);
    },
    [](Session& session, std::string_view sql, std::span<Cell const> parameters,
       ResultLimits const& limits) { return execute(session, sql, parameters, limits); },
    [](Session& session, std::string_view sql, ResultLimits const& limits) {
        return execute_if_read_only(session, sql, limits);
    },
    [](Session const& session) -> pg_conn* { return session.conn.get(); },
    [](Session const& session) { return cancel_state(session).release(); },
    [](CancelState* state) { delete state; },
    [](CancelState const& state) { send(state); },
    [](CancelState const& state) { return state.sending.load(); },
    [](Session& session) { return connection_lost(session); },
    [](Session& session) { return transaction_state(session); },
    [](Session const& session) { return link_security(session); },
    [](Session const& session) { return session.error_offset; },
};

} // namespace

} // namespace dbc::postgres

// The symbol is unmangled and exported so the loader can find it by the name k_module_entry. It
// returns the module's static table as an untyped pointer.
extern "C" __attribute__((visibility("default"))) void const* dbc_postgres_engine_module() {
    return &dbc::postgres::k_api;
}
