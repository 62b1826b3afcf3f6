#pragma once

// The order of a catalog listing's steps on a generated catalog, shared by the SQLite test and
// the server tests: the names come with the connect's answer, a query queued behind the connect
// is answered before any later step, the details come before the counts, and the details with
// the counts equal the one-piece listing.

#include "engines/connection.hpp"
#include "worker/worker_handle.hpp"
#include "worker_test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dbc::test {

struct GeneratedCatalog {
    // The schema the generated relations are in and how many there are.
    std::string schema;
    std::size_t tables = 0;
    // The rows in table i.
    std::int64_t (*rows)(std::size_t i) = nullptr;
    // The name of table i.
    std::string (*name)(std::size_t i) = nullptr;
    // Which tables were analysed, so that the engine holds an estimate of their rows.
    bool (*analysed)(std::size_t i) = nullptr;
};

// Relations of `schema` in `catalog`, by name.
inline std::map<std::string, TableInfo> relations_of(Catalog const& catalog,
                                                     std::string const& schema) {
    std::map<std::string, TableInfo> found;
    for (auto const& s : catalog)
        if (s.name == schema)
            for (auto const& table : s.tables)
                found.emplace(table.name, table);
    return found;
}

// `endless` never ends on its own on this engine; the worker runs it first so that the connect
// and the query behind it are both queued when the worker reaches them.
inline void check_listing_steps(ConnectionProfile const& profile, GeneratedCatalog const& g,
                                std::string const& endless) {
    auto worker = WorkerHandle::start();
    ASSERT_TRUE(worker.has_value());
    worker->send(ConnectRequest{profile});
    ASSERT_FALSE(answers(worker->settle()).empty());

    QueryKey const blocker{profile.id, 1};
    worker->send(QueryRequest{endless, blocker.connection_id, blocker.generation});
    wait_until_executing(*worker, blocker);
    worker->send(ConnectRequest{profile});
    // As the tree asks for the relations on screen: the last three go first.
    std::vector<RelationRef> const first{{g.schema, g.name(g.tables - 1)},
                                         {g.schema, g.name(g.tables - 2)},
                                         {g.schema, g.name(g.tables - 3)}};
    worker->send_hint(CountFirstRequest{profile.id, first});
    worker->send(QueryRequest{"SELECT 7", profile.id, 2});
    interrupt_until_returned(*worker, blocker);
    std::vector<WorkerResponse> const steps = worker->settle();
    EXPECT_EQ(worker->listings_open(), 0u);

    // The interrupted query, the connect, the query queued behind it, then the listing.
    ASSERT_GE(steps.size(), 5u);
    ASSERT_TRUE(std::holds_alternative<QueryFinished>(steps[0]));
    EXPECT_EQ(std::get<QueryFinished>(steps[0]).generation, 1u);
    ASSERT_TRUE(std::holds_alternative<Connected>(steps[1]));
    auto const& connected = std::get<Connected>(steps[1]);
    EXPECT_TRUE(connected.catalog_follows);
    ASSERT_TRUE(std::holds_alternative<QueryFinished>(steps[2]));
    auto const& query = std::get<QueryFinished>(steps[2]);
    EXPECT_EQ(query.generation, 2u);
    ASSERT_TRUE(query.outcome.has_value()) << query.outcome.error();
    ASSERT_TRUE(std::holds_alternative<CatalogDetails>(steps[3]));
    auto const& details = std::get<CatalogDetails>(steps[3]);
    EXPECT_EQ(details.listing, connected.listing);

    // Names first: every relation, none of its records, the estimate where the engine has one.
    auto const names = relations_of(connected.catalog, g.schema);
    ASSERT_EQ(names.size(), g.tables);
    for (std::size_t i = 0; i < g.tables; ++i) {
        SCOPED_TRACE(g.name(i));
        auto const found = names.find(g.name(i));
        ASSERT_NE(found, names.end());
        EXPECT_TRUE(found->second.columns.empty());
        EXPECT_FALSE(found->second.row_count.has_value());
        if (g.analysed(i))
            EXPECT_EQ(found->second.row_estimate, g.rows(i));
        else
            EXPECT_FALSE(found->second.row_estimate.has_value());
    }

    // The counts follow the details, in batches, the hinted ones first; only the last batch is
    // marked last.
    ASSERT_TRUE(std::holds_alternative<RowCounts>(steps[4]));
    auto const& opening = std::get<RowCounts>(steps[4]).counts;
    ASSERT_GE(opening.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(opening[i].relation, first[i]);
    Catalog assembled = details.catalog;
    std::map<std::pair<std::string, std::string>, std::int64_t> counted;
    for (std::size_t k = 4; k < steps.size(); ++k) {
        ASSERT_TRUE(std::holds_alternative<RowCounts>(steps[k]));
        auto const& batch = std::get<RowCounts>(steps[k]);
        EXPECT_EQ(batch.listing, connected.listing);
        EXPECT_EQ(batch.last, k + 1 == steps.size());
        for (auto const& count : batch.counts)
            if (count.rows)
                counted[{count.relation.schema, count.relation.table}] = *count.rows;
    }
    for (auto& schema : assembled)
        for (auto& table : schema.tables)
            if (auto found = counted.find({schema.name, table.name}); found != counted.end())
                table.row_count = found->second;

    auto oracle_connection = connect(profile);
    ASSERT_TRUE(oracle_connection.has_value()) << oracle_connection.error();
    auto oracle = list_catalog(*oracle_connection);
    ASSERT_TRUE(oracle.has_value()) << oracle.error();
    auto const expected = relations_of(*oracle, g.schema);
    auto const got = relations_of(assembled, g.schema);
    EXPECT_EQ(got, expected);
    for (std::size_t i = 0; i < g.tables; ++i) {
        SCOPED_TRACE(g.name(i));
        EXPECT_EQ(got.at(g.name(i)).row_count, g.rows(i));
    }
}

} // namespace dbc::test
