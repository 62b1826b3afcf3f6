/*
 * Loads a CSV file into a table, optionally created first, inside one transaction. import_csv
 * checks the plan and that no transaction is open; Importer then reads records one at a time
 * through CsvReader, moves the mapped fields into a flat value list and sends it as a multi-row
 * INSERT each time csv_import_batch_rows rows are gathered. ImportTransaction wraps the loop so
 * that any early return rolls back, and drops a table created outside the transaction; only the
 * commit at the end keeps rows. When a batch fails, its rows are retried one at a time to name the
 * line and, through blamed_column, the column to blame. Cancellation is checked before each batch
 * and before the commit.
 */
#include "worker/import_csv.hpp"

#include "engines/sql_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace dbc {

namespace {

// Every engine takes at least 32,766 parameters in a statement (SQLite's limit; PostgreSQL and
// MariaDB take 65,535); 1,000 rows a statement is past the point where larger batches help.
constexpr std::size_t k_max_parameters = 30'000;
constexpr std::size_t k_max_rows = 1'000;

char const* begin_sql(EngineKind kind) {
    switch (kind) {
    case EngineKind::Sqlite:
        // The write lock at once, so no other writer slips in between the batches.
        return "BEGIN IMMEDIATE";
    case EngineKind::Postgres:
        return "BEGIN";
    case EngineKind::Mysql:
        return "START TRANSACTION";
    }
    return "BEGIN";
}

// PostgreSQL numbers its parameters, and the numbers run on across rows; the others use a bare ?.
// Example: two columns and two rows give ($1, $2), ($3, $4).
std::string placeholder(EngineKind kind, std::size_t number) {
    return kind == EngineKind::Postgres ? fmt::format("${}", number) : std::string("?");
}

// Each row is a group of plan.columns.size() placeholders in plan order, the same order in which
// run lays out m_values.
std::string insert_sql(EngineKind kind, CsvImportPlan const& plan, std::size_t rows) {
    QuoteStyle const style = quote_style_for(kind);
    std::string sql = "INSERT INTO ";
    if (!plan.schema.empty())
        sql += quote_identifier(plan.schema, style) + ".";
    sql += quote_identifier(plan.table, style) + " (";
    for (std::size_t i = 0; i < plan.columns.size(); ++i)
        sql += (i ? ", " : "") + quote_identifier(plan.columns[i].table_column, style);
    sql += ") VALUES ";
    std::size_t number = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        sql += r ? ", (" : "(";
        for (std::size_t i = 0; i < plan.columns.size(); ++i)
            sql += (i ? ", " : "") + placeholder(kind, ++number);
        sql += ")";
    }
    return sql;
}

// Bytes from 0x80 up count as name characters, so a UTF-8 column name is not cut short.
bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Whether the server's message names the column: quoted in any engine's way, or after a dot
// ("t.total", as SQLite writes it).
bool names_column(std::string_view message, std::string_view column) {
    for (std::string_view const quote : {"\"", "`", "'"})
        if (message.find(fmt::format("{}{}{}", quote, column, quote)) != std::string_view::npos)
            return true;
    std::string const dotted = fmt::format(".{}", column);
    // The match must end where a name ends: ".total" followed by ')' counts, while ".totals" does
    // not.
    for (std::size_t at = message.find(dotted); at != std::string_view::npos;
         at = message.find(dotted, at + 1)) {
        std::size_t const end = at + dotted.size();
        if (end == message.size() || !is_name_character(message[end]))
            return true;
    }
    return false;
}

// The mapped column a failed row's message blames: one it names, else the one whose value it
// quotes. Nothing when it names neither.
std::optional<std::size_t> blamed_column(std::string_view message, CsvImportPlan const& plan,
                                         std::span<Cell const> row) {
    // Longer names first, so "total" is not found inside "subtotal"'s quotes by accident.
    std::vector<std::size_t> order(plan.columns.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return plan.columns[a].table_column.size() > plan.columns[b].table_column.size();
    });
    for (std::size_t const i : order)
        if (names_column(message, plan.columns[i].table_column))
            return i;
    // Falls back to quoted values: a message quoting 'abc' blames the first column whose text is
    // abc. NULL and empty values are skipped, as an empty text would match any '' in the message.
    for (std::size_t i = 0; i < row.size(); ++i) {
        auto const* text = std::get_if<std::string>(&row[i]);
        if (!text || text->empty())
            continue;
        for (std::string_view const quote : {"\"", "'"})
            if (message.find(fmt::format("{}{}{}", quote, *text, quote)) != std::string_view::npos)
                return i;
    }
    return std::nullopt;
}

