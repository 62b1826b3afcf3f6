/*
 * Builds the Data tab's page statement, and optionally a count, from a BrowseSpec. plan_browse
 * first rejects filters that check_filter refuses. It then takes the total order from
 * order_columns and, for After/Before pages, checks the anchor against it. WHERE terms come from
 * the filter, the quick filters and the keyset condition. The page's values all pass through one
 * Binder, so PostgreSQL's $n numbers follow the order they appear in the text. Before/End pages
 * are read in the opposite direction, and the plan marks them so their rows are turned back
 * afterwards.
 */
#include "engines/browse_query.hpp"

#include "engines/sql_lexer.hpp"
#include "engines/sql_text.hpp"
#include "engines/text.hpp"

#include <fmt/format.h>

namespace dbc {

namespace {

// Serves both as the order-column name and as its SQL spelling, which is never quoted.
constexpr std::string_view k_rowid = "rowid";

// PostgreSQL sorts NULL above every value (ASC NULLS LAST, DESC NULLS FIRST); SQLite and
// MySQL below it.
bool nulls_sort_high(EngineKind dialect) {
    return dialect == EngineKind::Postgres;
}

// Writes placeholders in the dialect's spelling and collects their values in text order.
class Binder {
public:
    explicit Binder(EngineKind dialect) : m_dialect(dialect) {}

    // PostgreSQL numbers placeholders by how many values are held, so the third bind writes "$3".
    // The other dialects write "?", so values must be bound in the order their placeholders appear
    // in the text.
    std::string bind(Cell value) {
        m_values.push_back(std::move(value));
        if (m_dialect == EngineKind::Postgres)
            return fmt::format("${}", m_values.size());
        return "?";
    }
    std::vector<Cell> take() { return std::move(m_values); }

private:
    EngineKind m_dialect;
    std::vector<Cell> m_values;
};

// Only a spec paged by rowid leaves "rowid" bare; otherwise a column literally named rowid is
// quoted like any other.
std::string column_sql(std::string_view name, BrowseSpec const& spec, QuoteStyle style) {
    if (spec.rowid_key && name == k_rowid)
        return std::string(k_rowid);
    return quote_identifier(name, style);
}

// The rows that come after `value` in column `c` ordered `descending`: NULL stands above or
// below every value by the engine's rule. Nothing when no row can come after it.
std::optional<std::string> after_condition(std::string const& c, Cell const& value, bool descending,
                                           bool nulls_high, Binder& binder) {
    bool const null = std::holds_alternative<CellNull>(value);
    // Walking toward larger values reaches NULL last when it sorts high.
    bool const toward_larger = !descending;
    // Examples in ascending order: on PostgreSQL a NULL anchor is last, so nothing follows it. On
    // SQLite every non-NULL value follows a NULL anchor.
    if (null) {
        if (toward_larger == nulls_high)
            return std::nullopt;
        return fmt::format("{} IS NOT NULL", c);
    }
    std::string const op = toward_larger ? ">" : "<";
    std::string const compare = fmt::format("{} {} {}", c, op, binder.bind(value));
    // NULLs wait at the end of this direction, so they also count as after: ascending on
    // PostgreSQL, anchor 5 gives "(c > $1 OR c IS NULL)".
    if (toward_larger == nulls_high)
        return fmt::format("({} OR {} IS NULL)", compare, c);
    return compare;
}

std::string equal_condition(std::string const& c, Cell const& value, Binder& binder) {
    // "= NULL" is never true, so a NULL anchor value is matched with IS NULL and binds nothing.
    if (std::holds_alternative<CellNull>(value))
        return fmt::format("{} IS NULL", c);
    return fmt::format("{} = {}", c, binder.bind(value));
}

// The lexicographic "after the anchor" over the order columns: for each column, the earlier
// ones equal and this one after.
std::string keyset_condition(std::vector<std::string> const& columns,
                             std::vector<Cell> const& anchor, bool descending, bool nulls_high,
                             Binder& binder) {
    std::vector<std::string> alternatives;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Bound in the order the text will read them: equalities first, then the comparison.
        Binder trial = binder;
        std::string terms;
        for (std::size_t j = 0; j < i; ++j)
            terms += equal_condition(columns[j], anchor[j], trial) + " AND ";
        auto after = after_condition(columns[i], anchor[i], descending, nulls_high, trial);
        if (!after)
            continue;
        binder = std::move(trial);
        // Example on SQLite, ascending, columns (a, id), anchor (3, 7): "(a > ? OR (a = ? AND id >
        // ?))" with values 3, 3, 7.
        alternatives.push_back(i == 0 ? *after : "(" + terms + *after + ")");
    }
    if (alternatives.empty())
        return "1 = 0";
    if (alternatives.size() == 1)
        return alternatives.front();
    std::string out = "(";
    for (std::size_t i = 0; i < alternatives.size(); ++i)
        out += (i ? " OR " : "") + alternatives[i];
    return out + ")";
}

std::string relation_sql(BrowseSpec const& spec, QuoteStyle style) {
    return fmt::format("{}.{}", quote_identifier(spec.schema, style),
                       quote_identifier(spec.table, style));
}

// The filter and the quick filters, each parenthesised; empty for none.
std::vector<std::string> filter_terms(BrowseSpec const& spec, QuoteStyle style, Binder& binder) {
    std::vector<std::string> terms;
    // A blank filter adds no term, while the text itself is inserted verbatim; plan_browse runs
    // check_filter on it first.
    if (trim_space(spec.filter) != "")
        // On lines of their own, so a line comment at its end closes before the parenthesis.
        terms.push_back(fmt::format("(\n{}\n)", spec.filter));
    for (auto const& quick : spec.quick_filters)
        terms.push_back(fmt::format("{} = {}", quote_identifier(quick.column, style),
                                    binder.bind(quick.value)));
    return terms;
}

// Starts with a space so it can follow the relation directly; with no terms it adds nothing.
std::string where_sql(std::vector<std::string> const& terms) {
    if (terms.empty())
        return {};
    std::string out = " WHERE ";
    for (std::size_t i = 0; i < terms.size(); ++i)
        out += (i ? " AND " : "") + terms[i];
    return out;
}

} // namespace

