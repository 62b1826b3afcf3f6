#include "engines/mysql/client.hpp"

#include "engines/mysql/errors.hpp"

#include <mutex>

namespace dbc::mysql {

namespace {

// mysql_init initialises the library on first use, which is not safe to race: the worker and
// a cancel thread may both open handles.
void ensure_library() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

std::optional<std::string> unless_empty(std::string const& text) {
    if (text.empty())
        return std::nullopt;
    return text;
}

char const* c_str_or_null(std::optional<std::string> const& text) {
    return text ? text->c_str() : nullptr;
}

// Debian's bundle of the system's trusted CAs (ca-certificates).
constexpr char const* k_system_ca_bundle = "/etc/ssl/certs/ca-certificates.crt";

// Disable: no TLS options at all, so the client never asks for TLS. Prefer: TLS when the server
// offers it, certificate unchecked. Require: TLS or no connection. The verifying modes check
// the certificate against the CA file (the system's CAs when none is named); Connector/C's
// check also compares the host name, so verify-ca is as strict as verify-full here.
void apply_tls(MYSQL* raw, TlsSettings const& tls) {
    if (tls.mode == TlsMode::Disable)
        return;
    mysql_ssl_set(raw, nullptr, nullptr, nullptr, nullptr, nullptr);
    bool const verifying = tls.mode == TlsMode::VerifyCa || tls.mode == TlsMode::VerifyFull;
    // Connector/C reads this option as "use TLS" as a whole: setting it to 0 would turn TLS
    // off, so prefer leaves it alone.
    if (tls.mode != TlsMode::Prefer) {
        my_bool const enforce = 1;
        mysql_options(raw, MYSQL_OPT_SSL_ENFORCE, &enforce);
    }
    my_bool const verify = verifying ? 1 : 0;
    mysql_options(raw, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    if (!tls.ca_file.empty())
        mysql_options(raw, MYSQL_OPT_SSL_CA, tls.ca_file.c_str());
    else if (verifying)
        mysql_options(raw, MYSQL_OPT_SSL_CA, k_system_ca_bundle);
    if (!tls.cert_file.empty())
        mysql_options(raw, MYSQL_OPT_SSL_CERT, tls.cert_file.c_str());
    if (!tls.key_file.empty())
        mysql_options(raw, MYSQL_OPT_SSL_KEY, tls.key_file.c_str());
}

} // namespace

ConnectOptions options_from_profile(ConnectionProfile const& profile) {
    ConnectOptions options;
    options.host = profile.host.empty() ? std::string("localhost") : profile.host;
    options.port = profile.port == 0 ? default_port(EngineKind::Mysql) : profile.port;
    // Connector/C checks the certificate against the host it connects to: through a tunnel
    // that is the tunnel's local end.
    if (!profile.via_address.empty()) {
        options.host = profile.via_address;
        options.port = profile.via_port;
    }
    options.user = unless_empty(profile.user);
    options.password = unless_empty(profile.password);
    options.database = unless_empty(profile.database);
    options.tls = profile.tls;
    return options;
}

LinkSecurity link_security(MYSQL* handle) {
    LinkSecurity security;
    if (handle == nullptr || mysql_get_ssl_cipher(handle) == nullptr)
        return security;
    security.encrypted = true;
    char const* version = nullptr;
    if (mariadb_get_infov(handle, MARIADB_CONNECTION_TLS_VERSION, &version) == 0 &&
        version != nullptr)
        security.tls_version = version;
    return security;
}

std::expected<Handle, std::string> open_handle(ConnectOptions const& options,
                                               unsigned int* error_number) {
    ensure_library();
    Handle handle(mysql_init(nullptr));
    if (!handle)
        return std::unexpected(std::string("DriverError { Client run out of memory }"));
    MYSQL* raw = handle.get();

    unsigned int const timeout = static_cast<unsigned int>(connect_timeout.count());
    mysql_options(raw, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // Always TCP to host:port, also for "localhost", where the library would otherwise pick
    // its default Unix socket and ignore the port.
    unsigned int const protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(raw, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // A server may ask the client for any local file during LOAD DATA LOCAL; never allow it.
    unsigned int const local_infile = 0;
    mysql_options(raw, MYSQL_OPT_LOCAL_INFILE, &local_infile);
    apply_tls(raw, options.tls);

    auto const started = std::chrono::steady_clock::now();
    if (!mysql_real_connect(raw, options.host.c_str(), c_str_or_null(options.user),
                            c_str_or_null(options.password), c_str_or_null(options.database),
                            options.port, nullptr, CLIENT_MULTI_STATEMENTS)) {
        if (error_number != nullptr)
            *error_number = mysql_errno(raw);
        return std::unexpected(connect_error_text(raw, options, started));
    }
    return handle;
}

} // namespace dbc::mysql
