/*
 * Runs the CSV import dialog from the file chooser through to the start of an import.
 * start_csv_import_pick sends the chooser request, and poll_csv_import_pick is called repeatedly
 * until an answer arrives; a readable file opens a CsvImportForm, which is what makes the dialog
 * open. Every control is a string id, and controls() lists them in focus order. m_focus is an
 * index into that list, and each draw records a rect per id. Pointer hits and accessibility bounds
 * read those rects, so both follow the last drawn frame. The dialog stays open until Escape,
 * Cancel or a submit that starts the import.
 */
#include "app/ui/csv_import_dialog.hpp"

#include "app/db_client_app.hpp"
#include "app/import/csv_import_run.hpp"
#include "platform/ui/chrome.hpp"
#include "platform/ui/frame_waker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <utility>

namespace dbc::view {

namespace {

using ui::a11y::AccessNode;
using ui::a11y::Flags;
using ui::a11y::Role;

constexpr double k_max_width = 760.0;
constexpr double k_row = 26.0;
// Only this many file columns get a preview cell; a footer counts the rest.
constexpr std::size_t k_visible_columns = 6;
// The type or mapping list shows at most this many rows at once, and scrolls to keep the focused
// one in view.
constexpr std::size_t k_visible_list = 6;

// Parses the decimal index that follows `prefix`, and all the remaining text must be digits. For
// example, "type.12" with "type." gives 12, while "type.3x", "type." and "map.4" give nothing.
std::optional<std::size_t> index_after(std::string_view id, std::string_view prefix) {
    if (!id.starts_with(prefix))
        return std::nullopt;
    std::size_t value = 0;
    auto const rest = id.substr(prefix.size());
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc{} || end != rest.data() + rest.size())
        return std::nullopt;
    return value;
}

std::string title_of(CsvImportForm const& form) {
    if (form.mode() == CsvImportMode::CreateTable)
        return "Create table from CSV";
    return fmt::format("Import CSV into {}", form.target().table);
}

// The label and current value a control is read with.
std::pair<std::string, std::string> control_text(CsvImportDialog const& dialog,
                                                 std::string_view id) {
    // Dereferences the form, so this is only called while the dialog is open.
    auto const& form = *dialog.form();
    if (id == "delimiter")
        return {"Delimiter", form.delimiter_label()};
    if (id == "quote")
        return {"Quote", form.quote_label()};
    if (id == "header")
        return {"First line is a header", form.format().header ? "on" : "off"};
    if (id == "table")
        return {"New table name", dialog.name_input().text()};
    if (auto i = index_after(id, "type.")) {
        // An index past the file's columns reads with an empty column name instead of indexing out
        // of range.
        std::string const name =
            *i < form.file_columns().size() ? form.file_columns()[*i] : std::string();
        return {fmt::format("Type of {}", name), std::string(guessed_type_label(form.type_of(*i)))};
    }
    if (auto i = index_after(id, "map.")) {
        auto const& columns = form.target().table_columns;
        std::string const name = *i < columns.size() ? columns[*i] : std::string();
        // `mapped` holds the file column index feeding this table column; none means the column
        // keeps its default.
        auto const mapped = form.mapped(*i);
        return {fmt::format("Column {}", name),
                mapped ? fmt::format("from file column {}", form.file_columns()[*mapped])
                       : std::string("its default (not imported)")};
    }
    if (id == "cancel")
        return {"Cancel", {}};
    // Every id not matched above reads as "Import", which covers the "import" button.
    return {"Import", {}};
}

// Routes a step to the form by control id. "header" toggles whatever the sign of `step` is, and
// "table", "cancel" and "import" are ignored here.
void step_control(DbClientApp& app, std::string_view id, int step) {
    auto& form = *app.csv_import.form();
    if (id == "delimiter")
        form.step_delimiter(step);
    else if (id == "quote")
        form.step_quote(step);
    else if (id == "header")
        form.toggle_header();
    else if (auto i = index_after(id, "type."))
        form.step_type(*i, step);
    else if (auto m = index_after(id, "map."))
        form.step_mapping(*m, step);
}

// Linear search over the rects recorded by the last draw. A control that was not drawn, such as a
// type or map row scrolled out of the window, gets an empty rect, so clicks never hit it.
ui::Rect rect_of(CsvImportDialog const& dialog, std::string_view id) {
    for (auto const& [name, rect] : dialog.rects)
        if (name == id)
            return rect;
    return {};
}

} // namespace

