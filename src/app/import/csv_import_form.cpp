/*
 * Builds the import dialog's state from the first bytes of a CSV file and keeps it consistent
 * while the user steps through the format choices. open reads at most k_preview_bytes, refuses a
 * bad encoding or an empty file, trims the head to its last whole line, sniffs a format and calls
 * reread. Every format change calls reread again, which parses the kept head once more and
 * rebuilds the file columns, preview rows, name-based mapping and guessed types from scratch. The
 * mapping and type steppers only edit what the last reread produced, so a later format change
 * discards those edits. plan turns the current state into the worker's request, or into the reason
 * it cannot start.
 */
#include "app/import/csv_import_form.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace dbc {

namespace {

// The order the type stepper cycles through: a step past Text wraps round to Integer.
constexpr std::array<GuessedType, 6> k_types = {GuessedType::Integer,   GuessedType::Real,
                                                GuessedType::Boolean,   GuessedType::Date,
                                                GuessedType::Timestamp, GuessedType::Text};
// The quote stepper's values, where '\0' is the "None" choice shown by quote_label.
constexpr std::array<char, 3> k_quotes = {'"', '\'', '\0'};
// Records read from the first bytes to guess the types.
constexpr std::size_t k_guess_records = 2000;

// Returns the value `step` places from `current`, wrapping both ways; a current value missing from
// the array counts as position 0. Example: N = 4, current at 1, step -3: (1 - 3) % 4 is -2, and
// (-2 + 4) % 4 is 2. The second modulo is needed because % on a negative long keeps the sign.
template <typename T, std::size_t N>
T stepped(std::array<T, N> const& values, T current, int step) {
    auto it = std::find(values.begin(), values.end(), current);
    auto const at = static_cast<long>(it == values.end() ? 0 : it - values.begin());
    auto const n = static_cast<long>(N);
    return values[static_cast<std::size_t>(((at + step) % n + n) % n)];
}

} // namespace

std::expected<CsvImportForm, std::string>
CsvImportForm::open(std::filesystem::path path, CsvImportMode mode, CsvImportTarget target) {
    // Binary mode keeps the bytes as they are, line ends included, for the encoding check and the
    // sniffer.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected(
            fmt::format("Couldn't open {}: {}", path.string(), std::strerror(errno)));
    CsvImportForm form;
    // Reads up to k_preview_bytes and then shrinks to what actually came; a shorter read means the
    // file ended, which m_head_is_whole records.
    form.m_head.resize(k_preview_bytes);
    in.read(form.m_head.data(), static_cast<std::streamsize>(k_preview_bytes));
    form.m_head.resize(static_cast<std::size_t>(in.gcount()));
    form.m_head_is_whole = form.m_head.size() < k_preview_bytes;
    auto encoding = csv_encoding(form.m_head);
    if (!encoding)
        return std::unexpected(encoding.error());
    form.m_encoding = *encoding;
    // Skips the three-byte mark, so a file holding only the mark and whitespace is refused as
    // empty.
    std::size_t const mark = *encoding == CsvEncoding::Utf8WithBom ? 3 : 0;
    if (form.m_head.find_first_not_of(" \t\r\n", mark) == std::string::npos)
        return std::unexpected(std::string(k_import_empty_file));
    if (!form.m_head_is_whole) {
        // The preview stops at the last whole line of the bytes read.
        auto const last = form.m_head.rfind('\n');
        // With no newline anywhere in the bytes read, the head is kept as read, its last line
        // possibly cut.
        if (last != std::string::npos)
            form.m_head.resize(last + 1);
    }
    form.m_mode = mode;
    form.m_path = std::move(path);
    form.m_target = std::move(target);
    form.m_format = sniff_csv_format(form.m_head);
    // The proposed name falls back to the file's stem: "sales.csv" gives "sales".
    if (mode == CsvImportMode::CreateTable)
        form.m_new_table =
            form.m_target.table.empty() ? form.m_path.stem().string() : form.m_target.table;
    // Must come after the format and target are set: reread parses with m_format and maps onto
    // m_target's columns.
    form.reread();
    return form;
}

