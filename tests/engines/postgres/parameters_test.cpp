// What a profile connects with: the keyword/value pairs handed to libpq.

#include "engines/postgres/postgres_connection.hpp"

#include <map>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace dbc::postgres {
namespace {

std::map<std::string, std::string> parameters_of(ConnectionProfile const& profile) {
    std::map<std::string, std::string> map;
    for (auto const& [key, value] : connection_parameters(profile))
        map[key] = value;
    return map;
}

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

} // namespace
} // namespace dbc::postgres
