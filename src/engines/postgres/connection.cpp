#include "engines/postgres/connection_impl.hpp"
#include "engines/postgres/errors.hpp"

#include <array>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace dbc::postgres {

namespace {

constexpr char const* k_application_name = "vask-db-client";
constexpr char const* k_connect_timeout_seconds = "10";
constexpr std::uint16_t k_default_port = 5432;

// The name of the operating-system user running the program, or empty when unknown.
std::string os_user_name() {
    std::array<char, 4096> buffer;
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->pw_name;
}

} // namespace

std::expected<Connection, std::string> Connection::open(ConnectionProfile const& profile) {
    // Keyword/value pairs, never a connection string built from the profile's texts. A host
    // that begins with "/" is a socket directory, as libpq reads it.
    std::string const host = profile.host.empty() ? std::string("localhost") : profile.host;
    std::string const port = std::to_string(profile.port == 0 ? k_default_port : profile.port);
    std::string const user = profile.user.empty() ? os_user_name() : profile.user;

    std::vector<char const*> keys;
    std::vector<char const*> values;
    auto set = [&](char const* key, std::string const& value) {
        keys.push_back(key);
        values.push_back(value.c_str());
    };
    set("host", host);
    set("port", port);
    if (!user.empty())
        set("user", user);
    if (!profile.password.empty())
        set("password", profile.password);
    if (!profile.database.empty())
        set("dbname", profile.database);
    std::string const timeout = k_connect_timeout_seconds;
    std::string const application = k_application_name;
    // TLS when the server offers it, plain TCP otherwise.
    std::string const sslmode = "prefer";
    std::string const encoding = "UTF8";
    set("connect_timeout", timeout);
    set("application_name", application);
    set("sslmode", sslmode);
    set("client_encoding", encoding);
    keys.push_back(nullptr);
    values.push_back(nullptr);

    PgConn conn(PQconnectdbParams(keys.data(), values.data(), /*expand_dbname=*/0));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        return std::unexpected(connect_error_text(conn.get()));

    auto impl = std::make_unique<Impl>();
    impl->conn = std::move(conn);
    return Connection(std::move(impl));
}

Connection::Connection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

pg_conn* Connection::native_handle() const {
    return m_impl ? m_impl->conn.get() : nullptr;
}

CancelToken Connection::cancel_token() const {
    PGconn* conn = native_handle();
    PGcancel* cancel = conn ? PQgetCancel(conn) : nullptr;
    if (!cancel)
        return CancelToken(nullptr);
    auto state = std::make_shared<CancelToken::State>();
    state->cancel.reset(cancel);
    return CancelToken(std::move(state));
}

void CancelToken::send() const {
    if (!m_state || !m_state->cancel)
        return;
    std::array<char, 256> error;
    // The outcome is ignored: a cancel that finds nothing to cancel is not an error.
    (void)PQcancel(m_state->cancel.get(), error.data(), static_cast<int>(error.size()));
}

void send_cancel(PGconn* conn) {
    PgCancel cancel(PQgetCancel(conn));
    if (!cancel)
        return;
    std::array<char, 256> error;
    (void)PQcancel(cancel.get(), error.data(), static_cast<int>(error.size()));
}

} // namespace dbc::postgres