// The transaction of one import: rolled back unless committed.
class ImportTransaction {
public:
    // Holds references only; the connection and plan must outlive it.
    ImportTransaction(DbConnection& connection, CsvImportPlan const& plan)
        : m_connection(connection), m_plan(plan) {}

    std::expected<void, std::string> begin() {
        // MySQL and MariaDB commit on DDL, so the CREATE runs first on its own and the destructor
        // must drop the table by hand; elsewhere it runs inside the transaction and a rollback
        // undoes it.
        bool const ddl_commits = m_connection.kind() == EngineKind::Mysql;
        if (m_plan.create_sql && ddl_commits) {
            if (auto created = execute(m_connection, *m_plan.create_sql); !created)
                return std::unexpected(created.error());
            m_created_outside = true;
        }
        if (auto begun = execute(m_connection, begin_sql(m_connection.kind())); !begun)
            return std::unexpected(begun.error());
        // Set before the CREATE inside the transaction, so a failed CREATE is still rolled back.
        m_open = true;
        if (m_plan.create_sql && !ddl_commits)
            if (auto created = execute(m_connection, *m_plan.create_sql); !created)
                return std::unexpected(created.error());
        return {};
    }

    std::expected<void, std::string> commit() {
        auto committed = execute(m_connection, "COMMIT");
        if (!committed)
            return std::unexpected(committed.error());
        // Flags are cleared only after COMMIT succeeds; a failed COMMIT leaves the destructor to
        // roll back and drop.
        m_open = false;
        m_created_outside = false;
        return {};
    }

    ~ImportTransaction() {
        // A rollback that fails (the connection broke) leaves nothing applied either: the
        // server discards an unfinished transaction with its session.
        if (m_open) [[maybe_unused]]
            auto rolled = execute(m_connection, "ROLLBACK");
        // Runs after the rollback and only for a table created before BEGIN, which is MySQL's case
        // alone, so a failed import leaves no new empty table behind.
        if (m_created_outside) {
            QuoteStyle const style = quote_style_for(m_connection.kind());
            std::string name = quote_identifier(m_plan.table, style);
            if (!m_plan.schema.empty())
                name = quote_identifier(m_plan.schema, style) + "." + name;
            // Nothing else can be done when the drop fails; the import's error is reported.
            [[maybe_unused]] auto dropped = execute(m_connection, "DROP TABLE " + name);
        }
    }

    ImportTransaction(ImportTransaction const&) = delete;
    ImportTransaction& operator=(ImportTransaction const&) = delete;

private:
    DbConnection& m_connection;
    CsvImportPlan const& m_plan;
    bool m_open = false;
    bool m_created_outside = false;
};

class Importer {
public:
    // m_batch_rows fixes both the full statement's size and when the loop flushes; the vectors are
    // reserved for one batch so they do not grow inside it.
    Importer(DbConnection& connection, CsvImportPlan const& plan, CsvImportProgress& progress)
        : m_connection(connection), m_plan(plan), m_progress(progress), m_kind(connection.kind()),
          m_width(plan.columns.size()), m_batch_rows(csv_import_batch_rows(plan.columns.size())) {
        m_values.reserve(m_batch_rows * m_width);
        m_lines.reserve(m_batch_rows);
    }

    std::expected<std::uint64_t, CsvImportFailure> run() {
        auto reader = CsvReader::open(m_plan.path, m_plan.format);
        if (!reader)
            return fail(reader.error());
        CsvRecord record;
        // The first record, the header when there is one, is read before any SQL runs, so a
        // missing, empty or malformed start touches nothing in the database.
        auto first = next(*reader, record);
        if (!first)
            return std::unexpected(first.error());
        if (!*first)
            return fail(k_import_empty_file);
        // With a header its names were the first record, so one more read is needed for data; a
        // header-only file counts as empty.
        if (m_plan.format.header) {
            auto data = next(*reader, record);
            if (!data)
                return std::unexpected(data.error());
            if (!*data)
                return fail(k_import_empty_file);
        }
        // Begun only now; every return below passes through its destructor, which rolls back
        // unless commit ran.
        ImportTransaction transaction(m_connection, m_plan);
        if (auto begun = transaction.begin(); !begun)
            return fail(begun.error());
        // Built once for full batches; the last, shorter batch gets its own text in flush.
        m_full_sql = insert_sql(m_kind, m_plan, m_batch_rows);
        for (;;) {
            m_lines.push_back(record.line);
            for (auto const& mapping : m_plan.columns) {
                // In range: import_csv checked each file_column against file_columns, and next
                // checked that the record has exactly that many fields. Moving the text out is
                // allowed because the reader clears each field it reuses.
                CsvField& field = record.fields[mapping.file_column];
                if (field.is_null())
                    m_values.emplace_back(CellNull{});
                else
                    m_values.emplace_back(std::move(field.text));
            }
            // Flushed as soon as a batch is full, before reading on, so m_values never holds more
            // than one batch.
            if (m_lines.size() == m_batch_rows)
                if (auto flushed = flush(); !flushed)
                    return std::unexpected(flushed.error());
            auto more = next(*reader, record);
            if (!more)
                return std::unexpected(more.error());
            if (!*more)
                break;
        }
        // Sends the rest; flush does nothing when the file ended right after a full batch.
        if (auto flushed = flush(); !flushed)
            return std::unexpected(flushed.error());
        // A cancel after the last flush still rolls everything back, as the commit has not run.
        if (m_progress.cancel.load())
            return std::unexpected(CsvImportFailure{k_import_cancelled, true, std::nullopt});
        if (auto committed = transaction.commit(); !committed)
            return fail(committed.error());
        return m_inserted;
    }

private:
    // Failures built here carry the flag false; only the cancellation paths set it.
    static std::unexpected<CsvImportFailure> fail(std::string error,
                                                  std::optional<std::uint64_t> line = {}) {
        return std::unexpected(CsvImportFailure{std::move(error), false, line});
    }

