/*
 * Checks the in-memory run log. It keeps only the twenty newest records, oldest first. It finds a
 * record only when both the connection id and the generation match, so a generation recorded under
 * another connection is not found.
 */
#include "doc/history.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

// Puts the generation into the SQL text, so a lookup can be checked by the text it returns.
RunRecord record(Uuid const& id, std::uint64_t generation) {
    return RunRecord{"SELECT " + std::to_string(generation), "1 rows · 0.1 ms", id, generation};
}

TEST(RunLog, KeepsTheTwentyNewestOldestFirst) {
    RunLog log;
    Uuid const id = Uuid::random();
    for (std::uint64_t g = 1; g <= 21; ++g)
        log.record(record(id, g));
    // Twenty-one records go in with generations 1 to 21. The log keeps twenty, so generation 1 is
    // the one dropped and can no longer be found.
    ASSERT_EQ(log.size(), 20u);
    EXPECT_EQ(log.records().front().generation, 2u);
    EXPECT_EQ(log.records().back().generation, 21u);
    EXPECT_EQ(log.find(id, 1), nullptr);
}

TEST(RunLog, FindNeedsBothConnectionAndGeneration) {
    RunLog log;
    Uuid const a = Uuid::random();
    Uuid const b = Uuid::random();
    log.record(record(a, 1));
    log.record(record(b, 2));
    log.record(record(a, 3));
    ASSERT_NE(log.find(a, 3), nullptr);
    EXPECT_EQ(log.find(a, 3)->sql, "SELECT 3");
    EXPECT_EQ(log.find(a, 2), nullptr);
    EXPECT_EQ(log.find(b, 1), nullptr);

    auto const of_a = log.for_connection(a);
    ASSERT_EQ(of_a.size(), 2u);
    EXPECT_EQ(of_a[0]->generation, 1u);
    EXPECT_EQ(of_a[1]->generation, 3u);
    EXPECT_TRUE(log.for_connection(Uuid::random()).empty());
}

} // namespace
} // namespace dbc
