#pragma once

// Changes to a relation's rows, staged in the grid and applied together later: edited cells of
// loaded rows (found again by their key), rows to delete, and new rows. Rows are named by their
// key values, never by their place on a page, so the stage holds across pages and sorts. Every
// change can be reverted per cell, per row or all at once, and undo steps back through them.
// Plain data: no threads, no toolkit.

#include "app/edit/edit_target.hpp"
#include "engines/result.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dbc {

// Text the server converts by the column's type; nothing for NULL.
using StagedValue = std::optional<std::string>;

struct StagedCell {
    // The value the user saw when the change was made (compared again when applying).
    Cell seen;
    StagedValue value;

    friend bool operator==(StagedCell const&, StagedCell const&) = default;
};

struct StagedRow {
    std::vector<Cell> key;
    // By column index.
    std::map<std::size_t, StagedCell> cells;
    bool deleted = false;

    friend bool operator==(StagedRow const&, StagedRow const&) = default;
};

// One value per column; nothing means the column's DEFAULT.
struct NewRow {
    std::vector<std::optional<StagedValue>> cells;

    friend bool operator==(NewRow const&, NewRow const&) = default;
};

// A row the server no longer holds as the user saw it: what it holds now (nothing when the row
// is gone), as the last apply found it.
struct RowConflict {
    std::vector<Cell> key;
    std::optional<Row> current;
};

// The key of a loaded row: its key columns' values (or its rowid); nothing when a key value
// cannot be bound again (a binary value, a text cut for display) or is missing.
std::optional<std::vector<Cell>> row_key(EditTarget const& target, Row const& row,
                                         std::optional<Cell> const& rowid);

// The text an edit of `cell` starts from; nothing for values that cannot be edited as text
// here (binary values, texts cut for display).
std::optional<std::string> editable_text(Cell const& cell);

// Whether `value` is what `cell` already holds (an edit to it changes nothing).
bool same_value(Cell const& cell, StagedValue const& value);

class EditStage {
public:
    // Forgets every change; the stage is now for `target`.
    void reset(EditTarget target);
    EditTarget const& target() const { return m_target; }

    bool empty() const { return m_rows.empty() && m_new.empty(); }
    // Edited cells of rows that stay, rows to delete, and new rows.
    std::size_t change_count() const;

    // Stages `value` for the cell; a value equal to what was seen reverts the cell. False when
    // nothing changed.
    bool set_cell(std::vector<Cell> const& key, std::size_t column, Cell const& seen,
                  StagedValue value);
    bool set_new_cell(std::size_t new_row, std::size_t column, std::optional<StagedValue> value);
    // A new row of DEFAULTs at the end; its index among the new rows.
    std::size_t add_row();
    // A new row holding the values of `row` (DEFAULT where a value cannot be copied as text).
    std::size_t duplicate_row(Row const& row);
    bool set_deleted(std::vector<Cell> const& key, bool deleted);

    bool revert_cell(std::vector<Cell> const& key, std::size_t column);
    bool revert_row(std::vector<Cell> const& key);
    bool remove_new_row(std::size_t new_row);
    bool revert_all();
    // Back to the stage before the last change; false when there is none.
    bool undo();
    bool can_undo() const { return !m_undo.empty(); }

    StagedRow const* row(std::vector<Cell> const& key) const;
    std::vector<StagedRow> const& rows() const { return m_rows; }
    std::vector<NewRow> const& new_rows() const { return m_new; }

    std::optional<RowConflict> const& conflict() const { return m_conflict; }
    void set_conflict(std::optional<RowConflict> conflict) {
        m_conflict = std::move(conflict);
        ++m_version;
    }
    // Counts every change of what the stage holds, so a reader can cache what it derives.
    std::uint64_t version() const { return m_version; }

private:
    struct Snapshot {
        std::vector<StagedRow> rows;
        std::vector<NewRow> new_rows;
    };
    // Before each change; the oldest are dropped past this many.
    static constexpr std::size_t k_undo_depth = 500;
    void remember();
    StagedRow* find(std::vector<Cell> const& key);

    EditTarget m_target;
    std::vector<StagedRow> m_rows;
    std::vector<NewRow> m_new;
    std::vector<Snapshot> m_undo;
    std::optional<RowConflict> m_conflict;
    std::uint64_t m_version = 0;
};

} // namespace dbc
