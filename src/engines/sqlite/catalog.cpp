#include "engines/sql_text.hpp"
#include "engines/sqlite/sqlite_internal.hpp"
#include "engines/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace dbc::sqlite {

namespace {

constexpr std::string_view k_list_tables =
    "SELECT name, type FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE "
    "'sqlite_%' ORDER BY type DESC, name";

std::string_view storage_class_name(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

std::string invalid_column_type(sqlite3_stmt* stmt, int column) {
    char const* name = sqlite3_column_name(stmt, column);
    return fmt::format("Invalid column type {} at index: {}, name: {}",
                       storage_class_name(sqlite3_column_type(stmt, column)), column,
                       name ? name : "");
}

std::string column_string(sqlite3_stmt* stmt, int column) {
    auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(stmt, column));
    auto const size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
    return utf8_lossy(std::string_view(text ? text : "", size));
}

// A column the listing needs as text.
std::expected<std::string, std::string> text_column(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) != SQLITE_TEXT)
        return std::unexpected(invalid_column_type(stmt, column));
    return column_string(stmt, column);
}

// A text column where NULL means "none".
std::expected<std::optional<std::string>, std::string> optional_text_column(sqlite3_stmt* stmt,
                                                                            int column) {
    int const type = sqlite3_column_type(stmt, column);
    if (type == SQLITE_NULL)
        return std::nullopt;
    if (type != SQLITE_TEXT)
        return std::unexpected(invalid_column_type(stmt, column));
    return column_string(stmt, column);
}

// Runs sql and calls on_row for every row; the first error of either stops it.
template <class OnRow>
std::expected<void, std::string> for_each_row(sqlite3* db, std::string const& sql, OnRow&& on_row) {
    Statement statement;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), statement.out(),
                           nullptr) != SQLITE_OK)
        return std::unexpected(error_message(db));
    while (statement) {
        int const step = sqlite3_step(statement.get());
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            return std::unexpected(error_message(db));
        if (auto done = on_row(statement.get()); !done)
            return done;
    }
    return {};
}

std::string quoted(std::string_view name) {
    return quote_identifier(name, QuoteStyle::DoubleQuote);
}

std::string quoted_literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

std::expected<std::vector<ColumnInfo>, std::string> read_columns(sqlite3* db,
                                                                 std::string const& q) {
    std::vector<ColumnInfo> columns;
    // The extended listing also has generated columns (hidden 2 VIRTUAL, 3 STORED); hidden 1
    // marks a virtual table's hidden columns, which SELECT * leaves out as well.
    auto done = for_each_row(db, "PRAGMA table_xinfo(" + q + ")",
                             [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
                                 if (sqlite3_column_int64(row, 6) == 1)
                                     return {};
                                 auto name = text_column(row, 1);
                                 if (!name)
                                     return std::unexpected(name.error());
                                 auto data_type = text_column(row, 2);
                                 if (!data_type)
                                     return std::unexpected(data_type.error());
                                 auto default_value = optional_text_column(row, 4);
                                 if (!default_value)
                                     return std::unexpected(default_value.error());
                                 columns.push_back(make_column(
                                     std::move(*name), std::move(*data_type),
                                     sqlite3_column_int64(row, 3) != 0, std::move(*default_value),
                                     sqlite3_column_int64(row, 5) != 0));
                                 return {};
                             });
    if (!done)
        return std::unexpected(done.error());
    return columns;
}

// The primary-key column at position seq (0-based) of the referenced table, which is what a
// foreign key without a column list refers to; empty when there is none.
std::expected<std::string, std::string> primary_key_column(sqlite3* db, std::string_view table,
                                                           std::int64_t seq) {
    std::string column;
    auto done = for_each_row(db, "PRAGMA table_info(" + quoted(table) + ")",
                             [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
                                 if (sqlite3_column_int64(row, 5) == seq + 1 &&
                                     sqlite3_column_type(row, 1) == SQLITE_TEXT)
                                     column = column_string(row, 1);
                                 return {};
                             });
    if (!done)
        return std::unexpected(done.error());
    return column;
}

