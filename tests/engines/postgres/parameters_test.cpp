// What a profile connects with: the keyword/value pairs handed to libpq.

#include "engines/postgres/postgres_connection.hpp"

#include <map>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace dbc::postgres {
namespace {

// Collapses the key/value list into a map; a key listed twice keeps its later value, so each test
// sees one value per key.
std::map<std::string, std::string> parameters_of(ConnectionProfile const& profile) {
    std::map<std::string, std::string> map;
    for (auto const& [key, value] : connection_parameters(profile))
        map[key] = value;
    return map;
}

// A cleared host and a zero port fall back to localhost and 5432, the default profile's user falls
// back to the login name of the effective user id, and password and dbname are left out rather
// than sent empty.
TEST(PostgresParameters, EmptyFieldsFallBackOrStayOut) {
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Postgres);
    profile.host.clear();
    profile.port = 0;
    auto const p = parameters_of(profile);
    EXPECT_EQ(p.at("host"), "localhost");
    EXPECT_EQ(p.at("port"), "5432");
    EXPECT_EQ(p.at("user"), getpwuid(geteuid())->pw_name);
    EXPECT_FALSE(p.contains("password"));
    EXPECT_FALSE(p.contains("dbname"));
    EXPECT_EQ(p.at("connect_timeout"), "10");
    EXPECT_EQ(p.at("application_name"), "vask-db-client");
    EXPECT_EQ(p.at("sslmode"), "prefer");
}

// Each text reaches libpq as one value, spaces and quotes kept and nothing trimmed; a database
// name that reads like key=value pairs stays the dbname value and adds no host.
TEST(PostgresParameters, ProfileTextsPassUnchangedAndNeverAsAConnectionString) {
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Postgres);
    profile.host = "/var/run/postgresql";
    profile.port = 6543;
    profile.user = " me ";
    profile.password = "p ass' word=1";
    profile.database = "dbname=postgres host=evil";
    auto const p = parameters_of(profile);
    EXPECT_EQ(p.at("host"), "/var/run/postgresql");
    EXPECT_EQ(p.at("port"), "6543");
    EXPECT_EQ(p.at("user"), " me ");
    EXPECT_EQ(p.at("password"), "p ass' word=1");
    EXPECT_EQ(p.at("dbname"), "dbname=postgres host=evil");
}

TEST(PostgresParameters, TlsSettingsAndTheTunnelsLocalEnd) {
    struct Case {
        char const* name;
        TlsSettings tls;
        std::map<std::string, std::string> expected; // "" means absent
    };
    Case const cases[] = {
        {"disable",
         {TlsMode::Disable, "", "", ""},
         {{"sslmode", "disable"}, {"sslrootcert", ""}, {"sslcert", ""}, {"sslkey", ""}}},
        {"require with a client certificate",
         {TlsMode::Require, "", "/c.pem", "/k.pem"},
         {{"sslmode", "require"},
          {"sslrootcert", ""},
          {"sslcert", "/c.pem"},
          {"sslkey", "/k.pem"}}},
        {"verify-full with a CA file",
         {TlsMode::VerifyFull, "/ca.pem", "", ""},
         {{"sslmode", "verify-full"}, {"sslrootcert", "/ca.pem"}}},
        {"verify-ca without a CA file uses the system's CAs",
         {TlsMode::VerifyCa, "", "", ""},
         {{"sslmode", "verify-ca"}, {"sslrootcert", "/etc/ssl/certs/ca-certificates.crt"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionProfile profile = ConnectionProfile::create(EngineKind::Postgres);
        profile.tls = c.tls;
        auto const p = parameters_of(profile);
        // An empty expected value checks that the key is absent, so disable sends no file paths at
        // all.
        for (auto const& [key, value] : c.expected) {
            if (value.empty())
                EXPECT_FALSE(p.contains(key)) << key;
            else
                EXPECT_EQ(p.at(key), value) << key;
        }
    }
    ConnectionProfile tunnelled = ConnectionProfile::create(EngineKind::Postgres);
    tunnelled.host = "db.internal";
    tunnelled.port = 5432;
    tunnelled.via_address = "127.0.0.1";
    tunnelled.via_port = 40001;
    auto const p = parameters_of(tunnelled);
    EXPECT_EQ(p.at("host"), "db.internal") << "the certificate is still checked against it";
    EXPECT_EQ(p.at("hostaddr"), "127.0.0.1");
    EXPECT_EQ(p.at("port"), "40001");
}

} // namespace
} // namespace dbc::postgres