void focus_control(CsvImportDialog& dialog, std::size_t index) {
    auto const controls = dialog.controls();
    if (controls.empty())
        return;
    // Clamps to the last control, so an index past the end focuses "import".
    dialog.m_focus = std::min(index, controls.size() - 1);
    // The text input shows focus only while "table" is the focused control; any other focus takes
    // it away.
    dialog.m_name.set_focused(controls[dialog.m_focus] == "table");
}

CsvImportDialog::CsvImportDialog()
    : m_name(ui::TextInput::local()
                 .with_id("db_import_table_name")
                 .with_label("New table name")
                 .with_font_size(13.0f)) {}

// Rebuilt on every call from the form's mode and column counts. For example, a new table from a
// file with 4 columns gives delimiter, quote, header, table, type.0 to type.3, cancel and import,
// which is 10 controls. Without a form only the three format controls are listed.
std::vector<std::string> CsvImportDialog::controls() const {
    std::vector<std::string> out = {"delimiter", "quote", "header"};
    if (!m_form)
        return out;
    if (m_form->mode() == CsvImportMode::CreateTable) {
        out.push_back("table");
        for (std::size_t i = 0; i < m_form->file_columns().size(); ++i)
            out.push_back(fmt::format("type.{}", i));
    } else {
        for (std::size_t i = 0; i < m_form->target().table_columns.size(); ++i)
            out.push_back(fmt::format("map.{}", i));
    }
    out.push_back("cancel");
    out.push_back("import");
    return out;
}

std::expected<void, std::string> start_csv_import_pick(DbClientApp& app, CsvImportMode mode,
                                                       CsvImportTarget target) {
    auto& dialog = app.csv_import;
    // Only one chooser or dialog at a time, and no new pick while an import is still running.
    if (dialog.is_open() || dialog.is_picking())
        return std::unexpected(std::string("A CSV file is already being chosen."));
    if (app.session.csv_imports.running)
        return std::unexpected(std::string(k_import_running));
    // The mode and target are kept until the answer arrives, because poll_csv_import_pick opens
    // the form with them.
    dialog.m_pick_mode = mode;
    dialog.m_pick_target = std::move(target);
    dialog.m_pick =
        ui::PickRequest::open(mode == CsvImportMode::CreateTable ? "Create table from CSV"
                                                                 : "Import CSV into table",
                              "Open")
            .filter(ui::FileFilter("CSV and text files").glob("*.csv").glob("*.tsv").glob("*.txt"))
            .filter(ui::FileFilter("All files").glob("*"))
            .thread_name(k_import_pick_thread)
            .send();
    app.session.status = AppStatus::working("Choose the CSV file to import…");
    return {};
}

// Call this each frame; it returns at once while the chooser is still pending.
void poll_csv_import_pick(DbClientApp& app) {
    auto& dialog = app.csv_import;
    if (!dialog.m_pick)
        return;
    auto answer = dialog.m_pick->try_recv();
    if (std::holds_alternative<ui::PickPending>(answer))
        return;
    // Dropping the receiver on any answer clears is_picking(), so a later pick can start.
    dialog.m_pick.reset();
    auto& status = app.session.status;
    if (auto const* picked = std::get_if<ui::PickedPath>(&answer)) {
        auto form = CsvImportForm::open(picked->path, dialog.m_pick_mode, dialog.m_pick_target);
        // An unreadable file only sets the status; the dialog stays closed.
        if (!form) {
            status = AppStatus::failed(fmt::format("Couldn't import {}: {}",
                                                   picked->path.filename().string(), form.error()));
            return;
        }
        dialog.m_form = std::move(*form);
        dialog.m_error.reset();
        // The name field starts with the form's proposed new table name.
        dialog.m_name.set_text(dialog.m_form->new_table());
        // Both the editor widget and the app's focus flag are cleared so typing goes to the
        // dialog, not the query editor.
        app.editor.editor().set_focused(false);
        app.input.editor_focused = false;
        focus_control(dialog, 0);
        status = AppStatus::ready();
    } else if (std::holds_alternative<ui::PickCancelled>(answer)) {
        status = AppStatus::ready();
    } else if (auto const* error = std::get_if<ui::PickError>(&answer)) {
        status =
            AppStatus::failed(fmt::format("Couldn't open the file chooser: {}", error->message));
    } else {
        status = AppStatus::failed("The file chooser closed unexpectedly");
    }
}