std::expected<std::vector<ForeignKeyInfo>, std::string> read_foreign_keys(sqlite3* db,
                                                                          std::string const& q) {
    std::vector<ForeignKeyInfo> keys;
    // Rows whose referenced column is omitted; resolved once the listing statement is done.
    std::vector<std::pair<std::size_t, std::int64_t>> unresolved;
    auto done =
        for_each_row(db, "PRAGMA foreign_key_list(" + q + ")",
                     [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
                         auto table = text_column(row, 2);
                         if (!table)
                             return std::unexpected(table.error());
                         auto column = text_column(row, 3);
                         if (!column)
                             return std::unexpected(column.error());
                         // SQLite reports NULL here for REFERENCES parent without a column list.
                         auto referenced = optional_text_column(row, 4);
                         if (!referenced)
                             return std::unexpected(referenced.error());
                         if (!*referenced)
                             unresolved.emplace_back(keys.size(), sqlite3_column_int64(row, 1));
                         keys.push_back(ForeignKeyInfo{std::move(*column), std::move(*table),
                                                       referenced->value_or(std::string())});
                         return {};
                     });
    if (!done)
        return std::unexpected(done.error());
    for (auto const& [index, seq] : unresolved) {
        auto column = primary_key_column(db, keys[index].referenced_table, seq);
        if (!column)
            return std::unexpected(column.error());
        keys[index].referenced_column = std::move(*column);
    }
    return keys;
}

// The key terms of a CREATE INDEX statement as written: the comma-separated parts inside its
// first parentheses outside quotes, each without a trailing ASC or DESC.
std::vector<std::string> index_terms(std::string_view sql) {
    std::vector<std::string> terms;
    std::string term;
    int depth = 0;
    char quote = 0;
    auto finish = [&] {
        std::string_view t = trim_space(term);
        for (std::string_view order : {" ASC", " DESC"}) {
            if (t.size() > order.size() &&
                std::equal(order.begin(), order.end(), t.end() - order.size(), [](char a, char b) {
                    return a == std::toupper(static_cast<unsigned char>(b));
                }))
                t = trim_space(t.substr(0, t.size() - order.size()));
        }
        terms.emplace_back(t);
        term.clear();
    };
    for (char c : sql) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'' || c == '`') {
            quote = c;
        } else if (c == '[') {
            quote = ']';
        } else if (c == '(') {
            if (++depth == 1)
                continue;
        } else if (c == ')') {
            if (--depth == 0) {
                finish();
                break;
            }
        } else if (c == ',' && depth == 1) {
            finish();
            continue;
        }
        if (depth >= 1)
            term += c;
    }
    return terms;
}

std::expected<std::optional<std::string>, std::string> index_sql(sqlite3* db,
                                                                 std::string const& name) {
    std::optional<std::string> sql;
    auto done = for_each_row(
        db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = " + quoted_literal(name),
        [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
            auto text = optional_text_column(row, 0);
            if (!text)
                return std::unexpected(text.error());
            sql = std::move(*text);
            return {};
        });
    if (!done)
        return std::unexpected(done.error());
    return sql;
}

// Every index of the table, those SQLite made for PRIMARY KEY and UNIQUE constraints
// (sqlite_autoindex_*) included; an expression part is listed as its expression.
std::expected<std::vector<IndexInfo>, std::string> read_indexes(sqlite3* db, std::string const& q) {
    std::vector<IndexInfo> indexes;
    auto done = for_each_row(
        db, "PRAGMA index_list(" + q + ")",
        [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
            auto name = text_column(row, 1);
            if (!name)
                return std::unexpected(name.error());
            indexes.push_back(IndexInfo{std::move(*name), sqlite3_column_int64(row, 2) != 0, {}});
            return {};
        });
    if (!done)
        return std::unexpected(done.error());
    for (IndexInfo& index : indexes) {
        // Key parts in order; a null name is an expression (cid -2), whose text only the
        // index's own SQL holds.
        std::vector<std::optional<std::string>> parts;
        auto read = for_each_row(db, "PRAGMA index_xinfo(" + quoted(index.name) + ")",
                                 [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
                                     if (sqlite3_column_int64(row, 5) == 0)
                                         return {};
                                     auto column = optional_text_column(row, 2);
                                     if (!column)
                                         return std::unexpected(column.error());
                                     parts.push_back(std::move(*column));
                                     return {};
                                 });
        if (!read)
            return std::unexpected(read.error());
        std::vector<std::string> terms;
        if (std::any_of(parts.begin(), parts.end(), [](auto const& p) { return !p; })) {
            auto sql = index_sql(db, index.name);
            if (!sql)
                return std::unexpected(sql.error());
            if (*sql)
                terms = index_terms(**sql);
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i])
                index.columns.push_back(std::move(*parts[i]));
            else if (i < terms.size())
                index.columns.push_back(terms[i]);
        }
    }
    return indexes;
}

