/*
 * Stages cell edits and inserted, duplicated and deleted rows for the Data tab's table, and draws
 * their marks over the grid. handle_data_edit_event turns key presses and double clicks into a
 * DataEditCommand. run_data_edit carries the command out on the session's EditStage, and
 * sync_data_grid then refreshes the grid's display order from the shown rows. Rows are named two
 * ways: display indexes in the grid (the current cell and the selection) and stored indexes in the
 * shown rows, mapped through grid.order. Loaded rows are found in the stage by their key cells. A
 * CellEditor holds at most one in-place edit, which is committed before any command runs and
 * whenever a press lands outside it.
 */
#include "app/ui/data_edit.hpp"

#include "app/db_client_app.hpp"
#include "app/display_name.hpp"
#include "app/edit/data_edits.hpp"
#include "app/ui/focus_order.hpp"
#include "app/ui/grid_input.hpp"
#include "app/ui/grid_selection.hpp"
#include "app/ui/results_grid.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace dbc::view {

namespace {

using ui::NamedKey;

constexpr float k_editor_points = 12.5f;

// Editing needs a profile, the Data tab, a selected table and its loaded rows. The entry points
// below check this first.
bool on_data_tab(DbClientApp const& app) {
    return !app.session.profiles.empty() && app.session.result_tab == ResultTab::Data &&
           app.session.selected_table && app.session.table_rows;
}

// The shown rows. Their first `loaded` entries were read from the table, and marks, keys and cell
// marks all use the same stored index.
StagedRows const& shown(DbClientApp const& app) {
    return data_rows_shown(app.session);
}

// The stored index of the current row; none on the header or past the rows.
std::optional<std::size_t> current_row(DbClientApp const& app) {
    auto const& grid = app.data_grid;
    if (!grid.current.row)
        return std::nullopt;
    // Display index d maps to a stored index through grid.order, or is used as it is when order is
    // too short. With order [2, 0, 1], display row 0 is stored row 2.
    std::size_t const d = *grid.current.row;
    std::size_t const row = d < grid.order.size() ? grid.order[d] : d;
    if (row >= shown(app).rows.rows.size())
        return std::nullopt;
    return row;
}

// x adds the widths of the columns before `column` to the scrolled left edge, and an unknown width
// counts as 120. Example: widths [100, 80, 60], rect.x0 10, scroll_x 30, column 2 gives x = 160
// and w = 60. With header 28, row height 24, first_row 10 and display row 12, y = rect.y0 + 76.
ui::Rect cell_rect(GridState const& grid, std::size_t display_row, std::size_t column) {
    double x = grid.rect.x0 - grid.scroll_x;
    for (std::size_t i = 0; i < column && i < grid.widths.size(); ++i)
        x += grid.widths[i];
    double const w = column < grid.widths.size() ? grid.widths[column] : 120.0;
    double const y =
        grid.rect.y0 + grid.header_height +
        (static_cast<double>(display_row) - static_cast<double>(grid.first_row)) * grid.row_height;
    return ui::Rect{x, y, x + w, y + grid.row_height};
}

// Inverse of grid.order, found by linear search. Gives nullopt when the stored row is not in the
// order yet.
std::optional<std::size_t> display_of(GridState const& grid, std::size_t row) {
    for (std::size_t d = 0; d < grid.order.size(); ++d)
        if (grid.order[d] == row)
            return d;
    return std::nullopt;
}

// Checked before any change. ensure_data_stage readies the stage for this table and returns the
// edit target, or the read-only reason, which is shown as "These rows are ...".
std::expected<EditTarget, std::string> editable(DbClientApp& app) {
    if (!on_data_tab(app))
        return std::unexpected(std::string("Select a table on the Data tab to edit its rows."));
    auto target = ensure_data_stage(app.session);
    if (!target)
        return std::unexpected(fmt::format("These rows are {}.", target.error()));
    return target;
}

// The key of a loaded row, refused for rows without one and rows marked for deletion.
std::expected<std::vector<Cell>, std::string> loaded_key(DbClientApp const& app, std::size_t row) {
    StagedRows const& rows = shown(app);
    // Rows at or past `loaded` have no key, and neither do loaded rows whose key is empty; both
    // are refused.
    if (row >= rows.loaded || rows.keys[row].empty())
        return std::unexpected(
            std::string("This row's key is a binary or cut value: it cannot be found again."));
    return rows.keys[row];
}

// Opens the editor on the current column, starting from cell_edit_text. Any refusal there, such as
// a binary or cut value, a deleted row or a missing key, keeps the editor shut.
std::expected<void, std::string> open_editor(DbClientApp& app, std::size_t row) {
    std::size_t const column = app.data_grid.current.column;
    auto text = cell_edit_text(app, row, column);
    if (!text)
        return std::unexpected(text.error());
    app.cell_editor.open(row, column, std::move(*text));
    // Scrolls the current cell into view only when the row has a display position.
    if (auto d = display_of(app.data_grid, row))
        reveal_current_cell(app.data_grid, shown(app).rows.rows.size());
    return {};
}

// Stages `value` for a cell of a shown row.
bool stage_value(DbClientApp& app, std::size_t row, std::size_t column,
                 std::optional<StagedValue> value) {
    // For a new row, the value, even nullopt, goes to its new cell. A loaded row needs both a key
    // and a value, and the cell as loaded is passed with it. The stage's answer is returned, and
    // callers resync the grid only on true.
    EditStage& stage = app.session.data_view.stage;
    StagedRows const& rows = shown(app);
    if (auto const added = rows.new_row(row))
        return stage.set_new_cell(*added, column, std::move(value));
    auto key = loaded_key(app, row);
    if (!key || !value)
        return false;
    // table_rows holds the loaded rows at the same stored index. Only rows below `loaded` with a
    // key reach this line.
    Cell const seen = app.session.table_rows->rows[row][column];
    return stage.set_cell(*key, column, seen, std::move(*value));
}

void commit_editor(DbClientApp& app) {
    auto& editor = app.cell_editor;
    if (!editor.is_open())
        return;
    // Row and column are read before close(), which resets the row.
    std::string const text = editor.input.text();
    std::size_t const row = *editor.row();
    std::size_t const column = editor.column();
    // Only text that differs from what the editor opened with is staged, so opening and leaving a
    // cell stages nothing.
    bool const changed = text != editor.initial();
    editor.close();
    if (changed && stage_value(app, row, column, StagedValue{text}))
        sync_data_grid(app);
}

void move_current_to(DbClientApp& app, std::size_t row, std::size_t column) {
    auto& grid = app.data_grid;
    // Points the current cell at the stored row's display position, or at the stored index itself
    // when the row is not in the order yet, then scrolls it into view.
    grid.current = CurrentCell{display_of(grid, row).value_or(row), column};
    reveal_current_cell(grid, shown(app).rows.rows.size());
}

// The stored rows of the selection, or the current row.
std::vector<std::size_t> chosen_rows(DbClientApp const& app) {
    auto const& grid = app.data_grid;
    StagedRows const& rows = shown(app);
    GridExtent const extent{rows.rows.rows.size(), rows.rows.columns.size(), 1};
    std::vector<std::size_t> out;
    // A selection covering two or more display rows yields each of them, mapped to stored rows. A
    // one-row or missing selection falls back to the current row, and no current row gives an
    // empty list.
    if (auto range = selected_range(grid.selection, extent);
        range && range->last_row > range->first_row) {
        for (std::size_t d = range->first_row; d <= range->last_row; ++d)
            out.push_back(d < grid.order.size() ? grid.order[d] : d);
    } else if (auto row = current_row(app)) {
        out.push_back(*row);
    }
    return out;
}

bool editor_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    auto& editor = app.cell_editor;
    if (auto const* key = std::get_if<ui::KeyEvent>(&event)) {
        // While editing, key releases are swallowed so they do not reach the grid.
        if (!key->pressed)
            return true;
        bool const plain = !key->modifiers.shortcut() && !key->modifiers.alt;
        // Escape closes the editor without staging, and the typed text is dropped.
        if (key->is(NamedKey::Escape)) {
            editor.close();
            return true;
        }
        if (plain && key->is(NamedKey::Enter)) {
            commit_editor(app);
            return true;
        }
        if (plain && key->is(NamedKey::Tab)) {
            commit_editor(app);
            // Then the grid's own Tab: the next cell.
            return false;
        }
        // F6 and Ctrl+Tab commit the edit first; the key then still passes through the code below.
        if (key->is(NamedKey::F6) || (key->modifiers.shortcut() && key->is(NamedKey::Tab)))
            commit_editor(app);
    } else if (auto const* button = std::get_if<ui::ButtonEvent>(&event)) {
        // The hit area is the input grown by 8 px sideways and 4 px up and down, so a press on the
        // cell's padding stays in the editor.
        if (!editor.input.rect().inflate(8.0, 4.0).contains(button->logical())) {
            // A press elsewhere ends the edit, keeping it; the press then does its own work.
            commit_editor(app);
            return false;
        }
    } else if (!std::holds_alternative<ui::TextInputEvent>(event) &&
               !std::holds_alternative<ui::PointerMoved>(event)) {
        // Events of other kinds are left to the rest of the window.
        return false;
    }
    ui::EventContext inner{ctx.now, ctx.scale, false};
    editor.input.handle_event(event, inner);
    // Pointer moves are forwarded but not claimed, so hover elsewhere still updates.
    return !std::holds_alternative<ui::PointerMoved>(event);
}

