// The program's side of the PostgreSQL engine: Connection and CancelToken forward to the engine
// module, which is loaded when the first connection opens.

#include "engines/module_loader.hpp"
#include "engines/postgres/module.hpp"

namespace dbc::postgres {

namespace {

// Each call asks load_engine_api for the table by module file, entry symbol and ABI number; any
// failure reaches the caller only as error text.
std::expected<ModuleApi const*, std::string> module_api() {
    return load_engine_api<ModuleApi>(k_module_file, k_module_entry, "PostgreSQL", k_module_abi);
}

} // namespace

// Keeps the module's table as api and its Session as handle, which each forwarding method hands to
// the table; close is the table entry given to ModuleObject for this handle.
struct Connection::Impl : ModuleObject<ModuleApi, Session, &ModuleApi::close> {
    using ModuleObject::ModuleObject;
};

// The cancel counterpart: it holds the table and a CancelState, with free_cancel_state as the
// entry given to ModuleObject.
struct CancelToken::State : ModuleObject<ModuleApi, CancelState, &ModuleApi::free_cancel_state> {
    using ModuleObject::ModuleObject;
};

std::expected<Connection, std::string> Connection::open(ConnectionProfile const& profile,
                                                        PasswordNeed* need) {
    // Either failure, loading the module or opening the session, returns its text. Only a session
    // that opened is wrapped, together with the table that opened it.
    auto api = module_api();
    if (!api)
        return std::unexpected(std::move(api.error()));
    auto session = (*api)->open(profile, need);
    if (!session)
        return std::unexpected(std::move(session.error()));
    return Connection(std::make_unique<Impl>(*api, *session));
}

Connection::Connection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
// These are defaulted here rather than in the header because unique_ptr<Impl> needs Impl complete
// wherever it is moved or destroyed.
Connection::~Connection() = default;

// These methods dereference m_impl unchecked, so they need a connection that has not been moved
// from. The const accessors below check it instead.
std::expected<Catalog, std::string> Connection::list_catalog() {
    return m_impl->api->list_catalog(*m_impl->handle);
}

std::expected<Catalog, std::string> Connection::list_relations() {
    return m_impl->api->list_relations(*m_impl->handle);
}

std::expected<Catalog, std::string> Connection::list_details() {
    return m_impl->api->list_details(*m_impl->handle);
}

// The table has no overloads, so this overload goes to the list_details_of entry, and the
// parameter execute below goes to execute_with_parameters.
std::expected<Catalog, std::string> Connection::list_details(std::span<RelationRef const> only) {
    return m_impl->api->list_details_of(*m_impl->handle, only);
}

BatchCounts Connection::count_relations(std::span<RelationRef const> relations,
                                        CountBatchLimits limits) {
    return m_impl->api->count_relations(*m_impl->handle, relations, limits);
}

std::expected<QueryResult, std::string> Connection::execute(std::string_view sql,
                                                            ResultLimits const& limits) {
    return m_impl->api->execute(*m_impl->handle, sql, limits);
}

std::expected<QueryResult, std::string> Connection::execute(std::string_view sql,
                                                            std::span<Cell const> parameters,
                                                            ResultLimits const& limits) {
    return m_impl->api->execute_with_parameters(*m_impl->handle, sql, parameters, limits);
}

TransactionState Connection::transaction_state() {
    return m_impl->api->transaction_state(*m_impl->handle);
}

std::optional<std::size_t> Connection::error_offset() const {
    return m_impl ? m_impl->api->error_offset(*m_impl->handle) : std::nullopt;
}

std::optional<std::string> Connection::connection_lost() {
    return m_impl->api->connection_lost(*m_impl->handle);
}

std::expected<std::optional<QueryResult>, std::string>
Connection::execute_if_read_only(std::string_view sql, ResultLimits const& limits) {
    return m_impl->api->execute_if_read_only(*m_impl->handle, sql, limits);
}

LinkSecurity Connection::link_security() const {
    return m_impl ? m_impl->api->link_security(*m_impl->handle) : LinkSecurity{};
}

pg_conn* Connection::native_handle() const {
    return m_impl ? m_impl->api->native_handle(*m_impl->handle) : nullptr;
}

CancelToken Connection::cancel_token() const {
    if (!m_impl)
        return CancelToken(nullptr);
    CancelState* state = m_impl->api->cancel_state(*m_impl->handle);
    if (!state)
        return CancelToken(nullptr);
    // The State is const and shared, so each copy of this token sends through the same
    // CancelState. A moved-from connection, or one without a token, gets the empty token above.
    return CancelToken(std::make_shared<CancelToken::State const>(m_impl->api, state));
}

void CancelToken::send() const {
    if (m_state)
        m_state->api->send_cancel(*m_state->handle);
}

bool CancelToken::in_flight() const {
    return m_state && m_state->api->cancel_in_flight(*m_state->handle);
}

} // namespace dbc::postgres