    // A file column with no name reads as "column N", counting from 1.
    std::string file_column_name(std::size_t field) const {
        return field < m_plan.file_columns.size() ? m_plan.file_columns[field]
                                                  : fmt::format("column {}", field + 1);
    }

    // The next record, checked: as many fields as the file's columns.
    std::expected<bool, CsvImportFailure> next(CsvReader& reader, CsvRecord& record) {
        // Reader errors are reworded with the column's name in the file instead of its index.
        auto got = reader.next(record);
        if (!got) {
            CsvError const& e = got.error();
            std::string const where =
                e.field ? fmt::format("Line {}, column {}: ", e.line, file_column_name(*e.field))
                        : fmt::format("Line {}: ", e.line);
            return fail(where + e.message, e.line);
        }
        // Checked only when a record was read; any difference fails, e.g. 3 values against 4
        // columns.
        if (*got && record.fields.size() != m_plan.file_columns.size())
            return fail(fmt::format("Line {}: {} values where the file has {} columns; a line "
                                    "must hold one value for each column",
                                    record.line, record.fields.size(), m_plan.file_columns.size()),
                        record.line);
        return *got;
    }

    std::expected<void, CsvImportFailure> flush() {
        std::size_t const rows = m_lines.size();
        if (rows == 0)
            return {};
        // Checked before each send, so a cancel takes effect within one batch.
        if (m_progress.cancel.load())
            return std::unexpected(CsvImportFailure{k_import_cancelled, true, std::nullopt});
        // A full batch reuses m_full_sql and only a short one builds new text: 2,500 rows at 1,000
        // per batch flush twice with the cached text and once with 500 rows of placeholders.
        std::string const partial_sql =
            rows == m_batch_rows ? std::string() : insert_sql(m_kind, m_plan, rows);
        std::string const& sql = rows == m_batch_rows ? m_full_sql : partial_sql;
        // PostgreSQL aborts the whole transaction on an error; the savepoint lets the failed
        // batch be tried again row by row to find the bad line.
        bool const savepoint = m_kind == EngineKind::Postgres;
        if (savepoint)
            if (auto marked = execute(m_connection, "SAVEPOINT dbc_import_batch"); !marked)
                return fail(marked.error());
        // m_values holds rows times m_width cells, in the order insert_sql numbered them.
        auto done = execute(m_connection, sql, m_values);
        // On failure the batch's values stay in m_values, for find_bad_row to retry row by row.
        if (!done)
            return std::unexpected(find_bad_row(done.error(), savepoint));
        // Released at once: a stack of savepoints would cost the server a subtransaction each.
        if (savepoint)
            if (auto released = execute(m_connection, "RELEASE SAVEPOINT dbc_import_batch");
                !released)
                return fail(released.error());
        m_inserted += rows;
        // Progress is the file line of the batch's last row, so it can be set against the file
        // rather than the row count.
        m_progress.lines.store(m_lines.back());
        if (m_progress.on_progress)
            m_progress.on_progress();
        // Cleared only after success, so the next batch starts empty while the reserved capacity
        // stays.
        m_values.clear();
        m_lines.clear();
        return {};
    }

