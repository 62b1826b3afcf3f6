/*
 * Turns an engine's EXPLAIN output into a flat list of plan steps, each with a depth, and marks
 * the steps that take the largest share of the work. explain_sql builds the statement for each
 * engine and plan_from_result picks the reader: PostgreSQL and MariaDB answer with JSON in the
 * first cell, walked recursively so every node is followed by its descendants, while SQLite
 * answers with rows whose depth comes from their parent's. mark_expensive relies on that
 * parent-then-descendants order to find each node's children, and plan_node_text renders one step
 * as a line of text.
 */
#include "app/plan/query_plan.hpp"

#include "engines/sql_lexer.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace dbc {

namespace {

using Json = nlohmann::ordered_json;

// How many steps are marked at most, and the least share of the whole they must take.
constexpr std::size_t k_marked_at_most = 3;
// Example: with a total of 50 ms, a step needs at least 10 ms of its own to be marked.
constexpr double k_marked_share = 0.2;

// A missing key or a non-numeric value gives nothing; integer JSON numbers come back as double.
std::optional<double> number_at(Json const& object, char const* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// Strings are returned as they are, arrays joined with ", " (non-string items as their JSON text),
// any other value as its JSON text; a missing key gives an empty string. Example: ["a", 3] gives
// a, 3.
std::string text_at(Json const& object, char const* key) {
    auto it = object.find(key);
    if (it == object.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_array()) {
        std::string joined;
        for (auto const& item : *it) {
            if (!joined.empty())
                joined += ", ";
            joined += item.is_string() ? item.get<std::string>() : item.dump();
        }
        return joined;
    }
    return it->dump();
}

// Empty values are skipped, so absent keys add nothing; the parts that remain are separated by " ·
// ".
void add_detail(std::string& detail, std::string_view label, std::string const& value) {
    if (value.empty())
        return;
    if (!detail.empty())
        detail += " · ";
    detail += label;
    detail += value;
}

// The parsed JSON, or the user's text when the engine's answer is not what it should be.
std::expected<Json, std::string> parse_json(std::string_view text, std::string_view engine) {
    // Parsed with exceptions off: invalid text yields a discarded value instead of throwing.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return std::unexpected(fmt::format("The {} plan could not be read", engine));
    return parsed;
}

// Each node's own share: its value without its children's (never below 0). The value is the
// time spent when the plan ran, else the planner's cost, else (MariaDB's plain plan gives no
// cost) the rows a step that reads a relation expects to read.
void mark_expensive(QueryPlan& plan) {
    // Whether any step carries a cost at all; when none does, the rows estimate is used instead.
    bool const any_cost = std::any_of(plan.nodes.begin(), plan.nodes.end(),
                                      [](PlanNode const& n) { return n.cost.has_value(); });
    // The measure used for marking: actual time on an analysed plan, else cost, else estimated
    // rows for steps that name a relation; other steps count as nothing.
    auto value = [&](PlanNode const& node) -> std::optional<double> {
        if (plan.analyzed)
            return node.time_ms;
        if (any_cost)
            return node.cost;
        if (!node.relation.empty())
            return node.estimated_rows;
        return std::nullopt;
    };
    std::vector<double> own(plan.nodes.size(), 0.0);
    double total = 0.0;
    for (std::size_t i = 0; i < plan.nodes.size(); ++i) {
        auto const mine = value(plan.nodes[i]);
        if (!mine)
            continue;
        double children = 0.0;
        // Descendants follow their node until the depth drops back, and only those exactly one
        // level deeper are subtracted. Example: a node of 100 with children of 30 and 50 and a
        // grandchild of 20 keeps 100 − 80 = 20.
        for (std::size_t j = i + 1;
             j < plan.nodes.size() && plan.nodes[j].depth > plan.nodes[i].depth; ++j)
            if (plan.nodes[j].depth == plan.nodes[i].depth + 1)
                children += value(plan.nodes[j]).value_or(0.0);
        // Clamped so that children summing above their parent give 0: a parent of 10 with children
        // totalling 12 keeps 0, not −2.
        own[i] = std::max(0.0, *mine - children);
        total += own[i];
    }
    // Nothing is marked when no step has any share above zero; this also keeps a zero total from
    // marking every step.
    if (!(total > 0.0))
        return;
    std::vector<std::size_t> order(plan.nodes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Largest share first; the stable sort keeps the earlier step first among equal shares.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return own[a] > own[b]; });
    // Example: shares 60, 25, 10 and 5 with a total of 100 mark the first two (each at least 20)
    // but not the 10, even though three may be marked.
    for (std::size_t k = 0; k < order.size() && k < k_marked_at_most; ++k)
        if (own[order[k]] >= k_marked_share * total)
            plan.nodes[order[k]].expensive = true;
}

// ---- PostgreSQL

void read_postgres_node(Json const& node, std::size_t depth, QueryPlan& plan) {
    PlanNode out;
    // Each JSON node becomes one step appended before its children, which gives the
    // parent-then-descendants order that mark_expensive needs.
    out.kind = text_at(node, "Node Type");
    // "ModifyTable" says less than the operation it carries out ("Update on albums").
    if (std::string const operation = text_at(node, "Operation");
        out.kind == "ModifyTable" && !operation.empty())
        out.kind = operation;
    // As PostgreSQL's own text form names them.
    if (out.kind == "Aggregate") {
        std::string const strategy = text_at(node, "Strategy");
        if (strategy == "Hashed")
            out.kind = "HashAggregate";
        else if (strategy == "Sorted")
            out.kind = "GroupAggregate";
        else if (strategy == "Mixed")
            out.kind = "MixedAggregate";
    }
    // Inner joins add nothing; any other join type is appended, e.g. Hash Join (Left).
    if (std::string const join = text_at(node, "Join Type"); !join.empty() && join != "Inner")
        out.kind += fmt::format(" ({})", join);
    std::string const schema = text_at(node, "Schema");
    out.relation = text_at(node, "Relation Name");
    if (out.relation.empty())
        out.relation = text_at(node, "CTE Name");
    if (out.relation.empty())
        out.relation = text_at(node, "Function Name");
    // The schema is prefixed only when a relation name was found, e.g. public.albums.
    if (!schema.empty() && !out.relation.empty())
        out.relation = schema + "." + out.relation;
    out.estimated_rows = number_at(node, "Plan Rows");
    out.actual_rows = number_at(node, "Actual Rows");
    out.cost = number_at(node, "Total Cost");
    double const loops = number_at(node, "Actual Loops").value_or(1.0);
    // The time is multiplied by the loop count: 0.5 ms over 4 loops counts as 2 ms.
    if (auto const time = number_at(node, "Actual Total Time"))
        out.time_ms = *time * loops;
    // The alias is shown only when it differs from the relation's name.
    if (std::string const alias = text_at(node, "Alias");
        !alias.empty() && alias != text_at(node, "Relation Name"))
        add_detail(out.detail, "alias ", alias);
    add_detail(out.detail, "using ", text_at(node, "Index Name"));
    for (char const* key : {"Index Cond", "Recheck Cond", "Hash Cond", "Merge Cond", "Join Filter",
                            "Filter", "Sort Key", "Group Key", "Subplan Name"})
        add_detail(out.detail, fmt::format("{}: ", key), text_at(node, key));
    if (loops > 1.0)
        add_detail(out.detail, "loops ", fmt::format("{:g}", loops));
    out.depth = depth;
    plan.nodes.push_back(std::move(out));
    // Children are read one level deeper, right after their parent and in their listed order.
    if (auto it = node.find("Plans"); it != node.end() && it->is_array())
        for (auto const& child : *it)
            if (child.is_object())
                read_postgres_node(child, depth + 1, plan);
}

// ---- MariaDB

struct MariaStep {
    // The JSON member name that starts a step.
    char const* key;
    // The label the step is shown with.
    char const* kind;
};

// Members that are a step of their own; every other object or array is looked through.
constexpr MariaStep k_maria_steps[] = {
    {"query_block", "Query block"},
    {"table", "Table access"},
    {"block-nl-join", "Block nested loop join"},
    {"filesort", "Filesort"},
    {"temporary_table", "Temporary table"},
    {"union_result", "Union result"},
    {"duplicates_removal", "Duplicates removal"},
    {"window_functions_computation", "Window functions"},
    {"ordering_operation", "Ordering"},
    {"grouping_operation", "Grouping"},
    {"read_sorted_file", "Read sorted file"},
};

// Declared ahead because it and read_maria_step call each other.
void read_maria_value(Json const& value, std::size_t depth, QueryPlan& plan);

void read_maria_step(char const* kind, Json const& node, std::size_t depth, QueryPlan& plan) {
    PlanNode out;
    out.kind = kind;
    if (std::string const access = text_at(node, "access_type"); !access.empty())
        out.kind += fmt::format(" ({})", access);
    if (auto const id = number_at(node, "select_id"))
        out.kind += fmt::format(" #{:g}", *id);
    out.relation = text_at(node, "table_name");
    out.estimated_rows = number_at(node, "rows");
    out.actual_rows = number_at(node, "r_rows");
    out.cost = number_at(node, "cost");
    out.time_ms = number_at(node, "r_total_time_ms");
    // Any actual row count or time on any step marks the whole plan as analysed, which makes
    // mark_expensive use times.
    if (out.actual_rows || out.time_ms)
        plan.analyzed = true;
    add_detail(out.detail, "using ", text_at(node, "key"));
    add_detail(out.detail, "ref ", text_at(node, "ref"));
    add_detail(out.detail, "sort key: ", text_at(node, "sort_key"));
    add_detail(out.detail, "condition: ", text_at(node, "attached_condition"));
    if (auto const filtered = number_at(node, "filtered"))
        add_detail(out.detail, "filtered ", fmt::format("{:g} %", *filtered));
    if (auto const loops = number_at(node, "r_loops"); loops && *loops > 1.0)
        add_detail(out.detail, "loops ", fmt::format("{:g}", *loops));
    out.depth = depth;
    plan.nodes.push_back(std::move(out));
    // Each nested object or array is wrapped as a one-member object under its own key, so
    // read_maria_value can test that key against the step table; whatever is found goes one level
    // deeper.
    for (auto const& [key, value] : node.items())
        if (value.is_object() || value.is_array())
            read_maria_value(Json{{key, value}}, depth + 1, plan);
}

// Arrays pass each item on at the same depth. In objects, a member whose key is in the step table
// and whose value is an object becomes a step; any other object or array is looked through at the
// same depth; scalars are ignored.
void read_maria_value(Json const& value, std::size_t depth, QueryPlan& plan) {
    if (value.is_array()) {
        for (auto const& item : value)
            read_maria_value(item, depth, plan);
        return;
    }
    if (!value.is_object())
        return;
    for (auto const& [key, member] : value.items()) {
        auto const step = std::find_if(std::begin(k_maria_steps), std::end(k_maria_steps),
                                       [&](MariaStep const& s) { return key == s.key; });
        if (step != std::end(k_maria_steps) && member.is_object())
            read_maria_step(step->kind, member, depth, plan);
        else if (member.is_object() || member.is_array())
            read_maria_value(member, depth, plan);
    }
}

// ---- SQLite

std::string cell_text(Cell const& cell) {
    // Text cells are used as they are; any other cell goes through the shared display text.
    if (auto const* text = std::get_if<std::string>(&cell))
        return *text;
    return cell_display_text(cell);
}

// Text counts only when the whole of it is an integer: 12 gives 12, while 12a or " 12" gives
// nothing.
std::optional<std::int64_t> cell_integer(Cell const& cell) {
    if (auto const* n = std::get_if<std::int64_t>(&cell))
        return *n;
    if (auto const* text = std::get_if<std::string>(&cell)) {
        std::int64_t value = 0;
        auto const [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        if (error == std::errc() && end == text->data() + text->size())
            return value;
    }
    return std::nullopt;
}

// "SCAN artists", "SEARCH albums USING INDEX …", "SCAN TABLE t" (older SQLite): the verb,
// the relation and the rest; any other line is a step of its own.
void split_sqlite_detail(std::string const& line, PlanNode& node) {
    // The end of the word starting at `from`: the next space, or the end of the line.
    auto word_end = [&](std::size_t from) {
        std::size_t const space = line.find(' ', from);
        return space == std::string::npos ? line.size() : space;
    };
    std::size_t const verb_end = word_end(0);
    std::string_view const verb = std::string_view(line).substr(0, verb_end);
    // A line that is one word only, even SCAN on its own, is kept whole as the step's kind.
    if ((verb != "SCAN" && verb != "SEARCH") || verb_end >= line.size()) {
        node.kind = line;
        return;
    }
    node.kind = std::string(verb);
    std::size_t name = verb_end + 1;
    // Skips the word TABLE used by older SQLite, so SCAN TABLE t and SCAN t both give the relation
    // t.
    if (line.compare(name, 6, "TABLE ") == 0)
        name += 6;
    std::size_t const name_end = word_end(name);
    // Example: SEARCH albums USING INDEX i gives kind SEARCH, relation albums and detail USING
    // INDEX i.
    node.relation = line.substr(name, name_end - name);
    if (name_end < line.size())
        node.detail = line.substr(name_end + 1);
}

// Whole numbers are printed without decimals and others with two: 42.0 gives 42 and 3.14159 gives
// 3.14. The 1e15 bound keeps the cast to long long within range.
std::string number_text(double value) {
    if (std::abs(value - std::round(value)) < 1e-9 && std::abs(value) < 1e15)
        return fmt::format("{}", static_cast<long long>(std::round(value)));
    return fmt::format("{:.2f}", value);
}

} // namespace

// Tokens for which is_code is false are skipped; the first remaining token alone decides. It must
// be a word equal to one of the keywords, or REPLACE on Mysql; any other first token, or no code
// token at all, gives false.
bool can_explain(std::string_view statement, EngineKind dialect) {
    for (Token const& token : lex_sql(statement, dialect)) {
        if (!is_code(token))
            continue;
        if (token.kind != TokenKind::Word)
            return false;
        for (std::string_view keyword : {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"})
            if (word_is(token.text, keyword))
                return true;
        return dialect == EngineKind::Mysql && word_is(token.text, "REPLACE");
    }
    return false;
}

// Examples for the statement q: PostgreSQL gives EXPLAIN (ANALYZE, FORMAT JSON) q; Mysql gives
// ANALYZE FORMAT=JSON q; SQLite always gives EXPLAIN QUERY PLAN q, since the mode plays no part
// there.
std::string explain_sql(std::string_view statement, EngineKind dialect, ExplainMode mode) {
    bool const analyze = mode == ExplainMode::Analyze;
    switch (dialect) {
    case EngineKind::Postgres:
        return fmt::format("EXPLAIN ({}FORMAT JSON) {}", analyze ? "ANALYZE, " : "", statement);
    case EngineKind::Mysql:
        return fmt::format("{} FORMAT=JSON {}", analyze ? "ANALYZE" : "EXPLAIN", statement);
    case EngineKind::Sqlite:
        // Leaves the switch so that SQLite, and any value outside the listed cases, reaches the
        // shared return below.
        break;
    }
    return fmt::format("EXPLAIN QUERY PLAN {}", statement);
}

std::expected<QueryPlan, std::string> parse_postgres_plan(std::string_view json) {
    auto parsed = parse_json(json, "PostgreSQL");
    if (!parsed)
        return std::unexpected(parsed.error());
    // The answer may be an array of one plan or the plan object itself; for an array only the
    // first element is read.
    Json const& top = parsed->is_array() && !parsed->empty() ? parsed->front() : *parsed;
    auto const root = top.is_object() ? top.find("Plan") : top.end();
    if (!top.is_object() || root == top.end() || !root->is_object())
        return std::unexpected(std::string("The PostgreSQL plan could not be read"));
    QueryPlan plan;
    read_postgres_node(*root, 0, plan);
    plan.planning_ms = number_at(top, "Planning Time");
    plan.execution_ms = number_at(top, "Execution Time");
    // Analysed when an execution time is given or the root carries actual rows.
    plan.analyzed = plan.execution_ms.has_value() || root->contains("Actual Rows");
    mark_expensive(plan);
    return plan;
}

std::expected<QueryPlan, std::string> parse_mariadb_plan(std::string_view json) {
    auto parsed = parse_json(json, "MariaDB");
    if (!parsed)
        return std::unexpected(parsed.error());
    QueryPlan plan;
    // Reading starts at depth 0 from the top value, whatever its shape; no recognised step leaves
    // the list empty, which is refused below.
    read_maria_value(*parsed, 0, plan);
    if (plan.nodes.empty())
        return std::unexpected(std::string("The MariaDB plan could not be read"));
    // The total time is read from the top query_block only, when it has one.
    if (auto it = parsed->find("query_block"); it != parsed->end() && it->is_object())
        plan.execution_ms = number_at(*it, "r_total_time_ms");
    mark_expensive(plan);
    return plan;
}

std::expected<QueryPlan, std::string> parse_sqlite_plan(QueryResult const& result) {
    // The fourth column holds each step's text, so fewer than four columns cannot be read.
    if (result.columns.size() < 4)
        return std::unexpected(std::string("The SQLite plan could not be read"));
    QueryPlan plan;
    // Depth by id: a row's parent is 0 (the top) or an earlier row's id.
    std::map<std::int64_t, std::size_t> depth_of;
    for (Row const& row : result.rows) {
        // Rows with fewer than four cells are skipped rather than failing the plan.
        if (row.size() < 4)
            continue;
        auto const id = cell_integer(row[0]);
        auto const parent = cell_integer(row[1]);
        // A non-integer id or parent fails the whole plan rather than guessing where the row
        // belongs.
        if (!id || !parent)
            return std::unexpected(std::string("The SQLite plan could not be read"));
        PlanNode node;
        split_sqlite_detail(cell_text(row[3]), node);
        auto const found = depth_of.find(*parent);
        // A parent not seen yet (including 0) puts the row at the top. Example: rows (2, 0) and
        // (3, 2) get depths 0 and 1.
        node.depth = found == depth_of.end() ? 0 : found->second + 1;
        depth_of[*id] = node.depth;
        // SQLite lists rows in tree order already: each after its parent and its parent's
        // earlier children.
        plan.nodes.push_back(std::move(node));
    }
    if (plan.nodes.empty())
        return std::unexpected(std::string("The SQLite plan is empty"));
    return plan;
}

std::expected<QueryPlan, std::string> plan_from_result(QueryResult const& result,
                                                       EngineKind dialect) {
    if (dialect == EngineKind::Sqlite)
        return parse_sqlite_plan(result);
    // PostgreSQL and MariaDB put the whole JSON plan in the first cell of the first row.
    if (result.rows.empty() || result.rows.front().empty())
        return std::unexpected(std::string("The engine gave no plan"));
    std::string const json = cell_text(result.rows.front().front());
    // Every dialect other than PostgreSQL that reaches here is read as MariaDB JSON.
    return dialect == EngineKind::Postgres ? parse_postgres_plan(json) : parse_mariadb_plan(json);
}

// Example: Seq Scan on public.albums · 100 rows estimated, 98 actual · cost 12.50 · 0.412 ms ·
// Filter: … ; each part appears only when its value is present.
std::string plan_node_text(PlanNode const& node) {
    std::string line = node.kind;
    if (!node.relation.empty())
        line += fmt::format(" on {}", node.relation);
    if (node.estimated_rows && node.actual_rows)
        line += fmt::format(" · {} rows estimated, {} actual", number_text(*node.estimated_rows),
                            number_text(*node.actual_rows));
    else if (node.estimated_rows)
        line += fmt::format(" · {} rows estimated", number_text(*node.estimated_rows));
    else if (node.actual_rows)
        line += fmt::format(" · {} rows", number_text(*node.actual_rows));
    if (node.cost)
        line += fmt::format(" · cost {}", number_text(*node.cost));
    if (node.time_ms)
        line += fmt::format(" · {:.3f} ms", *node.time_ms);
    if (!node.detail.empty())
        line += fmt::format(" · {}", node.detail);
    return line;
}

} // namespace dbc
