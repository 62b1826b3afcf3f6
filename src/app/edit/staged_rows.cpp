/*
 * Builds the rows the Data grid shows by laying an EditStage over a loaded page, and reports each
 * shown cell's staged state. StagedRowsCache::get rebuilds only when the page generation, the
 * stage's version or its target changed; otherwise it returns the same stored StagedRows. A build
 * finds each loaded row's key with row_key, marks the row, writes its staged values over its
 * cells, and then appends the stage's new rows. cell_mark reads the keys of a built StagedRows, so
 * it needs the stage that build came from.
 */
#include "app/edit/staged_rows.hpp"

namespace dbc {

namespace {

// A staged NULL shows as a NULL cell. Any other value shows as its text, even in a number column.
Cell shown_value(StagedValue const& value) {
    if (!value)
        return CellNull{};
    return *value;
}

} // namespace

// For a new row, Default only where that column's slot holds nothing; columns past the row's
// stored cells give None. For a loaded row, Edited only if the stage holds that exact column, so
// the untouched cells of a deleted row read None.
CellMark StagedRows::cell_mark(std::size_t row, std::size_t column, EditStage const& stage) const {
    if (auto const added = new_row(row)) {
        auto const& cells = stage.new_rows().at(*added).cells;
        return column < cells.size() && !cells[column] ? CellMark::Default : CellMark::None;
    }
    // An empty key means the row had no usable key, so nothing staged can belong to it.
    if (row >= keys.size() || keys[row].empty())
        return CellMark::None;
    auto const* staged = stage.row(keys[row]);
    return staged && staged->cells.contains(column) ? CellMark::Edited : CellMark::None;
}

StagedRows const& StagedRowsCache::get(QueryResult const& loaded, std::vector<Cell> const& row_ids,
                                       EditStage const& stage, std::uint64_t generation) const {
    // m_generation starts empty, so the first call always builds. The target is compared as well
    // as the version.
    if (m_generation == generation && m_version == stage.version() && m_target == stage.target())
        return m_rows;
    m_generation = generation;
    m_version = stage.version();
    m_target = stage.target();
    // Lets the grid drop text measurements taken for an earlier build.
    ++m_builds;
    StagedRows& out = m_rows;
    out.rows = loaded;
    out.loaded = loaded.rows.size();
    out.marks.assign(out.loaded, RowMark::None);
    out.keys.assign(out.loaded, {});
    // Without a key, every loaded row keeps None and an empty key, but new rows are still appended
    // below.
    bool const editable = !stage.target().key.empty();
    // The page on screen is small: its rows are taken out, staged values written over them,
    // and stored again.
    std::vector<Row> shown = loaded.rows.to_vector();
    // row_ids may be shorter than the page; rows past its end get no rowid.
    for (std::size_t i = 0; editable && i < out.loaded; ++i) {
        std::optional<Cell> rowid;
        if (i < row_ids.size())
            rowid = row_ids[i];
        auto key = row_key(stage.target(), loaded.rows[i], rowid);
        if (!key)
            continue;
        out.keys[i] = std::move(*key);
        // A conflict mark is set first and stays: the check below sets Edited or Deleted only
        // while the mark is still None. A deleted row reads Deleted even if it also has edited
        // cells.
        if (auto const& conflict = stage.conflict(); conflict && conflict->key == out.keys[i])
            out.marks[i] = RowMark::Conflict;
        auto const* staged = stage.row(out.keys[i]);
        if (!staged)
            continue;
        if (out.marks[i] == RowMark::None)
            out.marks[i] = staged->deleted ? RowMark::Deleted : RowMark::Edited;
        // Staged columns beyond the row's width are skipped.
        for (auto const& [column, cell] : staged->cells)
            if (column < shown[i].size())
                shown[i][column] = shown_value(cell.value);
    }
    for (auto const& added : stage.new_rows()) {
        Row row;
        for (auto const& cell : added.cells)
            row.push_back(cell ? shown_value(*cell) : Cell{std::string(k_default_marker)});
        // Pads a short new row with DEFAULT and cuts a long one to the page's column count.
        row.resize(out.rows.columns.size(), Cell{std::string(k_default_marker)});
        shown.push_back(std::move(row));
        out.marks.push_back(RowMark::New);
        out.keys.emplace_back();
    }
    out.rows.rows = ResultRows(shown);
    return out;
}

} // namespace dbc
