// Placeholder until the PostgreSQL engine lands: connecting fails with a clear text.
#include "engines/postgres/postgres_connection.hpp"

namespace dbc::postgres {

struct Connection::Impl {};
struct CancelToken::State {};

// Does nothing, because the token carries no state to act on.
void CancelToken::send() const {}

// Every call fails with this message, so this build never yields a Connection from open.
std::expected<Connection, std::string> Connection::open(ConnectionProfile const&) {
    return std::unexpected(std::string("PostgreSQL connections are not available in this build"));
}
Connection::Connection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;
// Answers an empty catalog.
std::expected<Catalog, std::string> Connection::list_catalog() {
    return Catalog{};
}
// Answers an empty result with no columns and no rows.
std::expected<QueryResult, std::string> Connection::execute(std::string_view) {
    return QueryResult{};
}
// The token holds no state, so its send does nothing.
CancelToken Connection::cancel_token() const {
    return CancelToken(nullptr);
}

} // namespace dbc::postgres