enum class CountOutcome { Counted, Failed, Interrupted };

CountOutcome count_rows(sqlite3* db, std::string const& q, std::optional<std::int64_t>& out) {
    std::string const sql = "SELECT COUNT(*) FROM " + q;
    Statement statement;
    int rc =
        sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), statement.out(), nullptr);
    if (rc == SQLITE_OK && statement) {
        rc = sqlite3_step(statement.get());
        if (rc == SQLITE_ROW) {
            out = sqlite3_column_int64(statement.get(), 0);
            return CountOutcome::Counted;
        }
    }
    return rc == SQLITE_INTERRUPT ? CountOutcome::Interrupted : CountOutcome::Failed;
}

// The tables and views of "main", in listing order, without their records.
std::expected<SchemaInfo, std::string> read_relations(sqlite3* db) {
    SchemaInfo schema{"main", {}};
    auto listed = for_each_row(
        db, std::string(k_list_tables), [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
            auto name = text_column(row, 0);
            if (!name)
                return std::unexpected(name.error());
            auto type = text_column(row, 1);
            if (!type)
                return std::unexpected(type.error());
            TableInfo table;
            table.name = std::move(*name);
            table.kind = *type == "view" ? TableKind::View : TableKind::Table;
            schema.tables.push_back(std::move(table));
            return {};
        });
    if (!listed)
        return std::unexpected(listed.error());
    return schema;
}

// The relations as read_relations lists them, each table with its change mark: a hash of its
// own SQL and of its indexes' SQL, which every ALTER TABLE, CREATE INDEX and DROP INDEX
// rewrites (a rename of a table rewrites the SQL of the tables whose keys refer to it as well).
// Views keep no mark: the columns of a view over "SELECT *" follow its tables without its SQL
// changing. One unsorted pass over sqlite_master, sorted here: two sorted passes cost three
// times as much on 10,000 tables.
std::expected<SchemaInfo, std::string> read_marked_relations(sqlite3* db) {
    struct Entry {
        std::string type;
        std::string name;
        std::string sql;
    };
    SchemaInfo schema{"main", {}};
    std::unordered_map<std::string, std::vector<Entry>> by_table;
    auto read = for_each_row(
        db,
        "SELECT type, name, tbl_name, sql, type IN ('table', 'view') AND name NOT LIKE "
        "'sqlite_%' FROM sqlite_master WHERE type IN ('table', 'view', 'index')",
        [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
            std::string type = column_string(row, 0);
            if (sqlite3_column_int(row, 4) != 0) {
                auto name = text_column(row, 1);
                if (!name)
                    return std::unexpected(name.error());
                TableInfo table;
                table.name = std::move(*name);
                table.kind = type == "view" ? TableKind::View : TableKind::Table;
                schema.tables.push_back(std::move(table));
            }
            if (type != "view")
                by_table[column_string(row, 2)].push_back(
                    Entry{std::move(type), column_string(row, 1), column_string(row, 3)});
            return {};
        });
    if (!read)
        return std::unexpected(read.error());
    // read_relations' order: views first ("view" > "table"), then by name, byte for byte as
    // SQLite's BINARY collation compares.
    std::ranges::sort(schema.tables, [](TableInfo const& a, TableInfo const& b) {
        bool const a_view = a.kind == TableKind::View;
        bool const b_view = b.kind == TableKind::View;
        if (a_view != b_view)
            return a_view;
        return a.name < b.name;
    });
    for (auto& table : schema.tables) {
        if (table.kind == TableKind::View)
            continue;
        auto found = by_table.find(table.name);
        if (found == by_table.end())
            continue;
        // The table's own row first, then its indexes by name.
        std::ranges::sort(found->second, [](Entry const& a, Entry const& b) {
            if (a.type != b.type)
                return a.type > b.type;
            return a.name < b.name;
        });
        std::string text;
        for (Entry const& entry : found->second) {
            text += entry.name;
            text.push_back('\0');
            text += entry.sql;
            text.push_back('\0');
        }
        table.change_mark = fmt::format("{:016x}", std::hash<std::string>{}(text));
    }
    return schema;
}