// Maps a pressed key to a command. Ctrl+S applies from anywhere on the Data tab. Every other
// command needs the table rows focus stop, so keys typed into other fields are not taken.
std::optional<DataEditCommand> grid_command(DbClientApp const& app, ui::KeyEvent const& key) {
    auto const& m = key.modifiers;
    bool const bare = !m.shortcut() && !m.alt && !m.shift;
    if (m.shortcut() && !m.alt && !m.shift && (key.is_char("s") || key.is_char("S")))
        return DataEditCommand::Apply;
    if (!stop_focused(app, k_table_rows_stop))
        return std::nullopt;
    if (bare && key.is(NamedKey::F2))
        return DataEditCommand::EditCell;
    // Enter edits only when there is a current data row; on the header it is left to the grid.
    if (bare && key.is(NamedKey::Enter) && app.data_grid.current.row)
        return DataEditCommand::EditCell;
    // Ctrl+Delete is tested before bare Delete. The shift and alt checks keep each one from firing
    // on other chords.
    if (m.shortcut() && !m.alt && !m.shift && key.is(NamedKey::Delete))
        return DataEditCommand::SetNull;
    if (bare && key.is(NamedKey::Delete))
        return DataEditCommand::DeleteRows;
    if (bare && key.is(NamedKey::Insert))
        return DataEditCommand::InsertRow;
    if (m.shortcut() && !m.alt && !m.shift && (key.is_char("d") || key.is_char("D")))
        return DataEditCommand::DuplicateRow;
    if (m.shortcut() && !m.alt && !m.shift && (key.is_char("z") || key.is_char("Z")))
        return DataEditCommand::Undo;
    if (m.alt && !m.shortcut() && !m.shift && key.is(NamedKey::Backspace))
        return DataEditCommand::RevertCell;
    // Ctrl+R allows Shift, which picks revert all; without Shift, only the current row is
    // reverted.
    if (m.shortcut() && !m.alt && (key.is_char("r") || key.is_char("R")))
        return m.shift ? DataEditCommand::RevertAll : DataEditCommand::RevertRow;
    return std::nullopt;
}

} // namespace

