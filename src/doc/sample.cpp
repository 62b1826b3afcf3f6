/*
 * Builds the built-in connection profiles: one SQLite profile on an in-memory database, flagged as
 * the sample and marked connected, and two network profiles that set only a name, host, database
 * and user.
 */
#include "doc/sample.hpp"

namespace dbc {

ConnectionProfile sample_sqlite_profile() {
    ConnectionProfile profile = ConnectionProfile::create(EngineKind::Sqlite);
    profile.name = std::string(sample_connection_name);
    // A SQLite profile on a file path uses no host or port, so both are emptied.
    profile.host.clear();
    profile.port = 0;
    profile.database = "main";
    profile.file_path = ":memory:";
    profile.is_sample = true;
    profile.connected = true;
    return profile;
}

std::array<ConnectionProfile, 2> sample_network_profiles() {
    // Fields not set here keep the values that ConnectionProfile::create gives them.
    ConnectionProfile analytics = ConnectionProfile::create(EngineKind::Postgres);
    analytics.name = "Analytics · prod";
    analytics.host = "analytics-db.internal";
    analytics.database = "analytics";
    analytics.user = "reader";

    ConnectionProfile shop = ConnectionProfile::create(EngineKind::Mysql);
    shop.name = "Shop · staging";
    shop.host = "shop-db.staging.internal";
    shop.database = "shop";
    shop.user = "app";
    return {std::move(analytics), std::move(shop)};
}

std::vector<ConnectionProfile> sample_profiles() {
    std::vector<ConnectionProfile> profiles;
    // The SQLite sample comes first, then the network profiles in array order. Every call builds
    // new profiles through create.
    profiles.push_back(sample_sqlite_profile());
    for (auto& profile : sample_network_profiles())
        profiles.push_back(std::move(profile));
    return profiles;
}

} // namespace dbc
