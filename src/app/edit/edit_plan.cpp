/*
 * Turns an edit stage into parameterised SQL. plan_edits walks the stage's rows with a Writer,
 * which quotes identifiers for the dialect and writes the conditions, and a fresh Binder for each
 * statement, so every statement's placeholders are numbered from 1 in the order they appear in its
 * text. UPDATEs and DELETEs also carry a SELECT that re-reads their row by key, and plan.keys
 * records each statement's key at the same index. edit_review_text shows the planned statements to
 * the user with their bound values written out as literals.
 */
#include "app/edit/edit_plan.hpp"

#include "engines/sql_text.hpp"

#include <fmt/format.h>

namespace dbc {

namespace {

// Placeholders in the dialect's spelling; values in text order.
class Binder {
public:
    explicit Binder(EngineKind dialect) : m_dialect(dialect) {}

    // The value's position sets its Postgres number: the third bind returns "$3". Other dialects
    // get "?" and rely on bind order.
    std::string bind(Cell value) {
        m_values.push_back(std::move(value));
        if (m_dialect == EngineKind::Postgres)
            return fmt::format("${}", m_values.size());
        return "?";
    }
    // Hands over the values and leaves the binder empty.
    std::vector<Cell> take() { return std::exchange(m_values, {}); }

private:
    EngineKind m_dialect;
    std::vector<Cell> m_values;
};

// The part of a cut text that came from the server (cap_text's marker removed).
std::string_view shown_part(std::string const& text) {
    constexpr std::string_view marker = "… [truncated]";
    std::string_view out(text);
    // Only a trailing marker is removed; text without it is returned whole.
    if (out.ends_with(marker))
        out.remove_suffix(marker.size());
    return out;
}

std::size_t utf8_characters(std::string_view text) {
    // Counts every byte that is not a continuation byte (10xxxxxx), so "café" is 5 bytes and 4
    // characters, matching substring functions that count characters.
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

Cell value_cell(StagedValue const& value) {
    // An empty StagedValue stands for NULL.
    if (!value)
        return CellNull{};
    return *value;
}

struct Writer {
    EditTarget const& target;
    QuoteStyle style = quote_style_for(target.dialect);

    std::string relation() const {
        return fmt::format("{}.{}", quote_identifier(target.schema, style),
                           quote_identifier(target.table, style));
    }
    std::string column(std::string_view name) const {
        // For a rowid target the rowid column is written bare, not as a quoted identifier.
        if (target.rowid && name == "rowid")
            return "rowid";
        return quote_identifier(name, style);
    }
    std::string key_condition(std::vector<Cell> const& key, Binder& binder) const {
        std::string out;
        // Joined with AND, e.g. "id = $1 AND region = $2" with identifiers quoted.
        for (std::size_t i = 0; i < target.key.size() && i < key.size(); ++i)
            out += fmt::format("{}{} = {}", i ? " AND " : "", column(target.key[i]),
                               binder.bind(key[i]));
        return out;
    }
    // " AND …" finding the value the user saw in a column; empty when it is not compared.
    std::string seen_condition(std::string const& name, CompareAs how, Cell const& seen,
                               Binder& binder) const {
        // A NULL seen value is checked with IS NULL for every comparison kind, since "= NULL"
        // never matches.
        if (std::holds_alternative<CellNull>(seen))
            return fmt::format(" AND {} IS NULL", name);
        // None compares nothing beyond the key.
        if (how == CompareAs::None)
            return {};
        bool const mysql = target.dialect == EngineKind::Mysql;
        // Only a binary value's size is known here: a change that keeps the size is not seen.
        if (auto const* bytes = std::get_if<CellBytes>(&seen))
            return fmt::format(" AND {}({}) = {}", mysql ? "LENGTH" : "length", name,
                               binder.bind(static_cast<std::int64_t>(bytes->size)));
        // AsText compares the column cast to text.
        std::string const value = how == CompareAs::AsText ? name + "::text" : name;
        // ExactText adds a binary no-pad collation, so case and trailing spaces count as
        // differences.
        std::string_view const exact =
            how == CompareAs::ExactText ? " COLLATE utf8mb4_nopad_bin" : "";
        if (auto const* text = std::get_if<std::string>(&seen); text && text_was_cut(*text)) {
            // A text cut for display: its first characters, as shown, are compared.
            std::string_view const shown = shown_part(*text);
            // Bound in the order the placeholders appear.
            std::string const length =
                binder.bind(static_cast<std::int64_t>(utf8_characters(shown)));
            std::string const prefix = binder.bind(std::string(shown));
            // For a shown "abc" this gives " AND substr(col, 1, $3) = $4" bound with 3 and "abc".
            return fmt::format(" AND {}({}, 1, {}) = {}{}", mysql ? "SUBSTRING" : "substr", value,
                               length, prefix, exact);
        }
        // Both sides are compared as jsonb, so key order and whitespace in the JSON do not matter.
        if (how == CompareAs::AsJson)
            return fmt::format(" AND {}::jsonb = {}::jsonb", name, binder.bind(seen));
        // ShownDigits compares the column cast to CHAR and then to DOUBLE with the seen value.
        if (how == CompareAs::ShownDigits)
            return fmt::format(" AND CAST(CAST({} AS CHAR) AS DOUBLE) = {}", name,
                               binder.bind(seen));
        return fmt::format(" AND {} = {}{}", value, binder.bind(seen), exact);
    }
    BoundStatement reread(std::vector<Cell> const& key) const {
        // A binder of its own, so the re-read's placeholders start at 1 independently of its
        // statement.
        Binder binder(target.dialect);
        std::string sql =
            fmt::format("SELECT * FROM {} WHERE {}", relation(), key_condition(key, binder));
        return {std::move(sql), binder.take()};
    }
};

} // namespace

EditPlan plan_edits(EditStage const& stage) {
    EditTarget const& target = stage.target();
    Writer const w{target};
    EditPlan plan;
    // Keeps plan.statements and plan.keys the same length; only a statement with a key gets a
    // re-read.
    auto add = [&](std::string sql, Binder& binder, std::vector<Cell> key) {
        std::optional<BoundStatement> reread;
        if (!key.empty())
            reread = w.reread(key);
        plan.statements.push_back({{std::move(sql), binder.take()}, std::move(reread)});
        plan.keys.push_back(std::move(key));
    };
    for (auto const& row : stage.rows()) {
        // A deleted row gets only its DELETE in the next loop, even if it also has edited cells.
        if (row.deleted || row.cells.empty())
            continue;
        Binder binder(target.dialect);
        std::string sets;
        // SET values are bound before the key and seen values, matching text order: "SET qty = $1
        // WHERE id = $2 AND qty = $3".
        for (auto const& [index, cell] : row.cells)
            sets += fmt::format("{}{} = {}", sets.empty() ? "" : ", ",
                                w.column(target.columns.at(index)),
                                binder.bind(value_cell(cell.value)));
        std::string where = w.key_condition(row.key, binder);
        for (auto const& [index, cell] : row.cells) {
            CompareAs const how =
                index < target.comparison.size() ? target.comparison[index] : CompareAs::None;
            where += w.seen_condition(w.column(target.columns.at(index)), how, cell.seen, binder);
        }
        add(fmt::format("UPDATE {} SET {} WHERE {}", w.relation(), sets, where), binder, row.key);
    }
    // DELETEs come after all UPDATEs.
    for (auto const& row : stage.rows()) {
        if (!row.deleted)
            continue;
        Binder binder(target.dialect);
        std::string const where = w.key_condition(row.key, binder);
        add(fmt::format("DELETE FROM {} WHERE {}", w.relation(), where), binder, row.key);
    }
    for (auto const& row : stage.new_rows()) {
        Binder binder(target.dialect);
        std::string names;
        std::string values;
        // An unset cell is left out so the column takes its default; a set but empty value inserts
        // NULL.
        for (std::size_t i = 0; i < row.cells.size() && i < target.columns.size(); ++i) {
            if (!row.cells[i])
                continue;
            names += fmt::format("{}{}", names.empty() ? "" : ", ", w.column(target.columns[i]));
            values += fmt::format("{}{}", values.empty() ? "" : ", ",
                                  binder.bind(value_cell(*row.cells[i])));
        }
        std::string sql;
        // With every cell unset, MySQL needs "() VALUES ()" where the other dialects take DEFAULT
        // VALUES.
        if (names.empty())
            sql = target.dialect == EngineKind::Mysql
                      ? fmt::format("INSERT INTO {} () VALUES ()", w.relation())
                      : fmt::format("INSERT INTO {} DEFAULT VALUES", w.relation());
        else
            sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", w.relation(), names, values);
        // An INSERT has no key, so it gets no re-read and an empty entry in keys.
        add(std::move(sql), binder, {});
    }
    return plan;
}

namespace {

// For display only; the statements still send the values bound. Text is quoted with each
// apostrophe doubled, so it's becomes 'it''s'.
std::string parameter_text(Cell const& cell) {
    if (std::holds_alternative<CellNull>(cell))
        return "NULL";
    if (auto const* text = std::get_if<std::string>(&cell)) {
        std::string out = "'";
        for (char c : *text)
            out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    }
    return cell_display_text(cell);
}

} // namespace

std::string edit_review_text(EditPlan const& plan, EngineKind dialect) {
    std::string out;
    for (auto const& statement : plan.statements) {
        out += statement.statement.sql + ";\n";
        auto const& parameters = statement.statement.parameters;
        if (parameters.empty())
            continue;
        out += "  --";
        // Numbered from 1 per statement, matching its placeholders, e.g. "  -- $1 = 'x', $2 = 42".
        for (std::size_t i = 0; i < parameters.size(); ++i)
            out += fmt::format("{} {}{} = {}", i ? "," : "",
                               dialect == EngineKind::Postgres ? "$" : "?", i + 1,
                               parameter_text(parameters[i]));
        out += "\n";
    }
    return out;
}

} // namespace dbc