void close_csv_import(DbClientApp& app) {
    auto& dialog = app.csv_import;
    // Resetting the form closes the dialog, because is_open() checks it. The status is left alone,
    // so Escape sets it separately.
    dialog.m_form.reset();
    dialog.m_error.reset();
    dialog.m_name.set_focused(false);
    dialog.m_name.set_text("");
    dialog.m_focus = 0;
}

void submit_csv_import(DbClientApp& app) {
    auto& dialog = app.csv_import;
    if (!dialog.m_form)
        return;
    // The typed name is copied into the form before planning, so the plan uses what is in the
    // field.
    if (dialog.m_form->mode() == CsvImportMode::CreateTable)
        dialog.m_form->set_new_table(dialog.m_name.text());
    auto plan = dialog.m_form->plan();
    // A plan that cannot be built leaves the dialog open with the reason shown above the buttons.
    if (!plan) {
        dialog.m_error = plan.error();
        return;
    }
    // The callback handed to the import wakes the UI frame loop.
    auto started = start_csv_import(app.session, std::move(*plan),
                                    [waker = ui::global_frame_waker()] { waker.wake(); });
    if (!started) {
        dialog.m_error = started.error();
        return;
    }
    // The dialog closes only when the import has actually started.
    close_csv_import(app);
}

bool handle_csv_import_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    auto& dialog = app.csv_import;
    if (!dialog.is_open())
        return false;
    // While open, every event is marked handled and true is returned, which makes the dialog
    // modal.
    ctx.set_handled();
    auto const controls = dialog.controls();
    // controls() always has at least three entries, so `size() - 1` cannot wrap.
    std::string const focused = controls[std::min(dialog.focus(), controls.size() - 1)];
    if (auto const* key = std::get_if<ui::KeyEvent>(&event)) {
        // Key releases are swallowed too.
        if (!key->pressed)
            return true;
        if (key->is(ui::NamedKey::Escape)) {
            close_csv_import(app);
            app.session.status = AppStatus::ready();
            return true;
        }
        if (key->is(ui::NamedKey::Tab)) {
            std::size_t const n = controls.size();
            // Shift+Tab adds n - 1, which is one step back modulo n. For example, with n = 10 and
            // focus 0, (0 + 9) % 10 = 9, the Import button.
            focus_control(dialog, (dialog.focus() + (key->modifiers.shift ? n - 1 : 1)) % n);
            return true;
        }
        // Enter is checked before the text field sees keys, so Enter submits from any control
        // except Cancel, including the name field.
        if (key->is(ui::NamedKey::Enter)) {
            if (focused == "cancel")
                close_csv_import(app);
            else
                submit_csv_import(app);
            return true;
        }
        if (focused == "table") {
            // The name input gets its own context, built from the outer time and scale.
            ui::EventContext inner{ctx.now, ctx.scale, false};
            dialog.name_input().handle_event(event, inner);
            return true;
        }
        // Space, Right and Down step forward, Left and Up step back; other keys are swallowed
        // without effect.
        bool const forward = key->is(ui::NamedKey::ArrowRight) ||
                             key->is(ui::NamedKey::ArrowDown) || key->is_char(" ");
        bool const back = key->is(ui::NamedKey::ArrowLeft) || key->is(ui::NamedKey::ArrowUp);
        if (forward || back)
            step_control(app, focused, forward ? 1 : -1);
        return true;
    }
    // Typed text reaches only the name field; elsewhere it is consumed.
    if (std::holds_alternative<ui::TextInputEvent>(event)) {
        if (focused == "table") {
            ui::EventContext inner{ctx.now, ctx.scale, false};
            dialog.name_input().handle_event(event, inner);
        }
        return true;
    }
    if (auto const* moved = std::get_if<ui::PointerMoved>(&event)) {
        // Kept so the draw can paint hover on the buttons.
        dialog.pointer = moved->logical();
        return true;
    }
    if (auto const* button = std::get_if<ui::ButtonEvent>(&event);
        button != nullptr && button->pressed && button->button == ui::PointerButton::Primary) {
        ui::Point const p = button->logical();
        // Hit-tests in focus order against the last frame's rects, and the first match wins. A
        // click on no control is still swallowed.
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (!rect_of(dialog, controls[i]).contains(p))
                continue;
            focus_control(dialog, i);
            if (controls[i] == "cancel")
                close_csv_import(app);
            else if (controls[i] == "import")
                submit_csv_import(app);
            else if (controls[i] == "table") {
                ui::EventContext inner{ctx.now, ctx.scale, false};
                dialog.name_input().handle_event(event, inner);
            } else
                step_control(app, controls[i], 1);
            return true;
        }
    }
    return true;
}

