// The program's side of the MySQL engine: Connection and KillTarget forward to the engine
// module, which is loaded when the first connection opens.

#include "engines/error_position.hpp"
#include "engines/module_loader.hpp"
#include "engines/mysql/module.hpp"

namespace dbc::mysql {

namespace {

// Only open calls this, so a module that fails to load surfaces as open's error. It passes the
// module's file name, its entry symbol, the engine's display name and k_module_abi.
std::expected<ModuleApi const*, std::string> module_api() {
    return load_engine_api<ModuleApi>(k_module_file, k_module_entry, "MySQL", k_module_abi);
}

} // namespace

// Every forwarding call below reaches the engine through m_impl->api and m_impl->handle. This type
// adds one piece of state of its own, error_offset, and names the table's close entry as its third
// template argument.
struct Connection::Impl : ModuleObject<ModuleApi, Session, &ModuleApi::close> {
    using ModuleObject::ModuleObject;
    // Where the last failed execute's error lies, read from its message.
    std::optional<std::size_t> error_offset;
};

// KillTarget holds this through a shared_ptr to const, so every copy of a target shares one kill
// state and one api pointer.
struct KillTarget::State : ModuleObject<ModuleApi, KillState, &ModuleApi::free_kill_state> {
    using ModuleObject::ModuleObject;
};

// Errors from the loader and from the module's open are returned unchanged, and the module fills
// `need`.
std::expected<Connection, std::string> Connection::open(ConnectionProfile const& profile,
                                                        PasswordNeed* need) {
    auto api = module_api();
    if (!api)
        return std::unexpected(std::move(api.error()));
    auto session = (*api)->open(profile, need);
    if (!session)
        return std::unexpected(std::move(session.error()));
    // The Session pointer arrives raw from the module's open_connection, which released it from
    // its owner; Impl keeps it from here on.
    return Connection(std::make_unique<Impl>(*api, *session));
}

Connection::Connection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// The move members and the destructor are defaulted here rather than in the header because
// unique_ptr<Impl> needs Impl complete where it is moved or destroyed.
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

std::expected<Catalog, std::string> Connection::list_catalog() {
    return list_catalog(CountLimits{});
}

std::expected<Catalog, std::string> Connection::list_catalog(CountLimits limits) {
    return m_impl->api->list_catalog(*m_impl->handle, limits);
}

std::expected<Catalog, std::string> Connection::list_relations() {
    return m_impl->api->list_relations(*m_impl->handle);
}

std::expected<Catalog, std::string> Connection::list_details() {
    // With both budgets at zero, the header's rule that a stopped count leaves row_count absent
    // gives the listing without counts.
    return list_catalog(CountLimits{std::chrono::milliseconds{0}, std::chrono::milliseconds{0}});
}

std::expected<Catalog, std::string> Connection::list_details(std::span<RelationRef const> only) {
    return m_impl->api->list_details_of(*m_impl->handle, only);
}

BatchCounts Connection::count_relations(std::span<RelationRef const> relations,
                                        CountBatchLimits limits) {
    return m_impl->api->count_relations(*m_impl->handle, relations, limits);
}

std::expected<Catalog, std::string> Connection::list_catalog_per_table() {
    return m_impl->api->list_catalog_per_table(*m_impl->handle);
}

std::expected<QueryResult, std::string> Connection::execute(std::string_view sql,
                                                            ResultLimits const& limits) {
    auto outcome = m_impl->api->execute(*m_impl->handle, sql, limits);
    // Each call overwrites the offset: it is cleared on success and parsed from the message on
    // failure. The parameter overload below never touches it, so after that overload runs the
    // offset still refers to the previous plain execute.
    m_impl->error_offset = outcome ? std::nullopt : mysql_error_offset(sql, outcome.error());
    return outcome;
}

std::optional<std::size_t> Connection::error_offset() const {
    // A moved-from Connection has no Impl and reports no offset.
    return m_impl ? m_impl->error_offset : std::nullopt;
}

std::expected<QueryResult, std::string> Connection::execute(std::string_view sql,
                                                            std::span<Cell const> parameters,
                                                            ResultLimits const& limits) {
    return m_impl->api->execute_with_parameters(*m_impl->handle, sql, parameters, limits);
}

TransactionState Connection::transaction_state() {
    return m_impl->api->transaction_state(*m_impl->handle);
}

std::optional<std::string> Connection::connection_lost() {
    return m_impl->api->connection_lost(*m_impl->handle);
}

LinkSecurity Connection::link_security() const {
    return m_impl->api->link_security(*m_impl->handle);
}

KillTarget Connection::kill_target() const {
    // Each call asks the module for a fresh KillState and pairs it with the api, so the target can
    // outlive this call and be used from another thread.
    return KillTarget(std::make_shared<KillTarget::State const>(
        m_impl->api, m_impl->api->kill_state(*m_impl->handle)));
}

void KillTarget::kill_query() const {
    // A target built without a state does nothing here, reports false from in_flight and reports 0
    // as its id.
    if (m_state)
        m_state->api->kill_query(*m_state->handle);
}

bool KillTarget::in_flight() const {
    return m_state && m_state->api->kill_in_flight(*m_state->handle);
}

std::uint32_t KillTarget::connection_id() const {
    return m_state ? m_state->api->connection_id(*m_state->handle) : 0;
}

} // namespace dbc::mysql
