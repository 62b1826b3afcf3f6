// Placeholder until the SQLite engine lands.
#include "engines/sqlite/sqlite_connection.hpp"

namespace dbc::sqlite {

// Empty definitions complete both declared types, so the unique_ptr and shared_ptr members can be
// moved and destroyed here.
struct Connection::Impl {};
struct InterruptHandle::State {};

void InterruptHandle::interrupt() const {}

// Both ways of opening fail with the same message, so callers get an error instead of a
// connection.
std::expected<Connection, std::string> Connection::open(ConnectionProfile const&) {
    return std::unexpected(std::string("SQLite connections are not available in this build"));
}
std::expected<Connection, std::string> Connection::open_sample() {
    return std::unexpected(std::string("SQLite connections are not available in this build"));
}
Connection::Connection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;
// Succeeds with an empty catalog instead of reporting an error.
std::expected<Catalog, std::string> Connection::list_catalog() {
    return Catalog{};
}
// Succeeds with an empty result; the SQL is ignored.
std::expected<QueryResult, std::string> Connection::execute(std::string_view) {
    return QueryResult{};
}
InterruptHandle Connection::interrupt_handle() const {
    return InterruptHandle(nullptr);
}

} // namespace dbc::sqlite
