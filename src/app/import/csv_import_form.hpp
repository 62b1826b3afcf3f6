#pragma once

// What the CSV import dialog edits before anything runs: the file's format (delimiter, quote,
// header; the encoding as found), a preview of its first records, and either the mapping of
// file columns onto an existing table's columns (by name at first; an unmapped table column
// gets its default) or, for "Create table from CSV", the new table's name and each column's
// guessed type. Reads only the file's first bytes; the import itself streams the whole file
// on the worker. No toolkit types; UI thread only.

#include "engines/engine.hpp"
#include "worker/csv_reader.hpp"
#include "worker/csv_sniff.hpp"
#include "worker/import_csv.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dbc {

enum class CsvImportMode : std::uint8_t { IntoTable, CreateTable };

// Where the import goes: an existing table with its columns, or a new table in a schema.
struct CsvImportTarget {
    EngineKind engine = EngineKind::Sqlite;
    std::string schema;
    // The existing table; for CreateTable, the name proposed (from the file's name).
    std::string table;
    // The existing table's columns, in order; empty for CreateTable.
    std::vector<std::string> table_columns;
};

inline constexpr std::size_t k_preview_rows = 8;
// The bytes read for the preview and the type guesses.
inline constexpr std::size_t k_preview_bytes = 256 * 1024;

class CsvImportForm {
public:
    // Reads the file's first bytes and guesses its format. Refuses a file that cannot be read,
    // a UTF-16 or UTF-32 one, and an empty one.
    static std::expected<CsvImportForm, std::string>
    open(std::filesystem::path path, CsvImportMode mode, CsvImportTarget target);

    CsvImportMode mode() const { return m_mode; }
    std::filesystem::path const& path() const { return m_path; }
    CsvImportTarget const& target() const { return m_target; }
    CsvFormat const& format() const { return m_format; }
    // "UTF-8" or "UTF-8 with byte order mark".
    std::string encoding_label() const;

    // The format's choices, each a step through its values (negative steps go back).
    void step_delimiter(int step);
    void step_quote(int step);
    void toggle_header();
    // "Comma", "Semicolon", "Tab", "Pipe"; "Double quote", "Single quote", "None".
    std::string delimiter_label() const;
    std::string quote_label() const;

    // The file's columns: the header's names, else "column 1", "column 2", …
    std::vector<std::string> const& file_columns() const { return m_file_columns; }
    // The first data records as text (NULL shown as an empty text).
    std::vector<std::vector<std::string>> const& preview() const { return m_preview; }
    // Why the preview cannot be read with the format chosen (a quote never closed in the
    // first bytes, records of different lengths); nothing when it can.
    std::optional<std::string> const& preview_error() const { return m_preview_error; }

    // IntoTable: the file column each table column takes, or none (its default).
    std::optional<std::size_t> mapped(std::size_t table_column) const;
    // Steps through none and the file's columns.
    void step_mapping(std::size_t table_column, int step);

    // CreateTable: the new table's name and each file column's type.
    std::string const& new_table() const { return m_new_table; }
    void set_new_table(std::string name) { m_new_table = std::move(name); }
    GuessedType type_of(std::size_t file_column) const;
    void step_type(std::size_t file_column, int step);

    // The worker's plan, or why the import cannot start.
    std::expected<CsvImportPlan, std::string> plan() const;

private:
    CsvImportForm() = default;
    // Reads the preview and the file's columns again after a format change; the mapping is
    // made by name again and the types guessed again.
    void reread();

    CsvImportMode m_mode = CsvImportMode::IntoTable;
    std::filesystem::path m_path;
    CsvImportTarget m_target;
    std::string m_head;
    bool m_head_is_whole = false;
    CsvEncoding m_encoding = CsvEncoding::Utf8;
    CsvFormat m_format;
    std::vector<std::string> m_file_columns;
    std::vector<std::vector<std::string>> m_preview;
    std::optional<std::string> m_preview_error;
    std::vector<std::optional<std::size_t>> m_mapping;
    std::string m_new_table;
    std::vector<GuessedType> m_types;
};

} // namespace dbc
