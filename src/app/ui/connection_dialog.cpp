#include "app/ui/connection_dialog.hpp"

#include "app/db_client_app.hpp"
#include "platform/ui/chrome.hpp"

#include <algorithm>
#include <cctype>

namespace dbc::view {

namespace {

constexpr std::array<DialogFieldInfo, k_dialog_field_count> k_fields{{
    {"Name", "db_connection_name", "name", "Connection name"},
    {"Host", "db_connection_host", "host", "Host"},
    {"Port", "db_connection_port", "port", "Port"},
    {"Database", "db_connection_database", "database", "Database"},
    {"User", "db_connection_user", "user", "User"},
    {"Password", "db_connection_password", "password", "Password"},
    {"SQLite file path", "db_connection_file_path", "file-path", "SQLite file path"},
}};

constexpr std::array k_server_fields{DialogField::Name, DialogField::Host,
                                     DialogField::Port, DialogField::Database,
                                     DialogField::User, DialogField::Password};
constexpr std::array k_sqlite_fields{DialogField::Name, DialogField::FilePath};

constexpr double k_width = 460.0;
constexpr double k_inner = 412.0; // the width between the 24-pixel margins
constexpr double k_first_column = 280.16;
constexpr char const* k_password_note =
    "The password is kept in memory for this session only and is never written to disk.";

ui::TextInput make_input(DialogField field) {
    auto const& info = k_fields[static_cast<std::size_t>(field)];
    auto input = ui::TextInput::local().with_id(info.input_id).with_label(info.access_label);
    switch (field) {
    case DialogField::Host:
        return std::move(input).with_initial_value("localhost");
    case DialogField::Port:
        return std::move(input).with_initial_value("5432");
    case DialogField::Password:
        return std::move(input).with_font_size(13.0f).with_password();
    case DialogField::Database:
    case DialogField::FilePath:
        return std::move(input).with_font_size(13.0f);
    case DialogField::Name:
    case DialogField::User:
        break;
    }
    return input;
}

std::string trimmed(std::string_view text) {
    auto const is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool is_server(EngineKind engine) {
    return engine != EngineKind::Sqlite;
}

} // namespace

DialogFieldInfo const& dialog_field_info(DialogField field) {
    return k_fields[static_cast<std::size_t>(field)];
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

ConnectionDialog::ConnectionDialog()
    : m_inputs{make_input(DialogField::Name),    make_input(DialogField::Host),
               make_input(DialogField::Port),    make_input(DialogField::Database),
               make_input(DialogField::User),    make_input(DialogField::Password),
               make_input(DialogField::FilePath)} {}

void ConnectionDialog::open_with_defaults() {
    m_open = true;
    m_editing.reset();
    m_engine = EngineKind::Postgres;
    input(DialogField::Name).set_text("New connection");
    input(DialogField::Host).set_text("localhost");
    input(DialogField::Port).set_text("5432");
    for (auto f :
         {DialogField::Database, DialogField::User, DialogField::Password, DialogField::FilePath})
        input(f).set_text("");
    set_focus(DialogField::Name);
}

void ConnectionDialog::open_for_edit(ConnectionProfile const& profile) {
    m_open = true;
    m_editing = profile.id;
    m_engine = profile.engine;
    input(DialogField::Name).set_text(profile.name);
    input(DialogField::Host).set_text(profile.host);
    input(DialogField::Port)
        .set_text(profile.port == 0 ? std::string() : std::to_string(profile.port));
    input(DialogField::Database).set_text(profile.database);
    input(DialogField::User).set_text(profile.user);
    input(DialogField::Password).set_text("");
    input(DialogField::FilePath).set_text(profile.file_path);
    set_focus(DialogField::Name);
}

std::string_view ConnectionDialog::title() const {
    return m_editing ? "Edit connection" : "New connection";
}

void ConnectionDialog::set_engine(EngineKind engine) {
    m_engine = engine;
    if (is_server(engine) && input(DialogField::Port).text().empty())
        input(DialogField::Port).set_text(engine == EngineKind::Mysql ? "3306" : "5432");
    if (m_focused && !is_visible(*m_focused))
        set_focus(DialogField::Name);
}

void ConnectionDialog::set_focus(std::optional<DialogField> field) {
    m_focused = field;
    for (std::size_t i = 0; i < m_inputs.size(); ++i)
        m_inputs[i].set_focused(field && index(*field) == i);
}

void ConnectionDialog::cancel() {
    m_open = false;
    set_focus(std::nullopt);
}

std::span<DialogField const> ConnectionDialog::visible_fields() const {
    if (is_server(m_engine))
        return k_server_fields;
    return k_sqlite_fields;
}

bool ConnectionDialog::is_visible(DialogField field) const {
    auto const fields = visible_fields();
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

ConnectionProfile ConnectionDialog::build_profile() const {
    ConnectionProfile profile = ConnectionProfile::create(m_engine);
    if (m_editing)
        profile.id = *m_editing;
    profile.name = trimmed(input(DialogField::Name).text());
    if (profile.name.empty())
        profile.name = "Untitled";
    profile.engine = m_engine;
    profile.host = input(DialogField::Host).text();
    profile.database = input(DialogField::Database).text();
    profile.user = input(DialogField::User).text();
    profile.password = input(DialogField::Password).text();
    profile.file_path = input(DialogField::FilePath).text();
    profile.port = parse_port(input(DialogField::Port).text()).value_or(default_port(m_engine));
    profile.connected = false;
    profile.is_sample = false;
    return profile;
}

void browse_for_file(DbClientApp& app) {
    auto& dialog = app.dialog;
    if (dialog.browse)
        return;
    dialog.browse = ui::PickRequest::open("Open SQLite database", "Open")
                        .filter(ui::FileFilter("SQLite databases")
                                    .glob("*.db")
                                    .glob("*.sqlite")
                                    .glob("*.sqlite3")
                                    .glob("*.db3"))
                        .filter(ui::FileFilter("All files").glob("*"))
                        .thread_name("db-client-browse")
                        .send();
}

void poll_browse(DbClientApp& app) {
    auto& dialog = app.dialog;
    if (!dialog.browse)
        return;
    auto answer = dialog.browse->try_recv();
    if (std::holds_alternative<ui::PickPending>(answer))
        return;
    dialog.browse.reset();
    if (auto const* picked = std::get_if<ui::PickedPath>(&answer)) {
        if (dialog.is_open() && dialog.engine() == EngineKind::Sqlite) {
            dialog.input(DialogField::FilePath).set_text(picked->path.string());
            dialog.set_focus(DialogField::FilePath);
        }
    } else if (auto const* error = std::get_if<ui::PickError>(&answer)) {
        app.session.status = AppStatus::failed(error->message);
    }
}

void save_dialog(DbClientApp& app) {
    ConnectionProfile profile = app.dialog.build_profile();
    bool const editing = app.dialog.editing().has_value();
    app.dialog.cancel();
    if (editing)
        app.update_connection(std::move(profile));
    else
        app.save_connection(std::move(profile));
}

// ---- events

namespace {

void handle_key(DbClientApp& app, ui::KeyEvent const& key, ui::EventContext& ctx) {
    auto& dialog = app.dialog;
    ctx.set_handled();
    if (key.pressed && key.is(ui::NamedKey::Enter)) {
        save_dialog(app);
        return;
    }
    if (key.pressed && key.is(ui::NamedKey::Escape)) {
        dialog.cancel();
        return;
    }
    if (key.pressed && key.is(ui::NamedKey::Tab)) {
        auto const fields = dialog.visible_fields();
        auto const n = fields.size();
        auto const at = dialog.focused()
                            ? std::find(fields.begin(), fields.end(), *dialog.focused())
                            : fields.end();
        if (at == fields.end()) {
            dialog.set_focus(fields.front());
        } else {
            auto const i = static_cast<std::size_t>(at - fields.begin());
            // Shift+Tab walks back, so the form can be travelled both ways from the keyboard.
            dialog.set_focus(fields[key.modifiers.shift ? (i + n - 1) % n : (i + 1) % n]);
        }
        return;
    }
    if (auto f = dialog.focused()) {
        ui::EventContext inner{ctx.now, ctx.scale, false};
        dialog.input(*f).handle_event(key, inner);
    }
}

} // namespace

bool handle_dialog_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    auto& dialog = app.dialog;
    if (!dialog.is_open())
        return false;

    if (auto const* key = std::get_if<ui::KeyEvent>(&event)) {
        handle_key(app, *key, ctx);
        return true;
    }
    if (auto const* moved = std::get_if<ui::PointerMoved>(&event)) {
        dialog.pointer = moved->logical();
        for (auto f : dialog.visible_fields()) {
            ui::EventContext inner{ctx.now, ctx.scale, false};
            dialog.input(f).handle_event(event, inner);
        }
        ctx.set_handled();
        return true;
    }
    if (auto const* button = std::get_if<ui::ButtonEvent>(&event);
        button != nullptr && button->pressed && button->button == ui::PointerButton::Primary) {
        ctx.set_handled();
        ui::Point const p = button->logical();
        dialog.pointer = p;
        if (dialog.cancel_rect.contains(p)) {
            dialog.cancel();
            return true;
        }
        if (dialog.save_rect.contains(p)) {
            save_dialog(app);
            return true;
        }
        if (!dialog.browse_rect.is_empty() && dialog.browse_rect.contains(p)) {
            browse_for_file(app);
            return true;
        }
        for (auto const& chip : dialog.engine_chips) {
            if (chip.rect.contains(p)) {
                dialog.set_engine(chip.engine);
                return true;
            }
        }
        std::optional<DialogField> hit;
        for (auto const& field : dialog.field_rects) {
            if (field.rect.contains(p) && dialog.is_visible(field.field)) {
                hit = field.field;
                break;
            }
        }
        dialog.set_focus(hit);
        // The press also places the caret inside the field it focused.
        if (hit) {
            ui::EventContext inner{ctx.now, ctx.scale, false};
            dialog.input(*hit).handle_event(event, inner);
        }
        return true;
    }
    if (auto f = dialog.focused())
        dialog.input(*f).handle_event(event, ctx);
    ctx.set_handled();
    return true;
}

std::optional<ui::Rect> dialog_ime_rect(DbClientApp const& app) {
    auto const& dialog = app.dialog;
    if (!dialog.is_open() || !dialog.focused())
        return std::nullopt;
    return dialog.input(*dialog.focused()).ime_cursor_rect();
}

// ---- drawing

double dialog_height(EngineKind engine, ui::Theme const& theme) {
    double const base = is_server(engine) ? theme.p + 328.0 : 216.0;
    return base + theme.p + 32.0 + theme.q;
}

void draw_connection_dialog(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                            ui::Theme const& theme) {
    auto& dialog = app.dialog;
    dialog.engine_chips.clear();
    dialog.field_rects.clear();
    dialog.browse_rect = {};
    if (!dialog.is_open())
        return;
    auto const& c = theme.colors;
    ui::Color const hover = c.ink.with_alpha8(18);
    ui::Rect const window = app.layout.layout.window;

    // 1. Scrim over everything.
    scene.fill_rect(window, c.scrim);

    // 2. The panel, centred.
    double const h = dialog_height(dialog.engine(), theme);
    double const x0 = window.x0 + (window.width() - k_width) / 2.0;
    double const y0 = window.y0 + (window.height() - h) / 2.0;
    ui::Rect const box{x0, y0, x0 + k_width, y0 + h};
    dialog.dialog_rect = box;
    scene.fill_rounded_rect(box, std::min(std::min(box.width(), box.height()) / 2.0, 12.0),
                            ui::chrome::shell::panel_ground(theme));
    ui::surface::edge_outline(scene, box, 12.0, ui::chrome::shell::panel_border(theme));

    // 3. Title.
    text.draw_text(scene, dialog.title(), 18.0f, {x0 + 24, y0 + 20}, c.text_primary);

    // 4. Engine chips.
    constexpr std::array engines{EngineKind::Sqlite, EngineKind::Postgres, EngineKind::Mysql};
    double const slot = k_inner / 3.0;
    for (std::size_t i = 0; i < engines.size(); ++i) {
        double const cx0 = x0 + 24 + slot * static_cast<double>(i);
        ui::Rect const chip{cx0, y0 + 36, cx0 + slot - 6, y0 + 68};
        dialog.engine_chips.push_back({engines[i], chip});
        bool const current = engines[i] == dialog.engine();
        ui::Color label_color = c.text_primary;
        if (current) {
            scene.fill_rounded_rect(
                chip, std::min(std::min(chip.width(), chip.height()) / 2.0, 6.0), c.accent);
            label_color = ui::Colors::on_surface(c.accent);
        } else {
            ui::surface::card(scene, chip, 6.0,
                              chip.contains(dialog.pointer) ? hover : c.input_ground);
        }
        std::string_view const label = engine_label(engines[i]);
        double const w = text.measure(label, 12.5f).width;
        text.draw_text(scene, label, 12.5f, {chip.x0 + (chip.width() - w) / 2.0, y0 + 44},
                       label_color);
    }

    // 5, 6. Fields and their inputs.
    double y = y0 + 84;
    auto const field = [&](DialogField f, double fx0, double fx1) {
        text.draw_text(scene, dialog_field_info(f).label, 11.0f, {fx0, y}, c.text_secondary);
        ui::Rect const r{fx0, y + 16, fx1, y + 44};
        dialog.field_rects.push_back({f, r});
        auto& input = dialog.input(f);
        if (input.focused()) {
            scene.fill_rounded_rect(r, std::min(std::min(r.width(), r.height()) / 2.0, 6.0),
                                    c.input_ground);
            scene.stroke_rounded_rect(r, 6.0, 1.5, c.focus);
        } else {
            ui::surface::card(scene, r, 6.0, c.input_ground);
        }
        input.apply_layout_external({r.x0 + 10, r.y0, r.x1 - 10, r.y1});
        input.draw(scene, text, theme);
    };
    double const left = x0 + 24;
    double const right = x0 + k_width - 24;
    double const split = left + k_first_column;
    if (is_server(dialog.engine())) {
        field(DialogField::Name, left, right);
        y += 56;
        field(DialogField::Host, left, split);
        field(DialogField::Port, split + 12, right);
        y += 56;
        field(DialogField::Database, left, right);
        y += 56;
        field(DialogField::User, left, split);
        field(DialogField::Password, split + 12, right);
        y += 56;
        // 7. The password note.
        text.draw_text(scene, k_password_note, 10.5f, {left, y + 2}, c.text_secondary, k_inner);
    } else {
        field(DialogField::Name, left, right);
        y += 56;
        field(DialogField::FilePath, left, right - 96);
        dialog.browse_rect = {right - 86, y + 16, right, y + 44};
        ui::Button::paint(scene, text, theme, dialog.browse_rect, "Browse…", 6.0, 12.5f,
                          dialog.browse_rect.contains(dialog.pointer), ui::ButtonStyle::Neutral);
        y += 56;
    }

    // 8. Buttons.
    dialog.cancel_rect = {box.x1 - 200, box.y1 - 48, box.x1 - 110, box.y1 - 16};
    dialog.save_rect = {box.x1 - 100, box.y1 - 48, box.x1 - 24, box.y1 - 16};
    ui::Button::paint(scene, text, theme, dialog.cancel_rect, "Cancel", 6.0, 12.5f,
                      dialog.cancel_rect.contains(dialog.pointer), ui::ButtonStyle::Neutral);
    ui::Button::paint(scene, text, theme, dialog.save_rect, "Save", 6.0, 12.5f,
                      dialog.save_rect.contains(dialog.pointer), ui::ButtonStyle::Primary);
}

} // namespace dbc::view
