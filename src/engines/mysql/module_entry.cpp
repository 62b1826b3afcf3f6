// The entry of the MySQL engine module: its table of functions.

#include "engines/mysql/connection_impl.hpp"
#include "engines/mysql/module.hpp"

namespace dbc::mysql {

namespace {

std::expected<Session*, std::string> open_connection(ConnectionProfile const& profile,
                                                     PasswordNeed* need) {
    // open_session hands back an owner, and release() passes the bare pointer across the module
    // boundary. The program returns it later through the close entry, which deletes it.
    auto session = open_session(profile, need);
    if (!session)
        return std::unexpected(std::move(session.error()));
    return session->release();
}

// The table is built by aggregate initialisation, so the order of these entries must follow
// ModuleApi's fields exactly. The lambdas capture nothing, so each one converts to the plain
// function pointer its field expects.
ModuleApi const k_api{
    k_module_abi,
    open_connection,
    [](Session* session) { delete session; },
    [](Session& session, CountLimits limits) { return list_catalog(session, limits); },
    [](Session& session) { return list_catalog_per_table(session); },
    [](Session& session) { return list_relations(session); },
    [](Session& session, std::span<RelationRef const> only) { return list_details(session, only); },
    [](Session& session, std::span<RelationRef const> relations, CountBatchLimits limits) {
        return count_relations(session, relations, limits);
    },
    [](Session& session, std::string_view sql, ResultLimits const& limits) {
        // The argument lists select between the two execute overloads: this one reads text
        // results, and the next entry binds parameters.
        return execute(session, sql, limits);
    },
    [](Session& session, std::string_view sql, std::span<Cell const> parameters,
       ResultLimits const& limits) { return execute(session, sql, parameters, limits); },
    [](Session const& session) { return kill_state(session).release(); },
    [](KillState* state) { delete state; },
    [](KillState const& state) { kill_query(state); },
    [](KillState const& state) { return state.killing.load(); },
    [](KillState const& state) { return state.connection_id; },
    [](Session& session) { return connection_lost(session); },
    [](Session& session) { return transaction_state(session); },
    [](Session const& session) { return link_security(session.handle.get()); },
};

} // namespace

} // namespace dbc::mysql

// extern "C" with default visibility keeps the symbol's name unmangled and exported, matching
// k_module_entry. The table is returned untyped, and the caller reads it as ModuleApi.
extern "C" __attribute__((visibility("default"))) void const* dbc_mysql_engine_module() {
    return &dbc::mysql::k_api;
}