void draw_csv_import(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                     ui::Theme const& theme) {
    auto& dialog = app.csv_import;
    if (!dialog.is_open())
        return;
    auto const& form = *dialog.form();
    auto const& c = theme.colors;
    // Rects are rebuilt from scratch each frame, so a control not drawn this frame has no rect.
    dialog.rects.clear();
    ui::Rect const window = app.layout.layout.window;
    scene.fill_rect(window, c.scrim);

    bool const create = form.mode() == CsvImportMode::CreateTable;
    std::size_t const list_rows =
        create ? form.file_columns().size() : form.target().table_columns.size();
    std::size_t const shown_list = std::min(list_rows, k_visible_list);
    std::size_t const preview_rows = form.preview().size();
    // The dialog is at most 760 wide and leaves 20 on each side. Its height adds fixed bands to
    // k_row per preview row plus the column header, and per shown list row. For example, 5 preview
    // rows, a new table and 4 columns give 150 + 156 + 40 + 40 + 104 + 90 = 580.
    double const width = std::min(k_max_width, window.width() - 40.0);
    double const height = 150.0 + k_row * static_cast<double>(preview_rows + 1) + 40.0 +
                          (create ? 40.0 : 0.0) + k_row * static_cast<double>(shown_list) + 90.0;
    double const x0 = window.x0 + (window.width() - width) / 2.0;
    // A dialog taller than the window starts 10 below the top instead of centering off-screen.
    double const y0 = window.y0 + std::max(10.0, (window.height() - height) / 2.0);
    dialog.box = {x0, y0, x0 + width, y0 + height};
    scene.fill_rounded_rect(dialog.box, 12.0, ui::chrome::shell::panel_ground(theme));
    ui::surface::edge_outline(scene, dialog.box, 12.0, ui::chrome::shell::panel_border(theme));

    double const left = x0 + 24;
    double const inner = width - 48;
    double y = y0 + 18;
    text.draw_text(scene, title_of(form), 16.0f, {left, y}, c.text_primary, inner);
    y += 28;
    text.draw_text(scene,
                   fmt::format("{} · {}", form.path().filename().string(), form.encoding_label()),
                   12.0f, {left, y}, c.text_secondary, inner);
    y += 26;

    auto const controls = dialog.controls();
    std::string const focused = controls[std::min(dialog.focus(), controls.size() - 1)];
    auto control = [&](std::string const& id, ui::Rect rect, std::string const& shown) {
        dialog.rects.emplace_back(id, rect);
        scene.fill_rounded_rect(rect, 6.0, c.input_ground);
        if (focused == id)
            scene.stroke_rounded_rect(rect, 6.0, 1.5, c.focus);
        else
            ui::surface::edge_outline(scene, rect, 6.0, c.input_edge);
        text.draw_text(scene, shown, 12.0f, {rect.x0 + 8, rect.y0 + 5}, c.text_primary,
                       rect.width() - 16);
    };

    // The format's controls on one line.
    double const third = (inner - 16) / 3.0;
    // The first three controls are always delimiter, quote and header, in that order.
    for (std::size_t i = 0; i < 3; ++i) {
        auto const id = controls[i];
        auto const [label, value] = control_text(dialog, id);
        // Three equal fields with 8 between. For example, an inner width of 712 gives fields 232
        // wide.
        double const cx = left + static_cast<double>(i) * (third + 8);
        text.draw_text(scene, label, 11.0f, {cx, y}, c.text_secondary, third);
        control(id, {cx, y + 16, cx + third, y + 16 + k_row},
                id == "header" ? fmt::format("{} {}", form.format().header ? "☑" : "☐", value)
                               : fmt::format("◂ {} ▸", value));
    }
    y += 16 + k_row + 14;

    // The preview: the file's columns and first records.
    std::size_t const columns = std::min(form.file_columns().size(), k_visible_columns);
    if (auto const& error = form.preview_error()) {
        text.draw_text(scene, *error, 12.0f, {left, y}, c.danger, inner);
        y += k_row;
    }
    if (columns > 0) {
        // The shown columns share the inner width evenly, and each text leaves 8 of its cell as a
        // gap.
        double const cell = inner / static_cast<double>(columns);
        for (std::size_t i = 0; i < columns; ++i)
            text.draw_text(scene, form.file_columns()[i], 12.0f,
                           {left + static_cast<double>(i) * cell, y}, c.text_primary, cell - 8);
        y += k_row - 6;
        scene.fill_rect({left, y, left + inner, y + 1}, c.input_edge);
        y += 6;
        for (auto const& row : form.preview()) {
            for (std::size_t i = 0; i < columns && i < row.size(); ++i)
                text.draw_text(scene, row[i], 12.0f, {left + static_cast<double>(i) * cell, y},
                               c.text_secondary, cell - 8);
            y += k_row - 4;
        }
        if (form.file_columns().size() > columns)
            text.draw_text(scene,
                           fmt::format("… {} more columns", form.file_columns().size() - columns),
                           11.0f, {left, y}, c.text_secondary, inner);
    }
    y += 18;

    // The new table's name, or nothing.
    if (create) {
        text.draw_text(scene, "New table name", 11.0f, {left, y}, c.text_secondary, inner);
        ui::Rect const field{left, y + 16, left + inner / 2, y + 16 + k_row + 2};
        dialog.rects.emplace_back("table", field);
        scene.fill_rounded_rect(field, 6.0, c.input_ground);
        if (focused == "table")
            scene.stroke_rounded_rect(field, 6.0, 1.5, c.focus);
        else
            ui::surface::edge_outline(scene, field, 6.0, c.input_edge);
        dialog.name_input().apply_layout_external({field.x0 + 8, field.y0, field.x1 - 8, field.y1});
        dialog.name_input().draw(scene, text, theme);
        y += 16 + k_row + 12;
    }

    // The mapping or the types: a window of rows that keeps the focused one in view.
    text.draw_text(scene, create ? "Column types" : "Table column ← file column", 11.0f, {left, y},
                   c.text_secondary, inner);
    y += 18;
    std::size_t first = 0;
    std::string const prefix = create ? "type." : "map.";
    // When the focused row is at or past the window, the window ends on it. For example, with 10
    // columns and focus on type.8, first = 8 + 1 - 6 = 3, so rows 3 to 8 are drawn. Focus outside
    // the list resets the window to the top.
    if (auto at = index_after(focused, prefix); at && *at >= shown_list)
        first = *at + 1 - shown_list;
    for (std::size_t i = first; i < first + shown_list; ++i) {
        std::string const id = prefix + std::to_string(i);
        auto const [label, value] = control_text(dialog, id);
        // The index stays below the list size, because the focused row is a real control and first
        // + shown_list never passes it.
        std::string const name = create ? form.file_columns()[i] : form.target().table_columns[i];
        text.draw_text(scene, name, 12.0f, {left, y + 5}, c.text_primary, inner / 2 - 12);
        control(id, {left + inner / 2, y, left + inner, y + k_row - 2}, "◂ " + value + " ▸");
        y += k_row;
    }
    if (list_rows > shown_list)
        text.draw_text(
            scene,
            fmt::format("{} of {} columns shown: Tab moves through them", shown_list, list_rows),
            11.0f, {left, y}, c.text_secondary, inner);

    // What stopped the last Import, then the buttons.
    ui::Rect const& box = dialog.box;
    // The error and the buttons are placed from the dialog's bottom edge, not from the running y.
    if (auto const& error = dialog.error())
        text.draw_text(scene, *error, 12.0f, {left, box.y1 - 76}, c.danger, inner);
    ui::Rect const cancel{box.x1 - 210, box.y1 - 48, box.x1 - 120, box.y1 - 16};
    ui::Rect const import{box.x1 - 110, box.y1 - 48, box.x1 - 24, box.y1 - 16};
    dialog.rects.emplace_back("cancel", cancel);
    dialog.rects.emplace_back("import", import);
    ui::Button::paint(scene, text, theme, cancel, "Cancel", 6.0, 12.5f,
                      cancel.contains(dialog.pointer), ui::ButtonStyle::Neutral);
    ui::Button::paint(scene, text, theme, import, create ? "Create" : "Import", 6.0, 12.5f,
                      import.contains(dialog.pointer), ui::ButtonStyle::Primary);
    // The focus ring is drawn over the painted button.
    for (auto const& id : {"cancel", "import"})
        if (focused == id)
            scene.stroke_rounded_rect(id == std::string("cancel") ? cancel : import, 6.0, 1.5,
                                      c.focus);
}

