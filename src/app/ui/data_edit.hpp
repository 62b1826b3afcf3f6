#pragma once

// Editing the Data tab's rows in the grid: the cell editor drawn over the current cell, the
// commands that stage changes (edit, set NULL, insert, duplicate, delete, revert, undo, apply),
// their keys, the marks drawn over staged rows and cells, and what the accessibility tree says
// of them. The stage itself is DataView::stage (app/edit). UI thread only.

#include "app/resources.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widgets/text_input.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {
class DbClientApp;
struct DbSession;
} // namespace dbc

namespace dbc::view {

inline constexpr std::string_view k_cell_editor_id = "db.data.cell-editor";

enum class DataEditCommand : std::uint8_t {
    EditCell,
    SetNull,
    InsertRow,
    DuplicateRow,
    DeleteRows,
    RevertCell,
    RevertRow,
    RevertAll,
    Undo,
    Apply,
};

inline constexpr DataEditCommand k_data_edit_commands[] = {
    DataEditCommand::EditCell,     DataEditCommand::SetNull,    DataEditCommand::InsertRow,
    DataEditCommand::DuplicateRow, DataEditCommand::DeleteRows, DataEditCommand::RevertCell,
    DataEditCommand::RevertRow,    DataEditCommand::RevertAll,  DataEditCommand::Undo,
    DataEditCommand::Apply,
};

// "Edit cell", "Set NULL", "Insert row", … as menus and the palette name them.
std::string_view data_edit_label(DataEditCommand command);
// "edit_cell", "set_null", …: the command's name in the palette's actions.
std::string_view data_edit_verb(DataEditCommand command);
std::optional<DataEditCommand> data_edit_command(std::string_view verb);
// The grid's key for the command ("Ctrl+Delete").
std::string_view data_edit_keys(DataEditCommand command);

// Why the command does not apply now (not an editable Data tab, no current row, nothing
// staged); nothing when it does.
std::optional<std::string> data_edit_unavailable(DbClientApp const& app, DataEditCommand command);
// Every command with its keys and whether it applies, while the Data tab shows a relation's
// rows; empty otherwise.
// The stage is made ready for the shown relation first (ensure_data_stage).
std::vector<DataEditOffer> data_edit_offers(DbClientApp& app);

// The text field over the cell being edited.
class CellEditor {
public:
    CellEditor();

    bool is_open() const { return m_row.has_value(); }
    std::optional<std::size_t> row() const { return m_row; }
    std::size_t column() const { return m_column; }
    // Rebuilds of the shown rows the grid's measured texts belong to.
    std::uint64_t drawn_builds = 0;

    ui::TextInput input;

    void open(std::size_t row, std::size_t column, std::string text);
    void close();
    // The text the edit started from: committing it unchanged stages nothing.
    std::string const& initial() const { return m_initial; }

private:
    std::optional<std::size_t> m_row;
    std::size_t m_column = 0;
    std::string m_initial;
};

// "   ·   read-only: view", "   ·   3 changes", or nothing, after the strip's text.
std::string data_edit_strip_suffix(DbSession const& session);

// Why a value the grid holds only in part is not edited: it would be written back cut.
inline constexpr char const* k_cut_not_editable =
    "This value is cut for display: the grid holds only its beginning, so it is not edited here "
    "(it would be written back cut).";
inline constexpr char const* k_binary_not_editable =
    "The grid holds only this binary value's size, so it is not edited here.";

// The text an edit of a shown cell (row: stored index) starts from: its staged value, else the
// value read (JSON as the server sent it); or why it cannot be edited.
std::expected<std::string, std::string> cell_edit_text(DbClientApp const& app, std::size_t row,
                                                       std::size_t column);
// Stages `text` for the cell as an edit in place would.
std::expected<void, std::string> stage_cell_text(DbClientApp& app, std::size_t row,
                                                 std::size_t column, std::string text);

// Runs a command on the current cell or the selected rows; the error is the user's text.
std::expected<void, std::string> run_data_edit(DbClientApp& app, DataEditCommand command);

// The cell editor's keys, text and presses while it is open; the editing keys of the focused
// Data grid (F2, Enter, Control+Delete, Delete, Insert, Control+D, Control+Z, Alt+Backspace
// reverts the cell, Control+R the row, Control+Shift+R everything), a double click on one of
// its cells, and Control+S on the Data tab. True when taken.
bool handle_data_edit_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx);

// The marks over staged rows and cells, then the open editor; after the grid is drawn.
void draw_data_edits(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                     ui::Theme const& theme);

// The grid's measured texts and order follow the shown rows after the stage changed.
void sync_data_grid(DbClientApp& app);

// What the stage holds for a shown row ("edited", "new row", "to be deleted", "changed by
// someone else") and for a cell ("edited", "default"); empty for nothing.
std::string data_row_state(DbClientApp const& app, std::size_t row);
std::string data_cell_state(DbClientApp const& app, std::size_t row, std::size_t column);

// The editor's node while it is open (focused, "Edit {column}", its text).
std::optional<ui::a11y::AccessNode> cell_editor_access_node(DbClientApp const& app);

} // namespace dbc::view
