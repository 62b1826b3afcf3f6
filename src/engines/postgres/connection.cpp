#include "engines/postgres/connection_impl.hpp"
#include "engines/postgres/errors.hpp"

#include <array>
#include <string>
#include <vector>

namespace dbc::postgres {

namespace {

// libpq knows whether the server asked for a password that nobody supplied; a refused one
// shows only in the server's message (SQLSTATE 28P01 does not reach a failed connection).
PasswordNeed password_need(PGconn const* conn) {
    if (conn == nullptr)
        return PasswordNeed::None;
    if (PQconnectionNeedsPassword(conn))
        return PasswordNeed::Missing;
    std::string_view const message = PQerrorMessage(conn);
    if (PQconnectionUsedPassword(conn) &&
        message.find("password authentication failed") != std::string_view::npos)
        return PasswordNeed::Refused;
    return PasswordNeed::None;
}

} // namespace

std::expected<std::unique_ptr<Session>, std::string> open_session(ConnectionProfile const& profile,
                                                                  PasswordNeed* need) {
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
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
        if (need != nullptr)
            *need = password_need(conn.get());
        return std::unexpected(connect_error_text(conn.get()));
    }

    // Notices (NOTICE, WARNING) have no place to go: libpq would print them to stderr.
    PQsetNoticeProcessor(
        conn.get(), [](void*, char const*) {}, nullptr);
    auto session = std::make_unique<Session>();
    session->conn = std::move(conn);
    return session;
}

LinkSecurity link_security(Session const& session) {
    LinkSecurity security;
    PGconn* conn = session.conn.get();
    if (conn == nullptr || !PQsslInUse(conn))
        return security;
    security.encrypted = true;
    if (char const* protocol = PQsslAttribute(conn, "protocol"))
        security.tls_version = protocol;
    return security;
}

std::unique_ptr<CancelState> cancel_state(Session const& session) {
    PGcancel* cancel = session.conn ? PQgetCancel(session.conn.get()) : nullptr;
    if (!cancel)
        return nullptr;
    auto state = std::make_unique<CancelState>();
    state->cancel.reset(cancel);
    return state;
}

void send(CancelState const& state) {
    if (!state.cancel || state.sending.exchange(true))
        return;
    std::array<char, 256> error;
    // The outcome is ignored: a cancel that finds nothing to cancel is not an error.
    (void)PQcancel(state.cancel.get(), error.data(), static_cast<int>(error.size()));
    state.sending = false;
}

void send_cancel(PGconn* conn) {
    PgCancel cancel(PQgetCancel(conn));
    if (!cancel)
        return;
    std::array<char, 256> error;
    (void)PQcancel(cancel.get(), error.data(), static_cast<int>(error.size()));
}

} // namespace dbc::postgres