CellEditor::CellEditor()
    : input(ui::TextInput::local()
                .with_id(std::string(k_cell_editor_id))
                .with_label("Edit cell")
                .with_font_size(k_editor_points)) {}

// Selects all of the starting text, counted in UTF-8 characters, so typing replaces it. The text
// is also kept as the initial value that commit_editor compares against.
void CellEditor::open(std::size_t row, std::size_t column, std::string text) {
    m_row = row;
    m_column = column;
    input.set_text(text);
    input.set_focused(true);
    input.set_selection(0, ui::utf8_length(text));
    m_initial = std::move(text);
}

// Only the row and the focus are reset; the input's text stays until the next open.
void CellEditor::close() {
    m_row.reset();
    input.set_focused(false);
}

std::string_view data_edit_label(DataEditCommand command) {
    switch (command) {
    case DataEditCommand::EditCell:
        return "Edit cell";
    case DataEditCommand::SetNull:
        return "Set NULL";
    case DataEditCommand::InsertRow:
        return "Insert row";
    case DataEditCommand::DuplicateRow:
        return "Duplicate row";
    case DataEditCommand::DeleteRows:
        return "Delete selected rows";
    case DataEditCommand::RevertCell:
        return "Revert cell";
    case DataEditCommand::RevertRow:
        return "Revert row";
    case DataEditCommand::RevertAll:
        return "Revert all changes";
    case DataEditCommand::Undo:
        return "Undo last change";
    case DataEditCommand::Apply:
        return "Apply changes";
    }
    return "";
}

