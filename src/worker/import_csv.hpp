#pragma once

// Importing a CSV file into a table on the worker: the file streams through a CsvReader (one
// record in memory at a time) into multi-row INSERT statements whose values are all bound as
// text, so the server converts them by the column's type and nothing of the file becomes SQL.
// Everything runs in one transaction: a cancel or any failure rolls it all back, and the failure
// names the file's line and the column of the first bad value. "Create table from CSV" runs its
// CREATE TABLE first; on MariaDB, where a CREATE TABLE commits by itself, a failed import drops
// the new table again. Worker thread only, except CsvImportProgress.

#include "engines/connection.hpp"
#include "worker/csv_reader.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dbc {

struct CsvColumnMapping {
    // The field of each record, 0-based.
    std::size_t file_column = 0;
    std::string table_column;

    friend bool operator==(CsvColumnMapping const&, CsvColumnMapping const&) = default;
};

struct CsvImportPlan {
    std::filesystem::path path;
    CsvFormat format;
    // The schema may be empty (the connection's current one).
    std::string schema;
    std::string table;
    // Table columns not listed get their default.
    std::vector<CsvColumnMapping> columns;
    // How many fields each record has (a record with another count is refused), named as the
    // errors name them (the header's names, or "column 3").
    std::vector<std::string> file_columns;
    // "Create table from CSV": the table's CREATE TABLE, run first.
    std::optional<std::string> create_sql;
};

// Shared between the worker and the UI thread.
struct CsvImportProgress {
    // The file's last line inserted so far.
    std::atomic<std::uint64_t> lines{0};
    std::atomic<bool> cancel{false};
    // Called on the worker after each batch (to wake the UI); set before the import starts
    // and never changed while it runs.
    std::function<void()> on_progress;
};

struct CsvImportFailure {
    // What the user reads: "Line 5000, column total: …" with the server's message.
    std::string error;
    bool cancelled = false;
    // The line of the bad value, when one is to blame.
    std::optional<std::uint64_t> line;
};

inline constexpr char const* k_import_transaction_open =
    "Commit or roll back the open transaction before importing.";
inline constexpr char const* k_import_empty_file = "The file holds no rows to import.";
inline constexpr char const* k_import_nothing_mapped =
    "No file column is mapped to a table column: map at least one.";
inline constexpr char const* k_import_cancelled = "Import cancelled: nothing was imported.";

// Each file column whose name matches a table column's (ignoring case and surrounding blanks;
// an exact match wins), in file order; a table column is taken once.
std::vector<CsvColumnMapping> csv_columns_by_name(std::span<std::string const> file_columns,
                                                  std::span<std::string const> table_columns);

// Rows per INSERT: as many as keep the statement's parameters within every engine's limit.
std::size_t csv_import_batch_rows(std::size_t columns);

// The rows inserted. On a failure or a cancel nothing of the import stays (nor the new table).
std::expected<std::uint64_t, CsvImportFailure>
import_csv(DbConnection& connection, CsvImportPlan const& plan, CsvImportProgress& progress);

} // namespace dbc