AccessNode csv_import_accessibility(DbClientApp const& app) {
    auto const& dialog = app.csv_import;
    // Reads the form without a check, so this needs the dialog open.
    auto const& form = *dialog.form();
    auto const controls = dialog.controls();
    std::vector<AccessNode> children;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        auto const& id = controls[i];
        auto const [label, value] = control_text(dialog, id);
        Flags flags;
        // Focus matches by index in controls(), the same index m_focus holds.
        flags.focused = i == dialog.focus();
        Role role = Role::Button;
        if (id == "header") {
            role = Role::CheckBox;
            flags.selected = form.format().header;
        } else if (id == "table") {
            role = Role::TextInput;
        }
        // A stepping control is named with its current value, such as "Delimiter: …"; Cancel and
        // Import have an empty value and keep a plain label.
        AccessNode node = AccessNode(role, role == Role::Button && !value.empty()
                                               ? fmt::format("{}: {}", label, value)
                                               : label)
                              .with_id("db.import." + id)
                              .with_bounds(rect_of(dialog, id))
                              .with_flags(flags);
        // The name field reports its text as the value rather than in its name.
        if (role == Role::TextInput)
            node.value = value;
        else if (role == Role::Button && !value.empty())
            node.hint = "Space or the arrow keys change it";
        children.push_back(std::move(node));
        // The preview table follows the header checkbox, matching the on-screen order. It lists
        // every file column, not just the six drawn.
        if (id == "header") {
            // The preview, after the format's controls.
            std::vector<AccessNode> rows;
            std::vector<AccessNode> headers;
            for (auto const& name : form.file_columns())
                headers.push_back(AccessNode(Role::ColumnHeader, name));
            rows.push_back(AccessNode(Role::TableRow, "Columns").with_children(std::move(headers)));
            // Rows are numbered from 1.
            for (std::size_t r = 0; r < form.preview().size(); ++r) {
                std::vector<AccessNode> cells;
                for (auto const& value_text : form.preview()[r])
                    cells.push_back(AccessNode(Role::TableCell, value_text));
                rows.push_back(AccessNode(Role::TableRow, fmt::format("Row {}", r + 1))
                                   .with_children(std::move(cells)));
            }
            std::string name = "Preview";
            if (auto const& error = form.preview_error())
                name += ": " + *error;
            children.push_back(AccessNode(Role::Table, std::move(name))
                                   .with_id("db.import.preview")
                                   .with_children(std::move(rows)));
        }
    }
    std::string hint =
        fmt::format("{} · {}", form.path().filename().string(), form.encoding_label());
    // The last Import error is appended to the dialog's hint.
    if (auto const& error = dialog.error())
        hint += ". " + *error;
    return AccessNode(Role::Dialog, title_of(form))
        .with_id("db.import")
        .with_hint(std::move(hint))
        .with_bounds(dialog.box)
        .with_children(std::move(children));
}