    // Tries the failed batch's rows one at a time (inside the same transaction, so rows before
    // them count, as for a unique key) to find the first that fails, and names it.
    CsvImportFailure find_bad_row(std::string const& batch_error, bool savepoint) {
        // On PostgreSQL the rollback to the savepoint undoes the failed batch and ends the aborted
        // state; if it fails too, the batch's error is reported at its first line.
        if (savepoint)
            if (auto back = execute(m_connection, "ROLLBACK TO SAVEPOINT dbc_import_batch"); !back)
                return CsvImportFailure{batch_error, false, m_lines.front()};
        // One row of placeholders; the same text serves every retried row.
        std::string const one = insert_sql(m_kind, m_plan, 1);
        for (std::size_t r = 0; r < m_lines.size(); ++r) {
            // Row r's cells are the m_width values starting at r times m_width.
            std::span<Cell const> const row(m_values.data() + r * m_width, m_width);
            // Rows that succeed here stay in the transaction, so a later row clashing with one of
            // them fails just as it would have in the batch.
            auto done = execute(m_connection, one, row);
            if (done)
                continue;
            std::string const& message = done.error();
            if (auto column = blamed_column(message, m_plan, row))
                return CsvImportFailure{fmt::format("Line {}, column {}: {}", m_lines[r],
                                                    m_plan.columns[*column].table_column, message),
                                        false, m_lines[r]};
            return CsvImportFailure{fmt::format("Line {}: {}", m_lines[r], message), false,
                                    m_lines[r]};
        }
        // Only the batch as a whole failed (a limit of the statement's size, a broken link).
        return CsvImportFailure{
            fmt::format("Lines {} to {}: {}", m_lines.front(), m_lines.back(), batch_error), false,
            m_lines.front()};
    }

    DbConnection& m_connection;
    CsvImportPlan const& m_plan;
    CsvImportProgress& m_progress;
    EngineKind m_kind;
    std::size_t m_width;
    std::size_t m_batch_rows;
    std::string m_full_sql;
    // The batch's values, row after row, and each row's line.
    std::vector<Cell> m_values;
    std::vector<std::uint64_t> m_lines;
    std::uint64_t m_inserted = 0;
};

// Trims spaces and tabs at both ends and lowercases ASCII letters only, so " Name " folds to
// "name"; other bytes stay as they are.
std::string folded(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

} // namespace

// For each file column in order, an exact name is tried before a folded one, among table columns
// not yet taken, so each table column is used at most once. A file column with no match is left
// out, so the result may be shorter than the file.
std::vector<CsvColumnMapping> csv_columns_by_name(std::span<std::string const> file_columns,
                                                  std::span<std::string const> table_columns) {
    std::vector<CsvColumnMapping> out;
    std::vector<bool> taken(table_columns.size(), false);
    for (std::size_t f = 0; f < file_columns.size(); ++f) {
        std::optional<std::size_t> match;
        for (std::size_t t = 0; t < table_columns.size() && !match; ++t)
            if (!taken[t] && table_columns[t] == file_columns[f])
                match = t;
        for (std::size_t t = 0; t < table_columns.size() && !match; ++t)
            if (!taken[t] && folded(table_columns[t]) == folded(file_columns[f]))
                match = t;
        if (match) {
            taken[*match] = true;
            out.push_back(CsvColumnMapping{f, table_columns[*match]});
        }
    }
    return out;
}

// Example: 7 columns give 30,000 / 7 = 4,285, clamped to 1,000; 50 columns give 600; 0 columns
// count as 1, and more than 30,000 columns still give 1 row.
std::size_t csv_import_batch_rows(std::size_t columns) {
    return std::clamp<std::size_t>(k_max_parameters / std::max<std::size_t>(columns, 1), 1,
                                   k_max_rows);
}

std::expected<std::uint64_t, CsvImportFailure>
import_csv(DbConnection& connection, CsvImportPlan const& plan, CsvImportProgress& progress) {
    // Checked before the file is read: no mapping, a mapping past the file's columns or an open
    // transaction fails without touching the database. The range check here is what lets run index
    // records by file_column.
    if (plan.columns.empty())
        return std::unexpected(CsvImportFailure{k_import_nothing_mapped, false, std::nullopt});
    for (auto const& mapping : plan.columns)
        if (mapping.file_column >= plan.file_columns.size())
            return std::unexpected(
                CsvImportFailure{fmt::format("The file has no column {}", mapping.file_column + 1),
                                 false, std::nullopt});
    // The import's own BEGIN and its COMMIT or ROLLBACK would otherwise act on a transaction it
    // did not start.
    if (transaction_state(connection) != TransactionState::None)
        return std::unexpected(CsvImportFailure{k_import_transaction_open, false, std::nullopt});
    return Importer(connection, plan, progress).run();
}

} // namespace dbc