std::string CsvImportForm::encoding_label() const {
    return m_encoding == CsvEncoding::Utf8WithBom ? "UTF-8 with byte order mark" : "UTF-8";
}

void CsvImportForm::step_delimiter(int step) {
    // The stepper covers only the first four known delimiters; a delimiter outside them counts as
    // position 0 for stepped, so +1 moves to the second.
    std::array<char, 4> const delimiters = {k_csv_delimiters[0], k_csv_delimiters[1],
                                            k_csv_delimiters[2], k_csv_delimiters[3]};
    m_format.delimiter = stepped(delimiters, m_format.delimiter, step);
    reread();
}

void CsvImportForm::step_quote(int step) {
    m_format.quote = stepped(k_quotes, m_format.quote, step);
    reread();
}

void CsvImportForm::toggle_header() {
    m_format.header = !m_format.header;
    reread();
}

std::string CsvImportForm::delimiter_label() const {
    switch (m_format.delimiter) {
    case ',':
        return "Comma";
    case ';':
        return "Semicolon";
    case '\t':
        return "Tab";
    case '|':
        return "Pipe";
    }
    // Any delimiter outside the four named ones is shown quoted as itself.
    return fmt::format("“{}”", m_format.delimiter);
}

std::string CsvImportForm::quote_label() const {
    switch (m_format.quote) {
    case '"':
        return "Double quote";
    case '\'':
        return "Single quote";
    case '\0':
        return "None";
    }
    return fmt::format("“{}”", m_format.quote);
}

void CsvImportForm::reread() {
    // Everything derived is cleared first, so a failed read leaves no columns, preview or types
    // from the previous format.
    m_file_columns.clear();
    m_preview.clear();
    m_preview_error.reset();
    auto reader = CsvReader::from_text(m_head, m_format);
    std::vector<TypeGuess> guesses;
    if (!reader) {
        m_preview_error = reader.error();
    } else {
        CsvRecord record;
        std::size_t records = 0;
        for (;;) {
            auto got = reader->next(record);
            if (!got) {
                m_preview_error = csv_error_text(got.error());
                break;
            }
            // The header counts towards k_guess_records, so with a header at most 1999 data
            // records feed the guesses; the record read when the limit is hit is dropped.
            if (!*got || records == k_guess_records)
                break;
            // The first record fixes the column count; with the header on it names the columns,
            // otherwise they are numbered from 1.
            if (records == 0) {
                for (std::size_t i = 0; i < record.fields.size(); ++i)
                    m_file_columns.push_back(m_format.header ? record.fields[i].text
                                                             : fmt::format("column {}", i + 1));
                guesses.resize(record.fields.size());
            } else if (record.fields.size() != m_file_columns.size()) {
                m_preview_error =
                    fmt::format("Line {}: {} values where the file has {} columns", record.line,
                                record.fields.size(), m_file_columns.size());
                break;
            }
            // Only the header record is not data: it is counted but neither guessed nor previewed.
            bool const data = records > 0 || !m_format.header;
            ++records;
            if (!data)
                continue;
            for (std::size_t i = 0; i < record.fields.size(); ++i)
                guesses[i].add(record.fields[i]);
            // The preview keeps the first k_preview_rows data rows while the guesses go on over
            // every record read.
            if (m_preview.size() < k_preview_rows) {
                std::vector<std::string> row;
                for (auto const& field : record.fields)
                    row.push_back(field.text);
                m_preview.push_back(std::move(row));
            }
        }
    }
    // Every table column starts unmapped; each by-name match then finds its table column's slot by
    // searching table_columns.
    m_mapping.assign(m_target.table_columns.size(), std::nullopt);
    for (auto const& m : csv_columns_by_name(m_file_columns, m_target.table_columns)) {
        auto const it =
            std::find(m_target.table_columns.begin(), m_target.table_columns.end(), m.table_column);
        m_mapping[static_cast<std::size_t>(it - m_target.table_columns.begin())] = m.file_column;
    }
    // One type per file column, straight from the guesses; empty when no record was read.
    m_types.clear();
    for (auto const& guess : guesses)
        m_types.push_back(guess.type());
}

