#pragma once

// A refresh after each statement of a table of cases on a generated catalog, shared by the
// SQLite test and the server tests: the statement's answer carries the new names; the details
// that follow list only what may have changed (or everything, where the case says so); and the
// catalog so patched equals a fresh listing of the same database.

#include "engines/connection.hpp"
#include "worker/worker_handle.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dbc::test {

struct RefreshCase {
    char const* name;
    std::string sql;
    // The details list the changed relations alone; else everything again.
    bool partial = true;
};

// The statements every engine refreshes after, on tables gen_000… with columns (id, label):
// a new table, a new column, an index created and dropped by a statement that names only the
// index, a statement that changes rows alone, then a rename and a drop, which list everything.
inline std::vector<RefreshCase> common_refresh_cases(std::string const& drop_index) {
    return {
        {"new table with a key to another",
         "CREATE TABLE gen_new (id INTEGER PRIMARY KEY, gen_ref INTEGER, "
         "FOREIGN KEY (gen_ref) REFERENCES gen_001 (id))"},
        {"new column", "ALTER TABLE gen_002 ADD COLUMN extra TEXT"},
        {"new index", "CREATE INDEX gen_ix ON gen_003 (label)"},
        {"index dropped by its name", drop_index},
        {"rows alone", "INSERT INTO gen_004 (id, label) VALUES (100, 'y')"},
        {"renamed table", "ALTER TABLE gen_005 RENAME TO gen_renamed", false},
        {"dropped table", "DROP TABLE gen_new", false},
    };
}

// Every relation's records but its counts, estimates and marks, by (schema, name).
inline std::map<std::pair<std::string, std::string>, TableInfo> described(Catalog const& catalog) {
    std::map<std::pair<std::string, std::string>, TableInfo> out;
    for (auto const& schema : catalog) {
        for (auto table : schema.tables) {
            table.row_count.reset();
            table.row_estimate.reset();
            table.change_mark.clear();
            out.emplace(std::pair{schema.name, table.name}, std::move(table));
        }
    }
    return out;
}

// The database of `profile` holds `tables` relations and no other session changes it.
// A partial listing holds at most `most_listed` relations.
inline void check_refresh_steps(ConnectionProfile const& profile, std::size_t tables,
                                std::vector<RefreshCase> const& cases,
                                std::size_t most_listed = 3) {
    auto worker = WorkerHandle::start();
    ASSERT_TRUE(worker.has_value());
    worker->send(ConnectRequest{profile});
    std::map<std::pair<std::string, std::string>, TableInfo> shown;
    for (auto& step : worker->settle()) {
        if (auto const* details = std::get_if<CatalogDetails>(&step)) {
            EXPECT_FALSE(details->partial);
            shown = described(details->catalog);
        }
    }
    ASSERT_EQ(shown.size(), tables);

    auto oracle_connection = connect(profile);
    ASSERT_TRUE(oracle_connection.has_value()) << oracle_connection.error();
    std::uint64_t generation = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        worker->send(QueryRequest{c.sql, profile.id, ++generation});
        std::vector<WorkerResponse> const steps = worker->settle();
        ASSERT_GE(steps.size(), 2u);
        auto const* finished = std::get_if<QueryFinished>(&steps[0]);
        ASSERT_NE(finished, nullptr);
        ASSERT_TRUE(finished->outcome.has_value()) << finished->outcome.error();
        ASSERT_TRUE(finished->catalog.has_value());
        auto const* details = std::get_if<CatalogDetails>(&steps[1]);
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(details->partial, c.partial);

        // The names: relations gone leave, new ones come without records until the details.
        auto const names = described(*finished->catalog);
        std::map<std::pair<std::string, std::string>, TableInfo> next;
        for (auto const& [key, table] : names) {
            auto const before = shown.find(key);
            next.emplace(key, before != shown.end() && before->second.kind == table.kind
                                  ? before->second
                                  : table);
        }
        auto const listed = described(details->catalog);
        if (details->partial) {
            // Few relations: the statement's own, not the whole catalog.
            EXPECT_LE(listed.size(), most_listed);
            for (auto const& [key, table] : listed) {
                ASSERT_TRUE(next.contains(key)) << key.second;
                next[key] = table;
            }
        } else {
            next = listed;
        }
        shown = std::move(next);

        auto oracle = list_details(*oracle_connection);
        ASSERT_TRUE(oracle.has_value()) << oracle.error();
        EXPECT_EQ(shown, described(*oracle));
    }
}

} // namespace dbc::test