// Verb for each command. data_edit_command turns a verb back into a command by scanning
// k_data_edit_commands, so each verb must be unique for the round trip.
std::string_view data_edit_verb(DataEditCommand command) {
    switch (command) {
    case DataEditCommand::EditCell:
        return "edit_cell";
    case DataEditCommand::SetNull:
        return "set_null";
    case DataEditCommand::InsertRow:
        return "insert_row";
    case DataEditCommand::DuplicateRow:
        return "duplicate_row";
    case DataEditCommand::DeleteRows:
        return "delete_rows";
    case DataEditCommand::RevertCell:
        return "revert_cell";
    case DataEditCommand::RevertRow:
        return "revert_row";
    case DataEditCommand::RevertAll:
        return "revert_all";
    case DataEditCommand::Undo:
        return "undo";
    case DataEditCommand::Apply:
        return "apply";
    }
    return "";
}

// An unknown verb gives nullopt.
std::optional<DataEditCommand> data_edit_command(std::string_view verb) {
    for (DataEditCommand command : k_data_edit_commands)
        if (data_edit_verb(command) == verb)
            return command;
    return std::nullopt;
}

// Key names shown beside each command; they name the chords grid_command recognises.
std::string_view data_edit_keys(DataEditCommand command) {
    switch (command) {
    case DataEditCommand::EditCell:
        return "F2";
    case DataEditCommand::SetNull:
        return "Ctrl+Delete";
    case DataEditCommand::InsertRow:
        return "Insert";
    case DataEditCommand::DuplicateRow:
        return "Ctrl+D";
    case DataEditCommand::DeleteRows:
        return "Delete";
    case DataEditCommand::RevertCell:
        return "Alt+Backspace";
    case DataEditCommand::RevertRow:
        return "Ctrl+R";
    case DataEditCommand::RevertAll:
        return "Ctrl+Shift+R";
    case DataEditCommand::Undo:
        return "Ctrl+Z";
    case DataEditCommand::Apply:
        return "Ctrl+S";
    }
    return "";
}

