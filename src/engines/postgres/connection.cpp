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

std::vector<std::pair<std::string, std::string>>
connection_parameters(ConnectionProfile const& profile) {
    std::vector<std::pair<std::string, std::string>> parameters;
    // A host that begins with "/" is a socket directory, as libpq reads it.
    parameters.emplace_back("host", profile.host.empty() ? std::string("localhost") : profile.host);
    parameters.emplace_back("port",
                            std::to_string(profile.port == 0 ? k_default_port : profile.port));
    std::string const user = profile.user.empty() ? os_user_name() : profile.user;
    if (!user.empty())
        parameters.emplace_back("user", user);
    if (!profile.password.empty())
        parameters.emplace_back("password", profile.password);
    if (!profile.database.empty())
        parameters.emplace_back("dbname", profile.database);
    parameters.emplace_back("connect_timeout", k_connect_timeout_seconds);
    parameters.emplace_back("application_name", k_application_name);
    // TLS when the server offers it, plain TCP otherwise.
    parameters.emplace_back("sslmode", "prefer");
    parameters.emplace_back("client_encoding", "UTF8");
    return parameters;
}

std::expected<Connection, std::string> Connection::open(ConnectionProfile const& profile) {
    // Keyword/value arrays, never a connection string built from the profile's texts.
    auto const parameters = connection_parameters(profile);
    std::vector<char const*> keys;
    std::vector<char const*> values;
    for (auto const& [key, value] : parameters) {
        keys.push_back(key.c_str());
        values.push_back(value.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    PgConn conn(PQconnectdbParams(keys.data(), values.data(), /*expand_dbname=*/0));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        return std::unexpected(connect_error_text(conn.get()));

    // Notices (NOTICE, WARNING) have no place to go: libpq would print them to stderr.
    PQsetNoticeProcessor(
        conn.get(), [](void*, char const*) {}, nullptr);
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
    if (!m_state || !m_state->cancel || m_state->sending.exchange(true))
        return;
    std::array<char, 256> error;
    // The outcome is ignored: a cancel that finds nothing to cancel is not an error.
    (void)PQcancel(m_state->cancel.get(), error.data(), static_cast<int>(error.size()));
    m_state->sending = false;
}

bool CancelToken::in_flight() const {
    return m_state && m_state->sending.load();
}

void send_cancel(PGconn* conn) {
    PgCancel cancel(PQgetCancel(conn));
    if (!cancel)
        return;
    std::array<char, 256> error;
    (void)PQcancel(cancel.get(), error.data(), static_cast<int>(error.size()));
}

} // namespace dbc::postgres
