#pragma once

// Guessing how a CSV file is written from its first bytes (delimiter, header) and what its
// columns hold (the types a new table gets). Guesses only: the user sees and edits them before
// anything runs. Pure functions; any thread.

#include "engines/engine.hpp"
#include "worker/csv_reader.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

// The delimiters looked for, in the order a tie is broken.
inline constexpr char k_csv_delimiters[] = {',', ';', '\t', '|'};

// The delimiter whose count per line (outside double quotes) is the same and not zero on the
// most of the first lines, ties going to the earlier one of k_csv_delimiters; a comma when none
// is found. The quote is '"'. The header is guessed from the first two records: a first record
// of distinct, non-empty names none of which reads as a number, date or boolean, while the
// second record has such a value, or the file has a single record.
CsvFormat sniff_csv_format(std::string_view head);

enum class GuessedType : std::uint8_t { Integer, Real, Boolean, Date, Timestamp, Text };

// The narrowest type every non-NULL value reads as: Integer (64-bit), Real, Boolean (true/false,
// any case), Date (YYYY-MM-DD), Timestamp (a date, then T or a space, then HH:MM[:SS[.fff]]),
// else Text. A column of NULLs only is Text.
class TypeGuess {
public:
    void add(CsvField const& field);
    GuessedType type() const;

private:
    bool m_seen = false;
    bool m_integer = true;
    bool m_real = true;
    bool m_boolean = true;
    bool m_date = true;
    bool m_timestamp = true;
};

// The engine's name for the guessed type: PostgreSQL bigint, double precision, boolean, date,
// timestamp, text; MariaDB BIGINT, DOUBLE, DATE, DATETIME(6), TEXT (and TEXT for booleans: it
// has none that takes "true"); SQLite INTEGER, REAL, TEXT (it has no date, time or boolean type).
std::string column_type_sql(GuessedType type, EngineKind engine);

// "integer", "real", "boolean", "date", "timestamp", "text": what the dialog shows.
std::string_view guessed_type_label(GuessedType type);

// CREATE TABLE of the quoted name with quoted columns of the given SQL types, in order; a
// SQLite table is STRICT, so that its columns refuse values of another type as the servers do.
std::string create_table_sql(EngineKind engine, std::string_view schema, std::string_view table,
                             std::span<std::string const> columns,
                             std::span<std::string const> types);

} // namespace dbc
