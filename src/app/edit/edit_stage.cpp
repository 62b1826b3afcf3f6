/*
 * Holds the unsent edits of one relation: staged rows found by key (changed cells with the value
 * first seen, and a deleted flag), new rows as one optional value per column, an undo history of
 * snapshots, a conflict mark and a version counter. Each mutator returns false and changes nothing
 * when the call would make no difference; otherwise it calls remember() before changing anything,
 * so every accepted change is one undo step and bumps the version. A staged row with no cells that
 * is not deleted is removed, so rows only lists real changes. The free functions derive a row's
 * key and a cell's editable text.
 */
#include "app/edit/edit_stage.hpp"

#include "engines/browse_query.hpp"

#include <algorithm>

namespace dbc {

std::optional<std::vector<Cell>> row_key(EditTarget const& target, Row const& row,
                                         std::optional<Cell> const& rowid) {
    // A rowid target is keyed by the integer rowid alone; a missing or non-integer rowid means no
    // key.
    if (target.rowid) {
        if (!rowid || !std::holds_alternative<std::int64_t>(*rowid))
            return std::nullopt;
        return std::vector<Cell>{*rowid};
    }
    std::vector<Cell> key;
    for (auto const& name : target.key) {
        auto const at = std::ranges::find(target.columns, name);
        auto const index = static_cast<std::size_t>(at - target.columns.begin());
        // No key when a key column is not among the columns, lies past the row's end, cannot be
        // bound again, or is NULL.
        if (at == target.columns.end() || index >= row.size() || !can_anchor(row[index]) ||
            std::holds_alternative<CellNull>(row[index]))
            return std::nullopt;
        key.push_back(row[index]);
    }
    return key;
}

std::optional<std::string> editable_text(Cell const& cell) {
    // Binary values and values that cannot be bound again cannot be edited as text; NULL edits as
    // an empty string.
    if (std::holds_alternative<CellBytes>(cell) || !can_anchor(cell))
        return std::nullopt;
    if (std::holds_alternative<CellNull>(cell))
        return std::string();
    return cell_display_text(cell);
}

// NULL matches only an unset value and a binary cell matches nothing; otherwise the texts are
// compared, so cell 3 and value "3" are the same.
bool same_value(Cell const& cell, StagedValue const& value) {
    if (std::holds_alternative<CellNull>(cell))
        return !value.has_value();
    if (!value || std::holds_alternative<CellBytes>(cell))
        return false;
    return editable_text(cell) == *value;
}

void EditStage::reset(EditTarget target) {
    m_target = std::move(target);
    m_rows.clear();
    m_new.clear();
    m_undo.clear();
    m_conflict.reset();
    ++m_version;
}

std::size_t EditStage::change_count() const {
    // Each new row and each deleted row count once, any other row once per changed cell: two new
    // rows, one deleted row with an edit and a row with three cells give 2 + 1 + 3 = 6.
    std::size_t count = m_new.size();
    for (auto const& row : m_rows)
        count += row.deleted ? 1 : row.cells.size();
    return count;
}

void EditStage::remember() {
    // Called before every change.
    ++m_version;
    // At full depth the oldest snapshot is dropped.
    if (m_undo.size() == k_undo_depth)
        m_undo.erase(m_undo.begin());
    // The snapshot holds rows and new rows only; target and conflict are not restored by undo.
    m_undo.push_back({m_rows, m_new});
}

StagedRow* EditStage::find(std::vector<Cell> const& key) {
    auto at = std::ranges::find_if(m_rows, [&](StagedRow const& r) { return r.key == key; });
    return at == m_rows.end() ? nullptr : &*at;
}

StagedRow const* EditStage::row(std::vector<Cell> const& key) const {
    auto at = std::ranges::find_if(m_rows, [&](StagedRow const& r) { return r.key == key; });
    return at == m_rows.end() ? nullptr : &*at;
}

bool EditStage::set_cell(std::vector<Cell> const& key, std::size_t column, Cell const& seen,
                         StagedValue value) {
    StagedRow* staged = find(key);
    // Setting a cell back to the value that was seen counts as reverting it.
    bool const reverting = same_value(seen, value);
    if (staged == nullptr) {
        if (reverting)
            return false;
        remember();
        m_rows.push_back({key, {{column, StagedCell{seen, std::move(value)}}}, false});
        return true;
    }
    auto at = staged->cells.find(column);
    if (reverting) {
        if (at == staged->cells.end())
            return false;
        remember();
        staged = find(key);
        staged->cells.erase(column);
    } else {
        // The same value again is no change and takes no undo step.
        if (at != staged->cells.end() && at->second.value == value)
            return false;
        remember();
        staged = find(key);
        // The value first seen stays the one the apply compares with.
        Cell const first_seen = at != staged->cells.end() ? at->second.seen : seen;
        staged->cells[column] = StagedCell{first_seen, std::move(value)};
    }
    // A deleted row keeps its entry even with no cells left.
    if (staged->cells.empty() && !staged->deleted)
        std::erase_if(m_rows, [&](StagedRow const& r) { return r.key == key; });
    return true;
}

bool EditStage::set_new_cell(std::size_t new_row, std::size_t column,
                             std::optional<StagedValue> value) {
    // Out-of-range indexes and an unchanged value are refused.
    if (new_row >= m_new.size() || column >= m_new[new_row].cells.size() ||
        m_new[new_row].cells[column] == value)
        return false;
    remember();
    m_new[new_row].cells[column] = std::move(value);
    return true;
}

std::size_t EditStage::add_row() {
    remember();
    // Every cell starts unset, i.e. every column would take its default.
    m_new.push_back({std::vector<std::optional<StagedValue>>(m_target.columns.size())});
    return m_new.size() - 1;
}

std::size_t EditStage::duplicate_row(Row const& row) {
    remember();
    NewRow copy{std::vector<std::optional<StagedValue>>(m_target.columns.size())};
    for (std::size_t i = 0; i < copy.cells.size() && i < row.size(); ++i) {
        // NULL is copied as an explicit NULL; a value without editable text stays unset and takes
        // the default.
        if (std::holds_alternative<CellNull>(row[i]))
            copy.cells[i] = StagedValue{};
        else if (auto text = editable_text(row[i]))
            copy.cells[i] = StagedValue{std::move(*text)};
    }
    m_new.push_back(std::move(copy));
    return m_new.size() - 1;
}

bool EditStage::set_deleted(std::vector<Cell> const& key, bool deleted) {
    StagedRow* staged = find(key);
    // A row that is not staged counts as not deleted, so undeleting it changes nothing.
    if ((staged ? staged->deleted : false) == deleted)
        return false;
    remember();
    staged = find(key);
    if (staged == nullptr) {
        m_rows.push_back({key, {}, true});
        return true;
    }
    staged->deleted = deleted;
    // Cell edits survive a delete and undelete; a row with none left is removed.
    if (!deleted && staged->cells.empty())
        std::erase_if(m_rows, [&](StagedRow const& r) { return r.key == key; });
    return true;
}

bool EditStage::revert_cell(std::vector<Cell> const& key, std::size_t column) {
    StagedRow const* staged = row(key);
    if (staged == nullptr || !staged->cells.contains(column))
        return false;
    remember();
    StagedRow* s = find(key);
    s->cells.erase(column);
    if (s->cells.empty() && !s->deleted)
        std::erase_if(m_rows, [&](StagedRow const& r) { return r.key == key; });
    return true;
}

bool EditStage::revert_row(std::vector<Cell> const& key) {
    if (row(key) == nullptr)
        return false;
    remember();
    std::erase_if(m_rows, [&](StagedRow const& r) { return r.key == key; });
    // Only revert_row clears the conflict mark, and only for its own key.
    if (m_conflict && m_conflict->key == key)
        m_conflict.reset();
    return true;
}

bool EditStage::remove_new_row(std::size_t new_row) {
    if (new_row >= m_new.size())
        return false;
    remember();
    m_new.erase(m_new.begin() + static_cast<std::ptrdiff_t>(new_row));
    return true;
}

bool EditStage::revert_all() {
    if (empty())
        return false;
    remember();
    m_rows.clear();
    m_new.clear();
    m_conflict.reset();
    return true;
}

bool EditStage::undo() {
    if (m_undo.empty())
        return false;
    // Bumps the version but does not push a snapshot, so undo is not itself undone.
    ++m_version;
    m_rows = std::move(m_undo.back().rows);
    m_new = std::move(m_undo.back().new_rows);
    m_undo.pop_back();
    return true;
}

} // namespace dbc
