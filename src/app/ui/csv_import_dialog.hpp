#pragma once

// The CSV import dialog: "Import CSV into table…" and "Create table from CSV" ask for a file
// through the portal's file chooser, then show this modal over the window: the file and its
// encoding, the delimiter, quote and header (each changed with Space or the arrow keys), a
// preview of the first records, and either the mapping of file columns onto the table's
// columns or the new table's name and column types. Tab and Shift+Tab move between the
// controls, Enter imports, Escape cancels; every control is in the accessibility tree with its
// name and value. UI thread only.

#include "app/import/csv_import_form.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/portal.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/semantic.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widgets/text_input.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

inline constexpr char const* k_import_pick_thread = "db-client-import-csv";

class CsvImportDialog {
public:
    CsvImportDialog();

    bool is_open() const { return m_form.has_value(); }
    bool is_picking() const { return m_pick.has_value(); }
    CsvImportForm const* form() const { return m_form ? &*m_form : nullptr; }
    CsvImportForm* form() { return m_form ? &*m_form : nullptr; }
    // The focused control, by its index in controls().
    std::size_t focus() const { return m_focus; }

    // The controls in focus order: "delimiter", "quote", "header", then "table" and "type.{i}"
    // (a new table) or "map.{i}" (one per table column), then "cancel" and "import".
    std::vector<std::string> controls() const;

    ui::TextInput& name_input() { return m_name; }
    ui::TextInput const& name_input() const { return m_name; }
    // What stopped the last Import, shown in the dialog.
    std::optional<std::string> const& error() const { return m_error; }

    // Recorded while drawing, by control.
    ui::Rect box;
    std::vector<std::pair<std::string, ui::Rect>> rects;
    ui::Point pointer;

private:
    friend std::expected<void, std::string> start_csv_import_pick(DbClientApp&, CsvImportMode,
                                                                  CsvImportTarget);
    friend void poll_csv_import_pick(DbClientApp&);
    friend bool handle_csv_import_event(DbClientApp&, ui::Event const&, ui::EventContext&);
    friend ui::ActionResult csv_import_action(DbClientApp&, std::string_view,
                                              ui::SemanticAction const&);
    friend void close_csv_import(DbClientApp&);
    friend void submit_csv_import(DbClientApp&);
    friend void focus_control(CsvImportDialog&, std::size_t);

    std::optional<ui::PickReceiver> m_pick;
    CsvImportMode m_pick_mode = CsvImportMode::IntoTable;
    CsvImportTarget m_pick_target;
    std::optional<CsvImportForm> m_form;
    std::size_t m_focus = 0;
    ui::TextInput m_name;
    std::optional<std::string> m_error;
};

// Opens the file chooser for an import into `target` (mode IntoTable) or a new table in its
// schema (CreateTable); refused while another one is open.
std::expected<void, std::string> start_csv_import_pick(DbClientApp& app, CsvImportMode mode,
                                                       CsvImportTarget target);
// A non-blocking look at the file chooser's answer; opens the dialog on a file.
void poll_csv_import_pick(DbClientApp& app);
void close_csv_import(DbClientApp& app);
// Import: starts the import on the worker and closes, or shows why it cannot start.
void submit_csv_import(DbClientApp& app);

// Every event while the dialog is open; true when it took it (always, while open).
bool handle_csv_import_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx);
void draw_csv_import(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                     ui::Theme const& theme);
// A Dialog with the format's controls, the preview table, the mapping or the new table's
// columns, Cancel and Import.
ui::a11y::AccessNode csv_import_accessibility(DbClientApp const& app);
// Only "db.import." ids while the dialog is open.
ui::ActionResult csv_import_action(DbClientApp& app, std::string_view id,
                                   ui::SemanticAction const& action);

} // namespace dbc::view