// Returns why a command cannot run now, or nullopt when it can. The general checks come first, in
// order: the tab, a writable target, and no apply in progress.
std::optional<std::string> data_edit_unavailable(DbClientApp const& app, DataEditCommand command) {
    if (!on_data_tab(app))
        return std::string("Select a table on the Data tab to edit its rows.");
    auto target = data_edit_target(app.session);
    if (!target)
        return fmt::format("These rows are {}.", target.error());
    if (app.session.data_view.applying)
        return std::string("The changes are being applied.");
    EditStage const& stage = app.session.data_view.stage;
    // A stage of another relation is dropped by the first change; it holds nothing of these.
    bool const staged = !stage.empty() && stage.target().schema == target->schema &&
                        stage.target().table == target->table;
    StagedRows const& rows = shown(app);
    auto const row = current_row(app);
    std::optional<std::vector<Cell>> key;
    // The key is taken only for a loaded row that has one, matching loaded_key.
    if (row && *row < rows.loaded && !rows.keys[*row].empty())
        key = rows.keys[*row];
    std::size_t const column = app.data_grid.current.column;
    switch (command) {
    case DataEditCommand::InsertRow:
        // Inserting needs no current row.
        return std::nullopt;
    case DataEditCommand::EditCell:
    case DataEditCommand::SetNull:
        if (!row)
            return std::string("Choose a cell first.");
        // A loaded row without a key cannot be edited. New rows are past `loaded` and skip this
        // check.
        if (row && *row < rows.loaded && !key)
            return std::string(
                "This row's key is a binary or cut value: it cannot be found again.");
        if (row && *row < rows.marks.size() && rows.marks[*row] == RowMark::Deleted)
            return std::string("This row is marked for deletion.");
        return std::nullopt;
    case DataEditCommand::DuplicateRow:
        // Only loaded rows can be duplicated; new rows are refused.
        if (!row || rows.new_row(*row))
            return std::string("Choose a row loaded from the table first.");
        return std::nullopt;
    case DataEditCommand::DeleteRows:
        if (chosen_rows(app).empty())
            return std::string("Choose the rows to delete first.");
        return std::nullopt;
    case DataEditCommand::RevertCell:
        // Reverting a cell needs a cell marked Edited and a stage for this same table.
        if (!row || rows.cell_mark(*row, column, stage) != CellMark::Edited || !staged)
            return std::string("This cell has no change.");
        return std::nullopt;
    case DataEditCommand::RevertRow:
        // A staged new row always counts as a change to revert. A loaded row needs a mark other
        // than None.
        if (!row || !staged ||
            (!rows.new_row(*row) &&
             (*row >= rows.marks.size() || rows.marks[*row] == RowMark::None)))
            return std::string("This row has no change.");
        return std::nullopt;
    case DataEditCommand::RevertAll:
    case DataEditCommand::Apply:
        if (!staged)
            return std::string("There are no changes.");
        return std::nullopt;
    case DataEditCommand::Undo:
        if (!staged || !stage.can_undo())
            return std::string("There is no change to undo.");
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<DataEditOffer> data_edit_offers(DbClientApp& app) {
    std::vector<DataEditOffer> out;
    if (!on_data_tab(app))
        return out;
    // The stage names the shown rows by their keys only once it is for this relation; read-only
    // rows are what data_edit_unavailable then reports.
    [[maybe_unused]] auto const target = ensure_data_stage(app.session);
    // One offer per command, in k_data_edit_commands order, each carrying its verb, label, keys
    // and the refusal reason or none.
    for (DataEditCommand command : k_data_edit_commands)
        out.push_back({std::string(data_edit_verb(command)), std::string(data_edit_label(command)),
                       std::string(data_edit_keys(command)), data_edit_unavailable(app, command)});
    return out;
}

// Text appended after a strip: the read-only reason, or the staged change count. Both start with
// the same spaced middle-dot separator. It is empty when nothing is staged or no table rows are
// loaded.
std::string data_edit_strip_suffix(DbSession const& session) {
    if (!session.selected_table || !session.table_rows)
        return {};
    auto target = data_edit_target(session);
    if (!target)
        return fmt::format("   ·   {}", target.error());
    std::string const count = change_count_text(session.data_view.stage.change_count());
    if (count.empty())
        return {};
    return fmt::format("   ·   {}", count);
}

std::expected<std::string, std::string> cell_edit_text(DbClientApp const& app, std::size_t row,
                                                       std::size_t column) {
    StagedRows const& rows = shown(app);
    EditStage const& stage = app.session.data_view.stage;
    // A row or column out of range is refused first.
    if (column >= rows.rows.columns.size() || row >= rows.rows.rows.size())
        return std::unexpected(std::string("Choose a cell to edit."));
    // A new row's cell starts from its staged value. An untouched cell and a staged NULL both give
    // empty text.
    if (auto const added = rows.new_row(row)) {
        auto const& cell = stage.new_rows()[*added].cells[column];
        return cell && *cell ? **cell : std::string();
    }
    auto key = loaded_key(app, row);
    if (!key)
        return std::unexpected(key.error());
    if (rows.marks[row] == RowMark::Deleted)
        return std::unexpected(std::string("This row is marked for deletion."));
    // A staged change for this loaded row wins over the loaded value, and a staged NULL opens as
    // empty text.
    auto const* staged = stage.row(*key);
    if (staged && staged->cells.contains(column))
        return staged->cells.at(column).value.value_or(std::string());
    Cell const& cell = app.session.table_rows->rows[row][column];
    // Otherwise the loaded cell's text is used when editable_text gives one. Bytes and any other
    // cell without editable text are refused, each with its own message.
    if (auto text = editable_text(cell))
        return std::move(*text);
    if (std::holds_alternative<CellBytes>(cell))
        return std::unexpected(std::string(k_binary_not_editable));
    return std::unexpected(std::string(k_cut_not_editable));
}

std::expected<void, std::string> stage_cell_text(DbClientApp& app, std::size_t row,
                                                 std::size_t column, std::string text) {
    // Runs the same checks as an interactive edit: a writable target, then cell_edit_text's
    // refusals, before the text is staged.
    if (auto target = editable(app); !target)
        return std::unexpected(target.error());
    if (auto start = cell_edit_text(app, row, column); !start)
        return std::unexpected(start.error());
    // Success is returned even when the stage reports no change; the grid is resynced only when it
    // does.
    if (stage_value(app, row, column, StagedValue{std::move(text)}))
        sync_data_grid(app);
    return {};
}

// Runs one command on the stage and then brings the grid back in line. editable() comes first, so
// the stage belongs to this table before anything is written.
std::expected<void, std::string> run_data_edit(DbClientApp& app, DataEditCommand command) {
    auto target = editable(app);
    if (!target)
        return std::unexpected(target.error());
    EditStage& stage = app.session.data_view.stage;
    // An open edit is staged before the command, so Apply, Undo and the reverts see it. The
    // current row is read after that.
    commit_editor(app);
    std::size_t const column = app.data_grid.current.column;
    auto const row = current_row(app);
    auto need_row = [&]() -> std::expected<std::size_t, std::string> {
        if (!row)
            return std::unexpected(std::string("Choose a row first."));
        return *row;
    };
    switch (command) {
    case DataEditCommand::EditCell: {
        auto r = need_row();
        if (!r)
            return std::unexpected(r.error());
        return open_editor(app, *r);
    }
    case DataEditCommand::SetNull: {
        auto r = need_row();
        if (!r)
            return std::unexpected(r.error());
        // For a new row, SetNull passes StagedValue{}, while RevertCell below passes std::nullopt
        // to the same set_new_cell. For a loaded row, the key is needed, and set_cell gets the
        // cell as loaded plus std::nullopt.
        if (auto const added = shown(app).new_row(*r))
            stage.set_new_cell(*added, column, StagedValue{});
        else if (auto key = loaded_key(app, *r); !key)
            return std::unexpected(key.error());
        else
            stage.set_cell(*key, column, app.session.table_rows->rows[*r][column], std::nullopt);
        break;
    }
    case DataEditCommand::InsertRow: {
        // The grid is synced before the current cell moves, so the new last row has a display
        // position; column 0 is chosen.
        stage.add_row();
        sync_data_grid(app);
        move_current_to(app, shown(app).rows.rows.size() - 1, 0);
        break;
    }
    case DataEditCommand::DuplicateRow: {
        auto r = need_row();
        if (!r)
            return std::unexpected(r.error());
        if (shown(app).new_row(*r))
            return std::unexpected(std::string("Duplicate a row loaded from the table."));
        // The copy is made from the shown row's cells, and the current cell then goes to the last
        // row in the same column.
        stage.duplicate_row(shown(app).rows.rows[*r]);
        sync_data_grid(app);
        move_current_to(app, shown(app).rows.rows.size() - 1, column);
        break;
    }
    case DataEditCommand::DeleteRows: {
        std::vector<std::size_t> rows = chosen_rows(app);
        if (rows.empty())
            return std::unexpected(std::string("Choose the rows to delete first."));
        std::vector<std::vector<Cell>> keys;
        std::vector<std::size_t> added;
        // Rows are split into new rows, by new-row index, and loaded rows, by key. Loaded rows
        // without a key are skipped without a message.
        for (std::size_t r : rows) {
            if (auto const a = shown(app).new_row(r))
                added.push_back(*a);
            else if (auto key = loaded_key(app, r))
                keys.push_back(std::move(*key));
        }
        // Marked again, the rows are kept: Delete toggles.
        bool const all_marked = !keys.empty() && std::ranges::all_of(keys, [&](auto const& k) {
            auto const* staged = stage.row(k);
            return staged && staged->deleted;
        });
        for (auto const& key : keys)
            stage.set_deleted(key, !all_marked);
        // New rows are removed from the highest index down, so each removal leaves the lower
        // indexes valid: [1, 3] removes 3 and then 1.
        std::ranges::sort(added, std::greater<>());
        for (std::size_t a : added)
            stage.remove_new_row(a);
        break;
    }
    case DataEditCommand::RevertCell: {
        auto r = need_row();
        if (!r)
            return std::unexpected(r.error());
        if (auto const added = shown(app).new_row(*r))
            stage.set_new_cell(*added, column, std::nullopt);
        else if (auto key = loaded_key(app, *r))
            stage.revert_cell(*key, column);
        break;
    }
    case DataEditCommand::RevertRow: {
        auto r = need_row();
        if (!r)
            return std::unexpected(r.error());
        if (auto const added = shown(app).new_row(*r))
            stage.remove_new_row(*added);
        else if (auto key = loaded_key(app, *r))
            stage.revert_row(*key);
        break;
    }
    case DataEditCommand::RevertAll:
        stage.revert_all();
        break;
    case DataEditCommand::Undo:
        if (!stage.undo())
            return std::unexpected(std::string("There is no change to undo."));
        break;
    case DataEditCommand::Apply:
        // Apply returns review_staged_edits' result directly and skips the resync below.
        return review_staged_edits(app.session);
    }
    // After every other command, the grid is resynced and the current row clamped. Example: with 5
    // shown rows and current row 4, removing a new row leaves 4 rows and current row 3. With no
    // rows left, there is no current row.
    sync_data_grid(app);
    if (auto const& current = app.data_grid.current; current.row) {
        std::size_t const count = shown(app).rows.rows.size();
        if (count == 0)
            app.data_grid.current.row.reset();
        else if (*current.row >= count)
            app.data_grid.current.row = count - 1;
    }
    return {};
}

// An open editor sees events first. If the tab changed or focus left the rows, the editor is
// closed without staging and the event goes on; otherwise editor_event decides.
bool handle_data_edit_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    if (app.cell_editor.is_open()) {
        if (!on_data_tab(app) || !stop_focused(app, k_table_rows_stop)) {
            app.cell_editor.close();
        } else {
            return editor_event(app, event, ctx);
        }
    }
    // A pending confirmation holds off all edit commands.
    if (!on_data_tab(app) || app.session.pending_confirmation)
        return false;
    std::optional<DataEditCommand> command;
    if (auto const* key = std::get_if<ui::KeyEvent>(&event); key && key->pressed)
        command = grid_command(app, *key);
    // A primary double click inside the grid on writable rows first moves the current cell through
    // grid_focus_click and then edits it. If that click is refused or leaves no current data row,
    // the event is not taken.
    if (auto const* button = std::get_if<ui::ButtonEvent>(&event);
        button && button->pressed && button->button == ui::PointerButton::Primary &&
        button->click_count >= 2 && app.data_grid.rect.contains(button->logical()) &&
        data_edit_target(app.session)) {
        if (!grid_focus_click(app, button->logical()) || !app.data_grid.current.row)
            return false;
        command = DataEditCommand::EditCell;
    }
    if (!command)
        return false;
    // Enter and a double click on read-only rows still open the cell viewer; F2 says why the
    // rows cannot be edited.
    auto const* key = std::get_if<ui::KeyEvent>(&event);
    bool const f2 = key && key->is(NamedKey::F2);
    if (*command == DataEditCommand::EditCell && !f2 && !data_edit_target(app.session))
        return false;
    // Once a command has run, the event counts as taken even if the command failed. The failure
    // becomes the session status.
    if (auto done = run_data_edit(app, *command); !done)
        app.session.status = AppStatus::failed(done.error());
    return true;
}

// Resyncs only when the shown rows changed, meaning their build counter differs from the recorded
// one or the order length no longer matches the row count. grid.shown is emptied on any change,
// but the order is rebuilt only when the length differs.
void sync_data_grid(DbClientApp& app) {
    if (!app.session.table_rows)
        return;
    StagedRows const& rows = shown(app);
    auto& grid = app.data_grid;
    std::uint64_t const builds = app.session.data_view.shown.builds();
    if (app.cell_editor.drawn_builds == builds && grid.order.size() == rows.rows.rows.size())
        return;
    app.cell_editor.drawn_builds = builds;
    grid.shown.clear();
    if (grid.order.size() != rows.rows.rows.size())
        rebuild_order(grid, rows.rows);
}

void draw_data_edits(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                     ui::Theme const& theme) {
    auto const& grid = app.data_grid;
    auto const& c = theme.colors;
    StagedRows const& rows = shown(app);
    EditStage const& stage = app.session.data_view.stage;
    // Nothing is drawn while the grid has no area.
    if (grid.rect.is_empty())
        return;
    ui::LayerGuard layer(scene, grid.rect);
    std::size_t const visible = visible_rows(grid);
    double const x0 = grid.rect.x0 - grid.scroll_x;
    // x1 stops the row tints at the last column when the columns are narrower than the grid.
    double const x1 = std::min(grid.rect.x1, x0 + total_width(grid));
    for (std::size_t d = grid.first_row; d < grid.first_row + visible && d < grid.order.size();
         ++d) {
        std::size_t const row = grid.order[d];
        // Rows past the marks array have no mark and are skipped.
        if (row >= rows.marks.size())
            continue;
        RowMark const mark = rows.marks[row];
        ui::Rect const line = cell_rect(grid, d, 0);
        ui::Rect const whole{grid.rect.x0, line.y0, x1, line.y1};
        switch (mark) {
        case RowMark::None:
            break;
        // New rows get a light success tint and a 3 px bar at the left, and deleted rows a danger
        // tint struck through the middle by a 1.5 px line. Conflict rows get a 2 px danger outline
        // inset by 1 px. Edited rows get no row tint; their cells carry the mark instead.
        case RowMark::New:
            scene.fill_rect(whole, c.success.with_alpha8(36));
            scene.fill_rect({grid.rect.x0, whole.y0, grid.rect.x0 + 3.0, whole.y1}, c.success);
            break;
        case RowMark::Deleted: {
            scene.fill_rect(whole, c.danger.with_alpha8(28));
            double const mid = (whole.y0 + whole.y1) * 0.5;
            scene.fill_rect({whole.x0, mid - 0.75, whole.x1, mid + 0.75}, c.danger);
            break;
        }
        case RowMark::Edited:
            break;
        case RowMark::Conflict:
            scene.stroke_rounded_rect(whole.inflate(-1.0, -1.0), 2.0, 2.0, c.danger);
            break;
        }
        // Cell marks are painted per cell, inset by 1 px: edited cells in a warning tint, Default
        // cells in a faint secondary tint.
        for (std::size_t column = 0; column < rows.rows.columns.size(); ++column) {
            CellMark const cell = rows.cell_mark(row, column, stage);
            if (cell == CellMark::Edited)
                scene.fill_rect(cell_rect(grid, d, column).inflate(-1.0, -1.0),
                                c.warning.with_alpha8(70));
            else if (cell == CellMark::Default)
                scene.fill_rect(cell_rect(grid, d, column).inflate(-1.0, -1.0),
                                c.text_secondary.with_alpha8(30));
        }
    }
    auto& editor = app.cell_editor;
    if (!editor.is_open())
        return;
    // The editor is drawn only while its row is within the visible rows. Its box is cut to the
    // grid so a partly scrolled cell does not spill over, and the input is laid out 6 px in from
    // each side.
    auto const d = display_of(grid, *editor.row());
    if (!d || *d < grid.first_row || *d >= grid.first_row + visible)
        return;
    ui::Rect const r = cell_rect(grid, *d, editor.column()).intersect(grid.rect);
    scene.fill_rect(r, c.input_ground);
    scene.stroke_rounded_rect(r, 3.0, 2.0, c.focus);
    editor.input.apply_layout_external({r.x0 + 6.0, r.y0, r.x1 - 6.0, r.y1});
    ui::LayerGuard inner(scene, r);
    editor.input.draw(scene, text, theme);
}

// Words for a stored row's mark. Empty for no mark, no loaded rows, or an index past the marks.
std::string data_row_state(DbClientApp const& app, std::size_t row) {
    if (!app.session.table_rows)
        return {};
    StagedRows const& rows = shown(app);
    if (row >= rows.marks.size())
        return {};
    switch (rows.marks[row]) {
    case RowMark::None:
        return {};
    case RowMark::Edited:
        return "edited";
    case RowMark::New:
        return "new row";
    case RowMark::Deleted:
        return "to be deleted";
    case RowMark::Conflict:
        return "changed by someone else";
    }
    return {};
}

// Words for a cell's mark. Empty for an unmarked cell or when no rows are loaded.
std::string data_cell_state(DbClientApp const& app, std::size_t row, std::size_t column) {
    if (!app.session.table_rows)
        return {};
    switch (shown(app).cell_mark(row, column, app.session.data_view.stage)) {
    case CellMark::None:
        return {};
    case CellMark::Edited:
        return "edited";
    case CellMark::Default:
        return "default";
    }
    return {};
}

// Node for the open editor, labelled with its column's visible name, which is empty when the
// column index is out of range. The node is always flagged focused.
std::optional<ui::a11y::AccessNode> cell_editor_access_node(DbClientApp const& app) {
    auto const& editor = app.cell_editor;
    if (!editor.is_open() || !app.session.table_rows)
        return std::nullopt;
    auto const& columns = app.session.table_rows->columns;
    std::string const column =
        editor.column() < columns.size() ? visible_name(columns[editor.column()]) : std::string();
    ui::a11y::Flags flags;
    flags.focused = true;
    return ui::a11y::AccessNode(ui::a11y::Role::TextInput, fmt::format("Edit {}", column))
        .with_id(std::string(k_cell_editor_id))
        .with_value(editor.input.text())
        .with_hint("Editing; Enter or Tab keeps the value, Escape cancels")
        .with_bounds(editor.input.rect())
        .with_flags(flags);
}

} // namespace dbc::view
