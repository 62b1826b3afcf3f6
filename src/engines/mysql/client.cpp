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

} // namespace

ConnectOptions options_from_profile(ConnectionProfile const& profile) {
    ConnectOptions options;
    options.host = profile.host.empty() ? std::string("localhost") : profile.host;
    options.port = profile.port == 0 ? default_port(EngineKind::Mysql) : profile.port;
    options.user = unless_empty(profile.user);
    options.password = unless_empty(profile.password);
    options.database = unless_empty(profile.database);
    return options;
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
    // TLS when the server offers it, plain otherwise. The certificate is not verified, so a
    // self-signed server certificate does not stop the connection.
    mysql_ssl_set(raw, nullptr, nullptr, nullptr, nullptr, nullptr);
    my_bool const verify = 0;
    mysql_options(raw, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);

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
