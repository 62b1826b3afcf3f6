// Stopping SQLite work from outside: the interrupt handle and the row-count time limit.

#include "slow_vfs.hpp"
#include "sqlite_support.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace dbc {
namespace {

using test::open_sqlite;
using test::run;

// Keeps interrupting until stopped: SQLite ignores an interrupt that lands before the statement
// starts, so a single call could be lost.
class Interrupter {
public:
    template <class Ready>
    Interrupter(sqlite::InterruptHandle handle, Ready ready)
        : m_thread([this, handle, ready] {
              while (!m_stop.load()) {
                  if (ready())
                      handle.interrupt();
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~Interrupter() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(SqliteInterrupt, StopsALongStatementFromAnotherThread) {
    sqlite::Connection db = open_sqlite(":memory:");
    std::expected<QueryResult, std::string> result;
    {
        Interrupter interrupter(db.interrupt_handle(), [] { return true; });
        // Never ends on its own.
        result = db.execute("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                            "SELECT COUNT(*) FROM c");
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "interrupted");
    // The connection keeps working afterwards.
    EXPECT_EQ(run(db, "SELECT 1").rows.size(), 1u);
}

TEST(SqliteInterrupt, ReachesTheExecuteItWasTakenForEvenBeforeItStarts) {
    sqlite::Connection db = open_sqlite(":memory:");
    // Taken before execute and fired while nothing runs, as a cancel can land in the moment
    // between publishing the handle and the first step: SQLite alone would forget it.
    sqlite::InterruptHandle handle = db.interrupt_handle();
    handle.interrupt();
    auto result = db.execute("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                             "SELECT COUNT(*) FROM c");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "interrupted");

    // The handle is spent: firing it again leaves later statements alone.
    handle.interrupt();
    EXPECT_EQ(run(db, "SELECT 1").rows.size(), 1u);
    EXPECT_EQ(run(db, "SELECT 2").rows.size(), 1u);
}

TEST(SqliteInterrupt, HandleOutlivingItsConnectionDoesNothing) {
    std::optional<sqlite::InterruptHandle> handle;
    {
        sqlite::Connection db = open_sqlite(":memory:");
        handle = db.interrupt_handle();
        // A moved connection keeps the same handle working.
        sqlite::Connection moved = std::move(db);
        handle->interrupt();
    }
    handle->interrupt();
    SUCCEED();
}

// A file whose table "big" spans about 500 pages, written without the slow VFS, then opened
// through it with a cold page cache.
class SlowCount : public ::testing::Test {
protected:
    void SetUp() override {
        test::register_slow_vfs();
        path = (dir.path() / "big.db").string();
        {
            sqlite::Connection writer = open_sqlite(path);
            run(writer, "CREATE TABLE big (x)");
            run(writer, "CREATE TABLE small (y)");
            run(writer, "INSERT INTO small VALUES (1)");
            run(writer, "INSERT INTO big WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                        "FROM s LIMIT 2000) SELECT randomblob(900) FROM s");
        }
    }

    sqlite::Connection open_slow() { return open_sqlite("file:" + path + "?vfs=dbc_slow"); }

    static TableInfo const& table(Catalog const& catalog, std::string const& name) {
        for (TableInfo const& t : catalog.at(0).tables)
            if (t.name == name)
                return t;
        throw std::runtime_error("no table " + name);
    }

    test::TempDir dir;
    std::string path;
};

TEST_F(SlowCount, CountStoppedByTheTimeLimitLeavesRowCountAbsent) {
    sqlite::Connection db = open_slow();
    db.set_count_limits({std::chrono::milliseconds(20), std::chrono::milliseconds(5000)});
    auto catalog = db.list_catalog();
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    EXPECT_FALSE(table(*catalog, "big").row_count.has_value());
    EXPECT_EQ(table(*catalog, "big").columns.size(), 1u);
    // The next table is counted normally: the stop does not linger.
    EXPECT_EQ(table(*catalog, "small").row_count, 1);
    EXPECT_EQ(run(db, "SELECT COUNT(*) FROM small").rows.at(0).at(0), Cell(std::int64_t{1}));

    // Within the default limits the same cold count completes.
    sqlite::Connection patient = open_slow();
    auto counted = patient.list_catalog();
    ASSERT_TRUE(counted.has_value()) << counted.error();
    EXPECT_EQ(table(*counted, "big").row_count, 2000);
}

TEST_F(SlowCount, InterruptStopsARunningCountAndTheCountsAfterIt) {
    sqlite::Connection db = open_slow();
    std::uint64_t const reads_before = test::slow_vfs_table_reads();
    std::expected<Catalog, std::string> catalog;
    {
        // Interrupt only once the count reads table pages, so the PRAGMAs before it finish.
        Interrupter interrupter(db.interrupt_handle(), [reads_before] {
            return test::slow_vfs_table_reads() > reads_before + 2;
        });
        catalog = db.list_catalog();
    }
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    EXPECT_FALSE(table(*catalog, "big").row_count.has_value());
    EXPECT_FALSE(table(*catalog, "small").row_count.has_value());
}

} // namespace
} // namespace dbc
