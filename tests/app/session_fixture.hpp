/*
 * Gives tests a DbSession on a started worker and a gtest fixture around one. make_session throws
 * when the worker cannot start; the fixture builds its session at member initialization, then
 * SetUp makes the sample SQLite profile active, connects and applies the worker's answers before
 * asserting the connection.
 */
#pragma once

// A session on a real worker, connected to the in-memory sample database.

#include "app/connections.hpp"
#include "app/queries.hpp"
#include "app/responses.hpp"
#include "app/session.hpp"
#include "doc/sample.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace dbc::test {

// The recursion has no stopping condition, so the count never finishes by itself and the statement
// runs until cancelled.
inline constexpr char const* endless_sql =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";

inline DbSession make_session() {
    auto worker = WorkerHandle::start();
    if (!worker)
        throw std::runtime_error(worker.error());
    return DbSession(std::move(*worker));
}

class SampleSession : public ::testing::Test {
protected:
    void SetUp() override {
        session.profiles.push_back(sample_sqlite_profile());
        session.active_index = 0;
        connect_active(session);
        settle_and_apply(session);
        ASSERT_TRUE(session.connected) << session.status.text();
    }

    Uuid sample_id() const { return session.profiles.at(0).id; }

    // Runs the SQL and applies everything the worker answers.
    void run(std::string sql) {
        run_query(session, std::move(sql));
        settle_and_apply(session);
    }

    void wait_until_executing(QueryKey const& key) {
        // Polls until the worker's cancel slot holds this key, which shows the statement has
        // reached the worker.
        while (session.worker.cancel_slot().current() != key)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    DbSession session = make_session();
};

} // namespace dbc::test