std::vector<std::string> order_columns(BrowseSpec const& spec) {
    std::vector<std::string> out;
    // Without a key the sort column alone is not a total order, so no order columns are returned.
    if (spec.key.empty() && !spec.rowid_key)
        return out;
    if (spec.sort)
        out.push_back(spec.sort->column);
    if (spec.rowid_key)
        out.emplace_back(k_rowid);
    // The sort column is skipped among the key columns, so it appears once: key (id) sorted by
    // name gives (name, id), and sorted by id gives (id).
    for (auto const& k : spec.key)
        if (!spec.sort || k != spec.sort->column)
            out.push_back(k);
    return out;
}

std::expected<void, std::string> check_filter(std::string_view filter, EngineKind dialect) {
    if (trim_space(filter).empty())
        return {};
    // Each reading the lexer allows must pass, since settings can change which tokens the same
    // text makes.
    for (LexSettings const settings : possible_readings(filter, dialect)) {
        int depth = 0;
        for (Token const& token : lex_sql(filter, dialect, settings)) {
            if (token.unterminated)
                return std::unexpected(
                    std::string("The filter ends inside a quoted text or a comment."));
            switch (token.kind) {
            case TokenKind::Semicolon:
                return std::unexpected(
                    std::string("A filter is one condition: it cannot hold \u201c;\u201d."));
            case TokenKind::Parameter:
                return std::unexpected(std::string(
                    "A filter cannot hold parameters (?, $1, :name): type the value itself."));
            case TokenKind::ExecutableMark:
                return std::unexpected(
                    std::string("A filter cannot hold executable comments (/*! \u2026 */)."));
            case TokenKind::Operator:
                if (token.text == "(")
                    ++depth;
                else if (token.text == ")" && --depth < 0)
                    return std::unexpected(std::string("The filter's parentheses do not match."));
                break;
            default:
                break;
            }
        }
        if (depth != 0)
            return std::unexpected(std::string("The filter's parentheses do not match."));
    }
    // The same rule as the editor's, on the statement the filter becomes part of.
    std::string const statement = fmt::format("SELECT * FROM t WHERE (\n{}\n)", filter);
    switch (confirmation_check(statement, dialect)) {
    case ConfirmationCheck::RunAtOnce:
        return {};
    case ConfirmationCheck::AskTheEngine:
        // SQLite's engine is asked before the page runs; PostgreSQL's answer needs a read-only
        // transaction the Data tab does not open.
        if (dialect == EngineKind::Sqlite)
            return {};
        return std::unexpected(std::string(
            "This filter calls functions that could change data: run it from the Query tab."));
    case ConfirmationCheck::Hold:
        break;
    }
    return std::unexpected(
        std::string("This filter could change data: run it from the Query tab."));
}