std::optional<std::size_t> CsvImportForm::mapped(std::size_t table_column) const {
    // An index out of range and an unmapped column both give none.
    return table_column < m_mapping.size() ? m_mapping[table_column] : std::nullopt;
}

void CsvImportForm::step_mapping(std::size_t table_column, int step) {
    if (table_column >= m_mapping.size())
        return;
    // Positions: 0 is none, i + 1 the file's column i.
    long const n = static_cast<long>(m_file_columns.size()) + 1;
    auto const& current = m_mapping[table_column];
    long const at = current ? static_cast<long>(*current) + 1 : 0;
    // Example: three file columns give n = 4; a column mapped to file column 2 sits at position 3,
    // and step +1 gives 0, none.
    long const next = ((at + step) % n + n) % n;
    m_mapping[table_column] =
        next == 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(next - 1));
}

GuessedType CsvImportForm::type_of(std::size_t file_column) const {
    // Columns beyond the guesses count as Text, which plan also relies on.
    return file_column < m_types.size() ? m_types[file_column] : GuessedType::Text;
}

void CsvImportForm::step_type(std::size_t file_column, int step) {
    if (file_column < m_types.size())
        m_types[file_column] = stepped(k_types, m_types[file_column], step);
}

std::expected<CsvImportPlan, std::string> CsvImportForm::plan() const {
    // A preview error blocks the import, so it never starts with a format that misreads the head.
    if (m_preview_error)
        return std::unexpected(*m_preview_error);
    if (m_file_columns.empty())
        return std::unexpected(std::string(k_import_empty_file));
    CsvImportPlan plan;
    plan.path = m_path;
    plan.format = m_format;
    plan.schema = m_target.schema;
    plan.file_columns = m_file_columns;
    if (m_mode == CsvImportMode::CreateTable) {
        if (m_new_table.empty())
            return std::unexpected(std::string("Name the new table."));
        // Empty header names take "column N" from their position before the duplicate check:
        // header "id,,id" gives id, column 2, id and is refused on "id".
        std::vector<std::string> names = m_file_columns;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i].empty())
                names[i] = fmt::format("column {}", i + 1);
        for (std::size_t i = 0; i < names.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (names[i] == names[j])
                    return std::unexpected(
                        fmt::format("Two columns are named “{}”: a table needs distinct names "
                                    "(turn the header off to name them column 1, column 2, …).",
                                    names[i]));
        std::vector<std::string> types;
        for (std::size_t i = 0; i < names.size(); ++i)
            types.push_back(column_type_sql(type_of(i), m_target.engine));
        plan.table = m_new_table;
        plan.create_sql =
            create_table_sql(m_target.engine, m_target.schema, m_new_table, names, types);
        // A new table takes every file column, file column i into names[i].
        for (std::size_t i = 0; i < names.size(); ++i)
            plan.columns.push_back(CsvColumnMapping{i, names[i]});
        return plan;
    }
    plan.table = m_target.table;
    // Only mapped table columns go into the plan, in table order; if none are mapped the import is
    // refused.
    for (std::size_t t = 0; t < m_mapping.size(); ++t)
        if (m_mapping[t])
            plan.columns.push_back(CsvColumnMapping{*m_mapping[t], m_target.table_columns[t]});
    if (plan.columns.empty())
        return std::unexpected(std::string(k_import_nothing_mapped));
    return plan;
}

} // namespace dbc
