#include "engines/postgres/postgres_connection.hpp"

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
// Debian's bundle of the system's trusted CAs (ca-certificates).
constexpr std::string_view k_system_ca_bundle = "/etc/ssl/certs/ca-certificates.crt";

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
    if (!profile.via_address.empty()) {
        // libpq connects to hostaddr and still checks the certificate against host.
        parameters.emplace_back("hostaddr", profile.via_address);
        parameters.emplace_back("port", std::to_string(profile.via_port));
    } else {
        parameters.emplace_back("port",
                                std::to_string(profile.port == 0 ? k_default_port : profile.port));
    }
    std::string const user = profile.user.empty() ? os_user_name() : profile.user;
    if (!user.empty())
        parameters.emplace_back("user", user);
    if (!profile.password.empty())
        parameters.emplace_back("password", profile.password);
    if (!profile.database.empty())
        parameters.emplace_back("dbname", profile.database);
    parameters.emplace_back("connect_timeout", k_connect_timeout_seconds);
    parameters.emplace_back("application_name", k_application_name);
    parameters.emplace_back("sslmode", std::string(tls_mode_name(profile.tls.mode)));
    if (!profile.tls.ca_file.empty())
        parameters.emplace_back("sslrootcert", profile.tls.ca_file);
    else if (profile.tls.mode == TlsMode::VerifyCa || profile.tls.mode == TlsMode::VerifyFull)
        // Without a CA file libpq 15 looks only for ~/.postgresql/root.crt; a server with a
        // certificate from a public CA is checked against the system's CAs instead.
        parameters.emplace_back("sslrootcert", std::string(k_system_ca_bundle));
    if (!profile.tls.cert_file.empty())
        parameters.emplace_back("sslcert", profile.tls.cert_file);
    if (!profile.tls.key_file.empty())
        parameters.emplace_back("sslkey", profile.tls.key_file);
    parameters.emplace_back("client_encoding", "UTF8");
    return parameters;
}

} // namespace dbc::postgres