ui::ActionResult csv_import_action(DbClientApp& app, std::string_view id,
                                   ui::SemanticAction const& action) {
    auto& dialog = app.csv_import;
    // Other ids are left unhandled so other handlers can take them.
    if (!dialog.is_open() || !id.starts_with("db.import."))
        return ui::ActionResult::NotHandled;
    std::string_view const control = id.substr(std::string_view("db.import.").size());
    auto const controls = dialog.controls();
    auto const it = std::find(controls.begin(), controls.end(), control);
    if (it == controls.end())
        return ui::ActionResult::NotHandled;
    // Focus works for every control the dialog has.
    if (action.kind == ui::ActionKind::Focus) {
        focus_control(dialog, static_cast<std::size_t>(it - controls.begin()));
        return ui::ActionResult::Handled;
    }
    // Only the name field accepts a value, and it replaces the field's text.
    if (control == "table" && action.kind == ui::ActionKind::SetValue) {
        dialog.name_input().set_text(action.value);
        return ui::ActionResult::Handled;
    }
    if (action.kind != ui::ActionKind::Activate)
        return ui::ActionResult::NotHandled;
    // Activate mirrors a click. Cancel closes, Import submits, and any other control steps forward
    // once; "table" is ignored by step_control.
    if (control == "cancel")
        close_csv_import(app);
    else if (control == "import")
        submit_csv_import(app);
    else
        step_control(app, control, 1);
    return ui::ActionResult::Handled;
}

} // namespace dbc::view
