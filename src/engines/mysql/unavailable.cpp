// Placeholder until the MySQL engine lands: connecting fails with a clear text.
#include "engines/mysql/mysql_connection.hpp"

namespace dbc::mysql {

// Empty so that Connection and KillTarget are complete types in a build without the MySQL engine.
struct Connection::Impl {};
struct KillTarget::State {};

void KillTarget::kill_query() const {}

// Every open fails with this text; the other members answer with an empty catalog, an empty result
// and a kill target holding no state.
std::expected<Connection, std::string> Connection::open(ConnectionProfile const&) {
    return std::unexpected(std::string("MySQL connections are not available in this build"));
}
Connection::Connection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;
std::expected<Catalog, std::string> Connection::list_catalog() {
    return Catalog{};
}
std::expected<QueryResult, std::string> Connection::execute(std::string_view) {
    return QueryResult{};
}
KillTarget Connection::kill_target() const {
    return KillTarget(nullptr);
}

} // namespace dbc::mysql