// Columns, keys and indexes of every relation. Returns which relations SQLite cannot describe;
// they are listed without columns and not counted.
std::expected<std::vector<bool>, std::string> read_details(sqlite3* db, SchemaInfo& schema) {
    std::vector<bool> broken(schema.tables.size(), false);
    for (std::size_t i = 0; i < schema.tables.size(); ++i) {
        TableInfo& table = schema.tables[i];
        std::string const q = quoted(table.name);
        auto columns = read_columns(db, q);
        if (!columns) {
            // SQLite keeps a view whose table was dropped, and a virtual table whose module this
            // program lacks (SpatiaLite's, for one); describing either fails with a plain
            // SQLITE_ERROR. One such object must not hide the others. Any other failure (I/O,
            // corruption, an interrupt) concerns the whole file and fails the listing.
            if (sqlite3_errcode(db) != SQLITE_ERROR)
                return std::unexpected(columns.error());
            broken[i] = true;
            continue;
        }
        table.columns = std::move(*columns);
        auto keys = read_foreign_keys(db, q);
        if (!keys)
            return std::unexpected(keys.error());
        table.foreign_keys = std::move(*keys);
        auto indexes = read_indexes(db, q);
        if (!indexes)
            return std::unexpected(indexes.error());
        table.indexes = std::move(*indexes);
    }
    return broken;
}

// The first number of a sqlite_stat1 "stat" text: the rows of the table (or of the index).
std::optional<std::int64_t> leading_number(std::string_view stat) {
    std::int64_t n = 0;
    std::size_t i = 0;
    for (; i < stat.size() && stat[i] >= '0' && stat[i] <= '9'; ++i) {
        if (n > (INT64_MAX - 9) / 10)
            return std::nullopt;
        n = n * 10 + (stat[i] - '0');
    }
    if (i == 0)
        return std::nullopt;
    return n;
}

// Counting comes last and under a time limit, so a huge table cannot hold the worker: each
// count may run per_count, all of them together the budget. A count the limit stops, or that
// fails, stays absent. A cancellation (an interrupt the timer did not send) stops the remaining
// counts as well. `skip` marks entries not to count.
BatchCounts count_tables(Connection::Impl& impl, std::span<std::string const> quoted_names,
                         std::vector<bool> const& skip, CountBatchLimits limits) {
    using Clock = CountTimer::Clock;
    BatchCounts counts(quoted_names.size());
    Clock::time_point const budget_end = Clock::now() + limits.budget;
    for (std::size_t i = 0; i < quoted_names.size(); ++i) {
        if (skip[i])
            continue;
        Clock::time_point const now = Clock::now();
        if (now >= budget_end)
            break;
        if (!impl.count_timer) {
            auto state = impl.interrupt;
            impl.count_timer = std::make_unique<CountTimer>([state] { interrupt_state(*state); });
        }
        impl.count_timer->arm(std::min(now + limits.per_count, budget_end));
        CountOutcome const outcome = count_rows(impl.db, quoted_names[i], counts[i]);
        bool const timed_out = impl.count_timer->disarm();
        if (outcome == CountOutcome::Interrupted && !timed_out)
            break;
    }
    return counts;
}

} // namespace