// Binary cells and texts cut for display hold values other than the stored ones, so binding them
// would not find the row again.
bool can_anchor(Cell const& cell) {
    if (std::holds_alternative<CellBytes>(cell))
        return false;
    if (auto const* text = std::get_if<std::string>(&cell))
        return !text_was_cut(*text);
    return true;
}

std::expected<BrowsePlan, std::string> plan_browse(EngineKind dialect, BrowseSpec const& spec) {
    if (auto ok = check_filter(spec.filter, dialect); !ok)
        return std::unexpected(ok.error());
    QuoteStyle const style = quote_style_for(dialect);
    std::vector<std::string> const order = order_columns(spec);
    bool const keyset = spec.from == PageFrom::After || spec.from == PageFrom::Before;
    if (keyset) {
        // The anchor must hold one bindable value for each order column.
        if (order.empty() || spec.anchor.size() != order.size())
            return std::unexpected(std::string("This page cannot be found by its key"));
        for (Cell const& cell : spec.anchor)
            if (!can_anchor(cell))
                return std::unexpected(std::string("This page cannot be found by its key"));
    }
    // The last page is read in reverse order, which needs a total order.
    if (spec.from == PageFrom::End && order.empty())
        return std::unexpected(std::string("The last page needs the relation's key"));

    BrowsePlan plan;
    plan.reverse_rows = spec.from == PageFrom::Before || spec.from == PageFrom::End;
    // SQLite's rowid is selected as a leading column that the page leaves out.
    plan.hidden_columns = spec.rowid_key ? 1 : 0;
    std::string const relation = relation_sql(spec, style);

    Binder binder(dialect);
    std::vector<std::string> terms = filter_terms(spec, style, binder);
    // The count gets its own binder because it is a separate statement with its own placeholder
    // numbering. It takes only the filters, with no keyset, order or limit.
    if (spec.count) {
        Binder count_binder(dialect);
        std::vector<std::string> const count_terms = filter_terms(spec, style, count_binder);
        plan.count = BoundStatement{
            fmt::format("SELECT COUNT(*) FROM {}{}", relation, where_sql(count_terms)),
            count_binder.take()};
    }

    bool const descending = spec.sort && spec.sort->direction == SortDirection::Descending;
    // The direction the rows are read in.
    bool const read_descending = plan.reverse_rows ? !descending : descending;
    std::vector<std::string> order_sql;
    for (auto const& name : order)
        order_sql.push_back(column_sql(name, spec, style));
    // A sort with no key orders by that column alone; keyset pages were refused above in this
    // case.
    if (order.empty() && spec.sort)
        order_sql.push_back(quote_identifier(spec.sort->column, style));
    // Bound after the quick filters, matching its place last in the WHERE clause.
    if (keyset)
        terms.push_back(keyset_condition(order_sql, spec.anchor, read_descending,
                                         nulls_sort_high(dialect), binder));

    std::string sql = fmt::format("SELECT {}* FROM {}{}", spec.rowid_key ? "rowid, " : "", relation,
                                  where_sql(terms));
    if (!order_sql.empty()) {
        sql += " ORDER BY ";
        // Every order column takes the read direction, matching the keyset condition's single
        // direction.
        for (std::size_t i = 0; i < order_sql.size(); ++i)
            sql +=
                fmt::format("{}{}{}", i ? ", " : "", order_sql[i], read_descending ? " DESC" : "");
    }
    sql += fmt::format(" LIMIT {}", spec.limit);
    // Only Offset pages skip rows; keyset and End pages start where their condition or direction
    // puts them.
    if (spec.from == PageFrom::Offset)
        sql += fmt::format(" OFFSET {}", spec.offset);
    plan.page = BoundStatement{std::move(sql), binder.take()};
    return plan;
}

} // namespace dbc
