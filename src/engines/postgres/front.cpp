// The program's side of the PostgreSQL engine: Connection and CancelToken forward to the engine
// module, which is loaded when the first connection opens.

#include "engines/module_loader.hpp"
#include "engines/postgres/module.hpp"

namespace dbc::postgres {

namespace {

std::expected<ModuleApi const*, std::string> module_api() {
    return load_engine_api<ModuleApi>(k_module_file, k_module_entry, "PostgreSQL", k_module_abi);
}

} // namespace

struct Connection::Impl {
    ModuleApi const* api;
    Session* session;

    Impl(ModuleApi const* a, Session* s) : api(a), session(s) {}
    Impl(Impl const&) = delete;
    Impl& operator=(Impl const&) = delete;
    ~Impl() { api->close(session); }
};

struct CancelToken::State {
    ModuleApi const* api;
    CancelState* state;

    State(ModuleApi const* a, CancelState* s) : api(a), state(s) {}
    State(State const&) = delete;
    State& operator=(State const&) = delete;
    ~State() { api->free_cancel_state(state); }
};

std::expected<Connection, std::string> Connection::open(ConnectionProfile const& profile) {
    auto api = module_api();
    if (!api)
        return std::unexpected(std::move(api.error()));
    auto session = (*api)->open(profile);
    if (!session)
        return std::unexpected(std::move(session.error()));
    return Connection(std::make_unique<Impl>(*api, *session));
}

Connection::Connection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

std::expected<Catalog, std::string> Connection::list_catalog() {
    return m_impl->api->list_catalog(*m_impl->session);
}

std::expected<QueryResult, std::string> Connection::execute(std::string_view sql) {
    return m_impl->api->execute(*m_impl->session, sql);
}

pg_conn* Connection::native_handle() const {
    return m_impl ? m_impl->api->native_handle(*m_impl->session) : nullptr;
}

CancelToken Connection::cancel_token() const {
    if (!m_impl)
        return CancelToken(nullptr);
    CancelState* state = m_impl->api->cancel_state(*m_impl->session);
    if (!state)
        return CancelToken(nullptr);
    return CancelToken(std::make_shared<CancelToken::State const>(m_impl->api, state));
}

void CancelToken::send() const {
    if (m_state)
        m_state->api->send_cancel(*m_state->state);
}

bool CancelToken::in_flight() const {
    return m_state && m_state->api->cancel_in_flight(*m_state->state);
}

} // namespace dbc::postgres
