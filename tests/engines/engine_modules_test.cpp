// The server engines are modules loaded on first use: one that cannot be loaded fails only the
// connections of its engine, with a text that says so, and SQLite keeps working.

#include "engines/connection.hpp"
#include "sqlite_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace dbc {
namespace {

TEST(EngineModules, AModuleThatCannotBeLoadedFailsOnlyItsEngine) {
    test::TempDir dir;
    // Files of the modules' names that are no shared objects, as a module would be whose client
    // library is broken.
    for (char const* name : {"libdbc_engine_postgres.so", "libdbc_engine_mysql.so"})
        std::ofstream(dir.path() / name) << "not a shared object\n";
    ASSERT_EQ(::setenv("DB_CLIENT_ENGINE_DIR", dir.path().c_str(), 1), 0);

    struct Case {
        EngineKind engine;
        std::string expected_start;
    };
    Case const cases[] = {
        {EngineKind::Postgres, "PostgreSQL support is unavailable: " +
                                   (dir.path() / "libdbc_engine_postgres.so").string()},
        {EngineKind::Mysql,
         "MySQL support is unavailable: " + (dir.path() / "libdbc_engine_mysql.so").string()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(engine_label(c.engine));
        ConnectionProfile profile = ConnectionProfile::create(c.engine);
        profile.host = "127.0.0.1";
        profile.port = 1;
        auto connection = connect(profile);
        ASSERT_FALSE(connection.has_value());
        EXPECT_TRUE(connection.error().starts_with(c.expected_start)) << connection.error();
    }

    ConnectionProfile sqlite = ConnectionProfile::create(EngineKind::Sqlite);
    sqlite.file_path = ":memory:";
    auto connection = connect(sqlite);
    ASSERT_TRUE(connection.has_value()) << connection.error();
    auto result = execute(*connection, "SELECT 1");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->rows.at(0).at(0), Cell(std::int64_t{1}));
    ::unsetenv("DB_CLIENT_ENGINE_DIR");
}

} // namespace
} // namespace dbc
