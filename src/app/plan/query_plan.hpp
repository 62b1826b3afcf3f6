#pragma once

// A statement's plan as the engines explain it, read into one model: PostgreSQL's
// EXPLAIN (FORMAT JSON), MariaDB's EXPLAIN / ANALYZE FORMAT=JSON and SQLite's
// EXPLAIN QUERY PLAN rows all become a list of nodes in tree order (each after its parent),
// with what each engine knows about them. No UI and no threads: tested on its own.

#include "engines/engine.hpp"
#include "engines/result.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

struct PlanNode {
    // What the step does: "Seq Scan", "Hash Join", "Table access (ALL)", "SCAN", "Filesort".
    std::string kind;
    // The relation it reads, when it reads one (as the engine names it).
    std::string relation;
    // Rows the planner expects, and rows that came out (per loop) when the plan was run.
    std::optional<double> estimated_rows;
    std::optional<double> actual_rows;
    // The engine's cost units for this step and everything under it.
    std::optional<double> cost;
    // Milliseconds spent in this step and everything under it, over all its loops.
    std::optional<double> time_ms;
    // What else the engine says: index, conditions, join type, loops.
    std::string detail;
    // 0 for a root; a child is one deeper than its parent and follows it.
    std::size_t depth = 0;
    // Among the steps that cost the most on their own (children's share left out).
    bool expensive = false;

    friend bool operator==(PlanNode const&, PlanNode const&) = default;
};

struct QueryPlan {
    std::vector<PlanNode> nodes;
    // The plan was run (PostgreSQL ANALYZE, MariaDB ANALYZE): actual rows and times are known.
    bool analyzed = false;
    std::optional<double> planning_ms;
    std::optional<double> execution_ms;
};

// Only statements a plan can be asked for: SELECT, INSERT, UPDATE, DELETE and WITH (and
// MariaDB's REPLACE), read with the dialect's lexer.
bool can_explain(std::string_view statement, EngineKind dialect);

enum class ExplainMode : std::uint8_t { Plan, Analyze };

// The statement that asks the engine for the plan. SQLite has no analyze: its plan is always
// the planner's.
std::string explain_sql(std::string_view statement, EngineKind dialect, ExplainMode mode);

std::expected<QueryPlan, std::string> parse_postgres_plan(std::string_view json);
std::expected<QueryPlan, std::string> parse_mariadb_plan(std::string_view json);
// Rows of (id, parent, notused, detail).
std::expected<QueryPlan, std::string> parse_sqlite_plan(QueryResult const& result);

// The plan of an explain statement's answer in `dialect`.
std::expected<QueryPlan, std::string> plan_from_result(QueryResult const& result,
                                                       EngineKind dialect);

// One line for a node: "Seq Scan on artists · 10 rows estimated, 12 actual · cost 4.25 ·
// 0.031 ms · Filter: (id > 3)" with the parts the engine gave.
std::string plan_node_text(PlanNode const& node);

} // namespace dbc