std::expected<Catalog, std::string> Connection::list_catalog() {
    sqlite3* const db = m_impl->db;
    auto schema = read_relations(db);
    if (!schema)
        return std::unexpected(schema.error());
    auto broken = read_details(db, *schema);
    if (!broken)
        return std::unexpected(broken.error());
    std::vector<std::string> quoted_names;
    std::vector<bool> skip(schema->tables.size());
    quoted_names.reserve(schema->tables.size());
    for (std::size_t i = 0; i < schema->tables.size(); ++i) {
        quoted_names.push_back(quoted(schema->tables[i].name));
        skip[i] = schema->tables[i].kind == TableKind::View || (*broken)[i];
    }
    CountLimits const limits = m_impl->count_limits;
    BatchCounts const counts = count_tables(*m_impl, quoted_names, skip,
                                            CountBatchLimits{limits.per_count, limits.per_listing});
    for (std::size_t i = 0; i < counts.size(); ++i)
        schema->tables[i].row_count = counts[i];
    Catalog catalog;
    catalog.push_back(std::move(*schema));
    return catalog;
}

std::expected<Catalog, std::string> Connection::list_details() {
    sqlite3* const db = m_impl->db;
    auto schema = read_relations(db);
    if (!schema)
        return std::unexpected(schema.error());
    auto broken = read_details(db, *schema);
    if (!broken)
        return std::unexpected(broken.error());
    Catalog catalog;
    catalog.push_back(std::move(*schema));
    return catalog;
}

std::expected<Catalog, std::string> Connection::list_details(std::span<RelationRef const> only) {
    sqlite3* const db = m_impl->db;
    auto schema = read_relations(db);
    if (!schema)
        return std::unexpected(schema.error());
    std::unordered_set<std::string_view> wanted;
    for (auto const& relation : only)
        if (relation.schema == schema->name)
            wanted.insert(relation.table);
    std::erase_if(schema->tables,
                  [&](TableInfo const& table) { return !wanted.contains(table.name); });
    auto broken = read_details(db, *schema);
    if (!broken)
        return std::unexpected(broken.error());
    Catalog catalog;
    catalog.push_back(std::move(*schema));
    return catalog;
}

std::expected<Catalog, std::string> Connection::list_relations() {
    sqlite3* const db = m_impl->db;
    auto schema = read_marked_relations(db);
    if (!schema)
        return std::unexpected(schema.error());
    // sqlite_stat1 exists only once ANALYZE ran; each of its rows starts with the row count
    // of its table (a row per index, or one without an index for a table without any).
    bool has_stats = false;
    auto probe = for_each_row(db,
                              "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                              "'sqlite_stat1'",
                              [&](sqlite3_stmt*) -> std::expected<void, std::string> {
                                  has_stats = true;
                                  return {};
                              });
    if (probe && has_stats) {
        std::unordered_map<std::string, std::int64_t> estimates;
        auto read = for_each_row(db, "SELECT tbl, stat FROM sqlite_stat1",
                                 [&](sqlite3_stmt* row) -> std::expected<void, std::string> {
                                     if (sqlite3_column_type(row, 0) != SQLITE_TEXT ||
                                         sqlite3_column_type(row, 1) != SQLITE_TEXT)
                                         return {};
                                     if (auto n = leading_number(column_string(row, 1)))
                                         estimates.emplace(column_string(row, 0), *n);
                                     return {};
                                 });
        // Statistics that cannot be read only leave the estimates out.
        if (read) {
            for (auto& table : schema->tables) {
                if (table.kind != TableKind::Table)
                    continue;
                if (auto found = estimates.find(table.name); found != estimates.end())
                    table.row_estimate = found->second;
            }
        }
    }
    Catalog catalog;
    catalog.push_back(std::move(*schema));
    return catalog;
}

BatchCounts Connection::count_relations(std::span<RelationRef const> relations,
                                        CountBatchLimits limits) {
    std::vector<std::string> quoted_names;
    quoted_names.reserve(relations.size());
    for (auto const& relation : relations)
        quoted_names.push_back(quoted(relation.table));
    std::vector<bool> const skip(relations.size(), false);
    return count_tables(*m_impl, quoted_names, skip, limits);
}

} // namespace dbc::sqlite
