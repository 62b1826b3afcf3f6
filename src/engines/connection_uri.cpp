#include "engines/connection_uri.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace dbc {

namespace {

struct Scheme {
    std::string_view prefix;
    EngineKind engine;
};

constexpr std::array k_schemes{
    Scheme{"postgresql://", EngineKind::Postgres},
    Scheme{"postgres://", EngineKind::Postgres},
    Scheme{"mysql://", EngineKind::Mysql},
    Scheme{"mariadb://", EngineKind::Mysql},
};

std::string_view trimmed(std::string_view text) {
    auto const is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%41" → "A"; "+" stays "+", as libpq reads it.
std::expected<std::string, std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 3 > text.size())
            return std::unexpected(std::string("The URI has an incomplete %-escape"));
        int const high = hex_value(text[i + 1]);
        int const low = hex_value(text[i + 2]);
        if (high < 0 || low < 0)
            return std::unexpected(std::string("The URI has an invalid %-escape"));
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::optional<TlsMode> tls_mode_of(std::string_view key, std::string_view value) {
    std::string const v = lower(value);
    if (key == "sslmode") {
        if (v == "allow")
            return TlsMode::Prefer;
        return tls_mode_from_name(v);
    }
    // MySQL's ssl-mode words.
    if (v == "disabled")
        return TlsMode::Disable;
    if (v == "preferred")
        return TlsMode::Prefer;
    if (v == "required")
        return TlsMode::Require;
    if (v == "verify_ca")
        return TlsMode::VerifyCa;
    if (v == "verify_identity")
        return TlsMode::VerifyFull;
    return std::nullopt;
}

} // namespace

bool looks_like_connection_uri(std::string_view text) {
    text = trimmed(text);
    return std::ranges::any_of(
        k_schemes, [&](Scheme const& s) { return starts_with_no_case(text, s.prefix); });
}

std::expected<ConnectionUri, std::string> parse_connection_uri(std::string_view text) {
    text = trimmed(text);
    ConnectionUri uri;
    auto const scheme = std::ranges::find_if(
        k_schemes, [&](Scheme const& s) { return starts_with_no_case(text, s.prefix); });
    if (scheme == k_schemes.end())
        return std::unexpected(std::string(
            "Not a connection URI: it begins with postgres://, postgresql://, mysql:// or "
            "mariadb://"));
    uri.engine = scheme->engine;
    std::string_view rest = text.substr(scheme->prefix.size());

    std::string_view query;
    if (auto const q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    if (auto const hash = query.find('#'); hash != std::string_view::npos)
        query = query.substr(0, hash);
    std::string_view path;
    if (auto const slash = rest.find('/'); slash != std::string_view::npos) {
        path = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
    }
    // The last "@" ends the user part: a password may hold an unescaped "@".
    if (auto const at = rest.rfind('@'); at != std::string_view::npos) {
        std::string_view const userinfo = rest.substr(0, at);
        rest = rest.substr(at + 1);
        std::string_view user = userinfo;
        if (auto const colon = userinfo.find(':'); colon != std::string_view::npos) {
            user = userinfo.substr(0, colon);
            auto password = percent_decoded(userinfo.substr(colon + 1));
            if (!password)
                return std::unexpected(password.error());
            uri.password = std::move(*password);
        }
        auto decoded = percent_decoded(user);
        if (!decoded)
            return std::unexpected(decoded.error());
        uri.user = std::move(*decoded);
    }
    if (rest.find(',') != std::string_view::npos)
        return std::unexpected(std::string("A URI with several hosts is not supported"));

    std::string_view host = rest;
    std::string_view port;
    if (rest.starts_with('[')) {
        auto const close = rest.find(']');
        if (close == std::string_view::npos)
            return std::unexpected(std::string("The URI's IPv6 address lacks its \"]\""));
        host = rest.substr(1, close - 1);
        std::string_view const after = rest.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':'))
                return std::unexpected(std::string("The URI has text after its host"));
            port = after.substr(1);
        }
    } else if (auto const colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    auto decoded_host = percent_decoded(host);
    if (!decoded_host)
        return std::unexpected(decoded_host.error());
    uri.host = std::move(*decoded_host);
    if (!port.empty()) {
        std::uint32_t value = 0;
        for (char c : port) {
            if (c < '0' || c > '9' ||
                (value = value * 10 + static_cast<std::uint32_t>(c - '0')) > 65535)
                return std::unexpected(
                    fmt::format("The URI's port \"{}\" is not a port number", port));
        }
        if (value == 0)
            return std::unexpected(fmt::format("The URI's port \"{}\" is not a port number", port));
        uri.port = static_cast<std::uint16_t>(value);
    }
    auto database = percent_decoded(path);
    if (!database)
        return std::unexpected(database.error());
    uri.database = std::move(*database);

    while (!query.empty()) {
        auto const amp = query.find('&');
        std::string_view const pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        auto const eq = pair.find('=');
        std::string const key = lower(pair.substr(0, eq));
        auto value = percent_decoded(eq == std::string_view::npos ? std::string_view()
                                                                  : pair.substr(eq + 1));
        if (!value)
            return std::unexpected(value.error());
        if (key == "sslmode" || key == "ssl-mode" || key == "ssl_mode") {
            auto mode = tls_mode_of(key == "sslmode" ? "sslmode" : "ssl-mode", *value);
            if (!mode)
                return std::unexpected(
                    fmt::format("The URI's TLS mode \"{}\" is not one this client knows", *value));
            uri.tls_mode = mode;
        } else if (key == "sslrootcert" || key == "ssl-ca") {
            uri.ca_file = std::move(*value);
        } else if (key == "sslcert" || key == "ssl-cert") {
            uri.cert_file = std::move(*value);
        } else if (key == "sslkey" || key == "ssl-key") {
            uri.key_file = std::move(*value);
        } else if (key == "user" && uri.user.empty()) {
            uri.user = std::move(*value);
        } else if (key == "password" && uri.password.empty()) {
            uri.password = std::move(*value);
        } else if ((key == "dbname" || key == "database") && uri.database.empty()) {
            uri.database = std::move(*value);
        }
        // Other parameters (application_name, connect_timeout, …) are not the profile's.
    }
    return uri;
}

} // namespace dbc
