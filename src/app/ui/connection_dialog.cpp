/*
 * Builds, lays out, draws and drives the modal dialog that creates or edits a connection profile.
 * ConnectionDialog holds one text input per DialogField, built once in field order, along with the
 * engine, the page (Connection or Security), an optional TLS mode override and the focus. The open
 * methods fill the inputs and build_profile reads them back into a ConnectionProfile. Each frame
 * draw_connection_dialog computes a DialogLayout and rewrites the hit rectangles (chips, fields,
 * Browse… and page buttons) that handle_dialog_event then tests, so a press acts on what was last
 * drawn. Saving reads any URI in Host, records the keyring choice, closes, then updates or adds
 * the profile. File pickers are collected by poll_browse.
 */
#include "app/ui/connection_dialog.hpp"

#include "platform/ui/focus.hpp"

#include "app/db_client_app.hpp"
#include "engines/connection_uri.hpp"
#include "app/keyring_passwords.hpp"
#include "platform/ui/chrome.hpp"
#include "platform/ui/text_wrap.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace dbc::view {

namespace {

// Indexed by the DialogField value, so entry i must describe field i. dialog_field_info,
// make_input and make_inputs all rely on this order.
constexpr std::array<DialogFieldInfo, k_dialog_field_count> k_fields{{
    {"Name", "db_connection_name", "name", "Connection name"},
    {"Host", "db_connection_host", "host", "Host"},
    {"Port", "db_connection_port", "port", "Port"},
    {"Database", "db_connection_database", "database", "Database"},
    {"User", "db_connection_user", "user", "User"},
    {"Password", "db_connection_password", "password", "Password"},
    {"SQLite file path", "db_connection_file_path", "file-path", "SQLite file path"},
    {"CA certificate file", "db_connection_tls_ca_file", "tls-ca-file", "CA certificate file"},
    {"Client certificate file", "db_connection_tls_cert_file", "tls-cert-file",
     "Client certificate file"},
    {"Client key file", "db_connection_tls_key_file", "tls-key-file", "Client key file"},
    {"SSH host", "db_connection_ssh_host", "ssh-host", "SSH tunnel host"},
    {"SSH port", "db_connection_ssh_port", "ssh-port", "SSH port"},
    {"SSH user", "db_connection_ssh_user", "ssh-user", "SSH user"},
    {"SSH key file", "db_connection_ssh_key_file", "ssh-key-file", "SSH private key file"},
}};

// The fields each page shows, in Tab order. visible_fields returns one of these three lists, and
// keyboard focus walks them front to back.
constexpr std::array k_server_fields{DialogField::Name, DialogField::Host,
                                     DialogField::Port, DialogField::Database,
                                     DialogField::User, DialogField::Password};
constexpr std::array k_sqlite_fields{DialogField::Name, DialogField::FilePath};
constexpr std::array k_security_fields{
    DialogField::TlsCaFile, DialogField::TlsCertFile, DialogField::TlsKeyFile, DialogField::SshHost,
    DialogField::SshPort,   DialogField::SshUser,     DialogField::SshKeyFile};
// This order sets the TLS chips from left to right and the direction the arrow keys cycle through
// them.
constexpr std::array k_tls_modes{TlsMode::Disable, TlsMode::Prefer, TlsMode::Require,
                                 TlsMode::VerifyCa, TlsMode::VerifyFull};

constexpr double k_width = 460.0;
constexpr char const* k_ssh_note =
    "Leave the SSH host empty to connect directly. Without a key file, ssh uses its agent. "
    "Only paths are saved, never a key or a password.";
constexpr char const* k_password_note =
    "The password is kept in memory for this session only and is never written to disk.";

// Gives each field its starting look. Host starts at "localhost", Port at "5432" and SSH port at
// "22", and the password input is masked. Database, path and key file inputs use 13 points. Name,
// User, SSH host and SSH user keep the input's defaults.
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
    case DialogField::SshPort:
        return std::move(input).with_initial_value("22");
    case DialogField::Database:
    case DialogField::FilePath:
    case DialogField::TlsCaFile:
    case DialogField::TlsCertFile:
    case DialogField::TlsKeyFile:
    case DialogField::SshKeyFile:
        return std::move(input).with_font_size(13.0f);
    case DialogField::Name:
    case DialogField::User:
    case DialogField::SshHost:
    case DialogField::SshUser:
        break;
    }
    return input;
}

// Strips leading and trailing isspace characters only, keeping inner spaces. The cast to unsigned
// char keeps bytes above 127 valid arguments for std::isspace. "  my db  " becomes "my db" and an
// all-space text becomes "".
std::string trimmed(std::string_view text) {
    auto const is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// Every engine other than SQLite counts as a server, which gets port, TLS, SSH and keyring
// handling.
bool is_server(EngineKind engine) {
    return engine != EngineKind::Sqlite;
}

} // namespace

DialogFieldInfo const& dialog_field_info(DialogField field) {
    return k_fields[static_cast<std::size_t>(field)];
}

// Accepts one optional leading '+' and then digits only, and stops as soon as the value passes
// 65535, so long input cannot overflow. "8080" gives 8080, "+22" gives 22, and "65536", "", "+",
// "-1" and "80a" give nullopt. "0" is accepted as 0.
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

// Used only when no explicit mode was chosen. Postgres to a host that is_loopback_host rejects
// defaults to VerifyFull; every other case defaults to Prefer.
TlsMode default_tls_mode(EngineKind engine, std::string_view host) {
    if (engine == EngineKind::Postgres && !is_loopback_host(host))
        return TlsMode::VerifyFull;
    return TlsMode::Prefer;
}

// These five fields are the ones drawn with a Browse… button and accepted by browse_for_field.
bool has_browse_button(DialogField field) {
    switch (field) {
    case DialogField::FilePath:
    case DialogField::TlsCaFile:
    case DialogField::TlsCertFile:
    case DialogField::TlsKeyFile:
    case DialogField::SshKeyFile:
        return true;
    default:
        return false;
    }
}

namespace {

// Expands to make_input(0), make_input(1), … for each field index, so m_inputs[i] is always the
// input for DialogField i.
template <std::size_t... I>
std::array<ui::TextInput, k_dialog_field_count> make_inputs(std::index_sequence<I...>) {
    return {make_input(static_cast<DialogField>(I))...};
}

} // namespace

ConnectionDialog::ConnectionDialog()
    : m_inputs(make_inputs(std::make_index_sequence<k_dialog_field_count>{})) {}

// Resets the dialog to a new Postgres connection. Non-empty inputs are set to their defaults and
// the rest are blanked.
void ConnectionDialog::open_with_defaults() {
    m_open = true;
    keyring_box.reset(false);
    m_editing.reset();
    m_engine = EngineKind::Postgres;
    input(DialogField::Name).set_text("New connection");
    input(DialogField::Host).set_text("localhost");
    input(DialogField::Port).set_text("5432");
    for (auto f :
         {DialogField::Database, DialogField::User, DialogField::Password, DialogField::FilePath})
        input(f).set_text("");
    // The SSH and TLS inputs take a default-constructed profile's values. A nullopt mode lets
    // tls_mode follow the engine and Host as they are typed.
    reset_security({}, std::nullopt);
    set_focus(DialogField::Name);
}

void ConnectionDialog::reset_security(ConnectionProfile const& profile,
                                      std::optional<TlsMode> mode) {
    // Reopening always lands on the Connection page, whatever page was open last.
    m_page = DialogPage::Connection;
    m_tls_mode = mode;
    input(DialogField::TlsCaFile).set_text(profile.tls.ca_file);
    input(DialogField::TlsCertFile).set_text(profile.tls.cert_file);
    input(DialogField::TlsKeyFile).set_text(profile.tls.key_file);
    input(DialogField::SshHost).set_text(profile.ssh.host);
    input(DialogField::SshPort).set_text(std::to_string(profile.ssh.port));
    input(DialogField::SshUser).set_text(profile.ssh.user);
    input(DialogField::SshKeyFile).set_text(profile.ssh.key_file);
}

// Fills every input from the stored profile. The password input is left blank, so a saved password
// is never shown again here.
void ConnectionDialog::open_for_edit(ConnectionProfile const& profile) {
    m_open = true;
    keyring_box.reset(false); // the keyring's answer sets it (keyring_passwords.hpp)
    m_editing = profile.id;
    m_engine = profile.engine;
    input(DialogField::Name).set_text(profile.name);
    input(DialogField::Host).set_text(profile.host);
    // A stored port of 0 shows as an empty field rather than "0".
    input(DialogField::Port)
        .set_text(profile.port == 0 ? std::string() : std::to_string(profile.port));
    input(DialogField::Database).set_text(profile.database);
    input(DialogField::User).set_text(profile.user);
    input(DialogField::Password).set_text("");
    input(DialogField::FilePath).set_text(profile.file_path);
    // The profile's own TLS mode becomes an explicit choice here, so it no longer follows the Host
    // field.
    reset_security(profile, profile.tls.mode);
    set_focus(DialogField::Name);
}

std::string_view ConnectionDialog::title() const {
    return m_editing ? "Edit connection" : "New connection";
}

// Fills a default port only when Port is empty, so a port the user typed survives a switch:
// Postgres with "6543" moved to MySQL keeps 6543. SQLite has no Security page, so the dialog
// leaves it. Focus on a field that is no longer shown goes back to Name.
void ConnectionDialog::set_engine(EngineKind engine) {
    m_engine = engine;
    if (is_server(engine) && input(DialogField::Port).text().empty())
        input(DialogField::Port).set_text(engine == EngineKind::Mysql ? "3306" : "5432");
    if (engine == EngineKind::Sqlite && m_page == DialogPage::Security)
        set_page(DialogPage::Connection);
    if (m_focused && !is_visible(*m_focused))
        set_focus(DialogField::Name);
}

// The Security page is refused for SQLite. Focus is cleared on every page change, so no hidden
// field keeps the keyboard.
void ConnectionDialog::set_page(DialogPage page) {
    if (page == DialogPage::Security && !is_server(m_engine))
        return;
    m_page = page;
    set_focus(std::nullopt);
}

// An explicit mode wins. Otherwise the mode is worked out again on each call from the engine and
// the current Host text.
TlsMode ConnectionDialog::tls_mode() const {
    return m_tls_mode.value_or(default_tls_mode(m_engine, input(DialogField::Host).text()));
}

void ConnectionDialog::focus_page_button() {
    set_focus(std::nullopt);
    m_page_button_focused = true;
}

// Returns nullopt both when Host holds no URI and when one was read. It returns the parser's error
// text only on failure, leaving the form untouched. Engine, host (empty becomes "localhost"), port
// (the engine's default when absent) and database are always overwritten. User, password, TLS mode
// and the three TLS files change only when the URI carries them. The SSH fields are never touched.
std::optional<std::string> ConnectionDialog::take_uri_from_host() {
    std::string const text = input(DialogField::Host).text();
    if (!looks_like_connection_uri(text))
        return std::nullopt;
    auto uri = parse_connection_uri(text);
    if (!uri)
        return uri.error();
    m_engine = uri->engine;
    input(DialogField::Host).set_text(uri->host.empty() ? std::string("localhost") : uri->host);
    input(DialogField::Port).set_text(std::to_string(uri->port.value_or(default_port(m_engine))));
    input(DialogField::Database).set_text(uri->database);
    if (!uri->user.empty())
        input(DialogField::User).set_text(uri->user);
    // Only ever into the password input: the profile keeps it in memory for this session.
    if (!uri->password.empty())
        input(DialogField::Password).set_text(uri->password);
    if (uri->tls_mode)
        m_tls_mode = uri->tls_mode;
    if (!uri->ca_file.empty())
        input(DialogField::TlsCaFile).set_text(uri->ca_file);
    if (!uri->cert_file.empty())
        input(DialogField::TlsCertFile).set_text(uri->cert_file);
    if (!uri->key_file.empty())
        input(DialogField::TlsKeyFile).set_text(uri->key_file);
    return std::nullopt;
}

// Every focus change goes through here. It clears page-button and keyring-box focus and sets each
// input's flag, so at most one input is ever focused.
void ConnectionDialog::set_focus(std::optional<DialogField> field) {
    m_focused = field;
    m_page_button_focused = false;
    keyring_box.focused = false;
    for (std::size_t i = 0; i < m_inputs.size(); ++i)
        m_inputs[i].set_focused(field && index(*field) == i);
}

void ConnectionDialog::cancel() {
    m_open = false;
    set_focus(std::nullopt);
}

// Matches the layout, which reserves a keyring area only on a server engine's Connection page.
bool ConnectionDialog::keyring_box_visible() const {
    return is_server(m_engine) && m_page == DialogPage::Connection;
}

std::span<DialogField const> ConnectionDialog::visible_fields() const {
    if (is_server(m_engine))
        return m_page == DialogPage::Security ? std::span<DialogField const>(k_security_fields)
                                              : std::span<DialogField const>(k_server_fields);
    return k_sqlite_fields;
}

bool ConnectionDialog::is_visible(DialogField field) const {
    auto const fields = visible_fields();
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// Starts from create(m_engine) and keeps the edited profile's id, so update_connection replaces
// that same profile. A name that is blank after trimming becomes "Untitled". Host, database, user,
// password and paths are kept exactly as typed. A port that does not parse falls back to the
// engine's default. For SQLite the TLS and SSH parts keep create's values.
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
    if (is_server(m_engine)) {
        profile.tls.mode = tls_mode();
        profile.tls.ca_file = input(DialogField::TlsCaFile).text();
        profile.tls.cert_file = input(DialogField::TlsCertFile).text();
        profile.tls.key_file = input(DialogField::TlsKeyFile).text();
        profile.ssh.host = trimmed(input(DialogField::SshHost).text());
        // An empty, invalid or zero SSH port becomes 22.
        profile.ssh.port = parse_port(input(DialogField::SshPort).text()).value_or(22);
        if (profile.ssh.port == 0)
            profile.ssh.port = 22;
        profile.ssh.user = trimmed(input(DialogField::SshUser).text());
        profile.ssh.key_file = input(DialogField::SshKeyFile).text();
    }
    return profile;
}

// Only one picker runs at a time: the call returns while a request is outstanding. browse_target
// records which input the answer goes into.
void browse_for_file(DbClientApp& app) {
    auto& dialog = app.dialog;
    if (dialog.browse)
        return;
    dialog.browse_target = DialogField::FilePath;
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

// FilePath goes to the SQLite-specific request. Other fields are refused while a pick is
// outstanding or when they have no Browse… button.
void browse_for_field(DbClientApp& app, DialogField field) {
    auto& dialog = app.dialog;
    if (field == DialogField::FilePath) {
        browse_for_file(app);
        return;
    }
    if (dialog.browse || !has_browse_button(field))
        return;
    dialog.browse_target = field;
    auto request = ui::PickRequest::open(dialog_field_info(field).access_label, "Choose");
    // The three TLS fields get a certificate-and-key filter first. The SSH key file gets only "All
    // files".
    if (field != DialogField::SshKeyFile)
        // Filters the request in place.
        static_cast<void>(std::move(request).filter(
            ui::FileFilter("Certificates and keys").glob("*.pem").glob("*.crt").glob("*.key")));
    dialog.browse = std::move(request)
                        .filter(ui::FileFilter("All files").glob("*"))
                        .thread_name("db-client-browse")
                        .send();
}

void poll_browse(DbClientApp& app) {
    auto& dialog = app.dialog;
    if (!dialog.browse)
        return;
    // try_recv does not block. A pending answer keeps the request for the next poll.
    auto answer = dialog.browse->try_recv();
    if (std::holds_alternative<ui::PickPending>(answer))
        return;
    dialog.browse.reset();
    if (auto const* picked = std::get_if<ui::PickedPath>(&answer)) {
        DialogField const target = dialog.browse_target;
        // The path is applied only if the dialog is still open and the target field is still
        // visible. If the dialog closed or changed page meanwhile, the path is dropped. A
        // cancelled pick changes nothing.
        if (dialog.is_open() && dialog.is_visible(target)) {
            dialog.input(target).set_text(picked->path.string());
            dialog.set_focus(target);
        }
    } else if (auto const* error = std::get_if<ui::PickError>(&answer)) {
        app.session.status = AppStatus::failed(error->message);
    }
}

namespace {

// Before the dialog closes: what its keyring box asks for (keyring_passwords.hpp).
void save_keyring_choice(DbClientApp& app, ConnectionProfile const& profile) {
    // A SQLite profile has no password, so there is no keyring choice to apply.
    if (profile.engine == EngineKind::Sqlite)
        return;
    // before is the stored profile being edited, or null for a new connection. The box's checked
    // and touched state is passed along with both profiles.
    ConnectionProfile const* before = nullptr;
    if (auto const& id = app.dialog.editing()) {
        for (auto const& p : app.session.profiles)
            if (p.id == *id)
                before = &p;
    }
    auto const& box = app.dialog.keyring_box;
    apply_keyring_choice(app, before, profile, box.checked, box.touched);
}

} // namespace

void save_dialog(DbClientApp& app) {
    // The URI in Host is read first, so build_profile sees the fields it filled. A URI that cannot
    // be read stops the save.
    if (auto error = app.dialog.take_uri_from_host()) {
        // The form stays open with the URI, so it can be corrected.
        app.session.status = AppStatus::failed(std::move(*error));
        return;
    }
    ConnectionProfile profile = app.dialog.build_profile();
    // editing is read before the dialog closes and decides between updating the stored profile and
    // adding a new one.
    bool const editing = app.dialog.editing().has_value();
    save_keyring_choice(app, profile);
    app.dialog.cancel();
    if (editing)
        app.update_connection(std::move(profile));
    else
        app.save_connection(std::move(profile));
}

// ---- events

namespace {

// A server engine's dialog has a page button after the last field.
bool has_page_button(ConnectionDialog const& dialog) {
    return is_server(dialog.engine());
}

void toggle_page(ConnectionDialog& dialog) {
    // Flips between the two pages. set_page refuses Security for SQLite, so on SQLite this stays
    // on Connection.
    dialog.set_page(dialog.page() == DialogPage::Connection ? DialogPage::Security
                                                            : DialogPage::Connection);
}

// After the Host field changed: a pasted URI fills the form; one that cannot be read says why.
void read_uri_in_host(DbClientApp& app) {
    if (auto error = app.dialog.take_uri_from_host())
        app.session.status = AppStatus::failed(std::move(*error));
}

// Tab and Shift+Tab through the keyring box, which follows the password field: true when the
// move involved the box. A disabled box is skipped; its reason is read from its node.
bool tab_through_keyring_box(ConnectionDialog& dialog, bool back) {
    // The keyring box takes no part in Tab when it is hidden or disabled, and normal field order
    // applies.
    auto& box = dialog.keyring_box;
    if (!dialog.keyring_box_visible() || !box.enabled())
        return false;
    // Tab order around the box is Password, box, page button. Shift+Tab walks it back.
    if (box.focused) {
        if (back)
            dialog.set_focus(DialogField::Password);
        else
            dialog.focus_page_button();
        return true;
    }
    bool const from_password = !back && dialog.focused() == DialogField::Password;
    bool const from_page_button = back && dialog.page_button_focused();
    if (!from_password && !from_page_button)
        return false;
    dialog.set_focus(std::nullopt);
    box.focused = true;
    return true;
}

// Every key is marked handled, so nothing reaches the window behind an open dialog. The checks run
// in order. Enter or Space on the page button toggles the page before Enter can save. Tab out of
// Host reads a URI before focus moves. Escape closes.
void handle_key(DbClientApp& app, ui::KeyEvent const& key, ui::EventContext& ctx) {
    auto& dialog = app.dialog;
    ctx.set_handled();
    if (key.pressed && dialog.page_button_focused() &&
        (key.is(ui::NamedKey::Enter) || key.is(ui::NamedKey::Space))) {
        toggle_page(dialog);
        return;
    }
    // Enter saves from any focus other than the page button, including the keyring box, because
    // this check runs before the box gets keys.
    if (key.pressed && key.is(ui::NamedKey::Enter)) {
        save_dialog(app);
        return;
    }
    // There is no return here: the same Tab goes on to move focus below.
    if (key.pressed && key.is(ui::NamedKey::Tab) && dialog.focused() == DialogField::Host)
        read_uri_in_host(app);
    if (key.pressed && key.is(ui::NamedKey::Escape)) {
        dialog.cancel();
        return;
    }
    if (key.pressed && key.is(ui::NamedKey::Tab) &&
        tab_through_keyring_box(dialog, key.modifiers.shift))
        return;
    // A focused keyring box takes every key that was not handled above.
    if (dialog.keyring_box.focused) {
        dialog.keyring_box.handle_key(key);
        return;
    }
    if (key.pressed && key.is(ui::NamedKey::Tab)) {
        // The engine switch (no field focused) is the stop before the first field and after
        // the last; Shift+Tab walks back, so the form can be travelled both ways.
        // A server engine's page button is the stop after the last field.
        auto const fields = dialog.visible_fields();
        // On a server Connection page n = 6 (Name … Password). Tab from Password (i = 5) goes to
        // the page button. Shift+Tab from Name (i = 0) clears focus, which hands the keyboard to
        // the engine switch. Tab with nothing focused goes to Name. Shift+Tab with nothing focused
        // goes to the page button on a server and to the last field on SQLite.
        auto const n = fields.size();
        bool const back = key.modifiers.shift;
        bool const page_button = has_page_button(dialog);
        if (dialog.page_button_focused()) {
            // From the page button, Tab goes to the switch (no field focused) and Shift+Tab goes
            // to the last visible field.
            dialog.set_focus(back ? std::optional(fields.back()) : std::nullopt);
            return;
        }
        auto const at = dialog.focused()
                            ? std::find(fields.begin(), fields.end(), *dialog.focused())
                            : fields.end();
        if (at == fields.end()) {
            if (back && page_button)
                dialog.focus_page_button();
            else
                dialog.set_focus(back ? fields.back() : fields.front());
        } else {
            auto const i = static_cast<std::size_t>(at - fields.begin());
            bool const leaves = back ? i == 0 : i + 1 == n;
            if (leaves && !back && page_button)
                dialog.focus_page_button();
            else
                dialog.set_focus(leaves ? std::nullopt
                                        : std::optional(fields[back ? i - 1 : i + 1]));
        }
        return;
    }
    // Runs only on the Security page with no field and no page button focused. The arrows cycle
    // the TLS modes and wrap: from Disable (0), ArrowLeft gives (0 + 5 − 1) % 5 = 4, VerifyFull.
    // The choice is stored as an explicit mode.
    if (key.pressed && !dialog.focused() && !dialog.page_button_focused() &&
        dialog.page() == DialogPage::Security &&
        (key.is(ui::NamedKey::ArrowLeft) || key.is(ui::NamedKey::ArrowRight))) {
        // The TLS mode switch has the keyboard.
        auto const at = static_cast<std::size_t>(
            std::find(k_tls_modes.begin(), k_tls_modes.end(), dialog.tls_mode()) -
            k_tls_modes.begin());
        std::size_t const n = k_tls_modes.size();
        std::size_t const next = key.is(ui::NamedKey::ArrowLeft) ? (at + n - 1) % n : (at + 1) % n;
        dialog.set_tls_mode(k_tls_modes[next]);
        return;
    }
    // The arrows cycle the engines and wrap: from Sqlite (0), ArrowLeft gives (0 + 2) % 3 = 2,
    // Mysql. They go through set_engine, so the port default and page rules apply as for a click.
    if (key.pressed && !dialog.focused() && !dialog.page_button_focused() &&
        (key.is(ui::NamedKey::ArrowLeft) || key.is(ui::NamedKey::ArrowRight))) {
        // The engine switch has the keyboard: the arrows choose the engine, as a click does.
        constexpr std::array engines{EngineKind::Sqlite, EngineKind::Postgres, EngineKind::Mysql};
        auto const at = static_cast<std::size_t>(
            std::find(engines.begin(), engines.end(), dialog.engine()) - engines.begin());
        std::size_t const next = key.is(ui::NamedKey::ArrowLeft) ? (at + 2) % 3 : (at + 1) % 3;
        dialog.set_engine(engines[next]);
        return;
    }
    if (auto f = dialog.focused()) {
        // The input gets a fresh, unhandled context. Its handled flag is discarded, since the
        // outer one is already set.
        ui::EventContext inner{ctx.now, ctx.scale, false};
        dialog.input(*f).handle_event(key, inner);
        // A paste fills the form at once; a URI typed by hand is read when the field is left.
        bool const paste =
            key.pressed && ((key.modifiers.control && (key.is_char("v") || key.is_char("V"))) ||
                            (key.modifiers.shift && key.is(ui::NamedKey::Insert)));
        if (*f == DialogField::Host && paste)
            read_uri_in_host(app);
    }
}

} // namespace

// Returns false only while the dialog is closed. When it is open, every event is consumed, which
// makes the dialog modal.
bool handle_dialog_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    auto& dialog = app.dialog;
    if (!dialog.is_open())
        return false;

    if (auto const* key = std::get_if<ui::KeyEvent>(&event)) {
        handle_key(app, *key, ctx);
        return true;
    }
    if (auto const* moved = std::get_if<ui::PointerMoved>(&event)) {
        // The pointer is stored for hover drawing, and every visible input is sent the move.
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
        // A press anywhere first reads a URI left in Host, as leaving the field by Tab does.
        if (dialog.focused() == DialogField::Host)
            read_uri_in_host(app);
        // Hit tests run in a fixed order: Cancel, Save, the SQLite Browse…, other Browse… buttons,
        // page button, TLS chips, keyring box, engine chips, then fields. The first hit wins. The
        // rectangles come from the last draw.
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
        for (auto const& b : dialog.browse_rects) {
            if (b.rect.contains(p)) {
                browse_for_field(app, b.field);
                return true;
            }
        }
        if (!dialog.page_rect.is_empty() && dialog.page_rect.contains(p)) {
            toggle_page(dialog);
            return true;
        }
        for (auto const& [mode, rect] : dialog.tls_chips) {
            if (rect.contains(p)) {
                dialog.set_tls_mode(mode);
                dialog.set_focus(std::nullopt);
                return true;
            }
        }
        if (dialog.keyring_box_visible() && dialog.keyring_box.handle_press(p)) {
            dialog.set_focus(std::nullopt);
            // Pressing the box focuses it only when it is enabled.
            dialog.keyring_box.focused = dialog.keyring_box.enabled();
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
            // is_visible guards against rectangles that do not belong to the page now shown.
            if (field.rect.contains(p) && dialog.is_visible(field.field)) {
                hit = field.field;
                break;
            }
        }
        // A press on no field clears focus, which leaves the keyboard with the engine or TLS
        // switch.
        dialog.set_focus(hit);
        // The press also places the caret inside the field it focused.
        if (hit) {
            ui::EventContext inner{ctx.now, ctx.scale, false};
            dialog.input(*hit).handle_event(event, inner);
        }
        return true;
    }
    // Every other event, such as a release, goes to the focused input with the outer context.
    if (auto f = dialog.focused())
        dialog.input(*f).handle_event(event, ctx);
    ctx.set_handled();
    return true;
}

// There is no IME rectangle unless the dialog is open with a field focused.
std::optional<ui::Rect> dialog_ime_rect(DbClientApp const& app) {
    auto const& dialog = app.dialog;
    if (!dialog.is_open() || !dialog.focused())
        return std::nullopt;
    return dialog.input(*dialog.focused()).ime_cursor_rect();
}

// ---- drawing

namespace {

constexpr double k_margin = 16.0;  // between the dialog and the window's edges
constexpr double k_padding = 24.0; // inside the dialog
// The Host and User columns' share of a two-column row, and the narrowest inner width that
// still holds two columns.
constexpr double k_first_share = 280.16 / 412.0;
// At full width the inner width is 460 − 48 = 412, so the split falls 280.16 from the left. Port
// then spans from split + 12 to the right edge, 119.84 wide. Below 300 each field takes a row of
// its own.
constexpr double k_two_columns = 300.0;
constexpr float k_title_points = 18.0f;
constexpr float k_chip_points = 12.5f;
constexpr float k_label_points = 11.0f;
constexpr float k_note_points = 10.5f;

} // namespace

// Lays out the Connection page. It is the same as the page-aware overload called with
// DialogPage::Connection.
DialogLayout layout_connection_dialog(EngineKind engine, ui::Rect const& window,
                                      ui::TextRenderer& text, KeyringBox const& box) {
    return layout_connection_dialog(engine, DialogPage::Connection, window, text, box);
}

// Every position is computed from the dialog's top-left corner and moved into the window at the
// end. The width is min(460, window − 32), never below 0. A 400-wide window gives width 368 and
// inner 320, still two columns. A 340-wide window gives 308 and inner 260, one field per row.
DialogLayout layout_connection_dialog(EngineKind engine, DialogPage page, ui::Rect const& window,
                                      ui::TextRenderer& text, KeyringBox const& box) {
    DialogLayout l;
    // Security is used only for server engines, so a SQLite engine with page Security still lays
    // out its Connection page.
    bool const security = page == DialogPage::Security && is_server(engine);
    double const width = std::max(0.0, std::min(k_width, window.width() - 2 * k_margin));
    double const inner = std::max(0.0, width - 2 * k_padding);
    double const left = k_padding;
    double const right = k_padding + inner;
    // Laid out from the dialog's top-left corner, then moved into place.
    double y = 20.0;
    l.title = {left, y};
    // The title's height is measured on "New connection" for both titles, so the layout does not
    // move between new and edit.
    y += text.measure("New connection", k_title_points).height + 12.0;

    double const label_h = text.measure("Hg", k_label_points).height;
    // Chips are at least 32 high, or the chip text's height plus 12 when that is taller.
    double const chip_h = std::max(32.0, text.measure("Hg", k_chip_points).height + 12.0);
    if (security) {
        // The TLS mode switch stands where the engine switch stands on the first page.
        l.tls_label = {left, y};
        y += label_h + 4.0;
        // Five equal TLS slots with a 4 gap, against three engine slots with a 6 gap. At inner 412
        // a TLS chip is 412 / 5 − 4 = 78.4 wide and an engine chip is 137.33 − 6 ≈ 131.33 wide.
        double const tls_slot = inner / static_cast<double>(k_tls_modes.size());
        for (std::size_t i = 0; i < k_tls_modes.size(); ++i) {
            double const x0 = left + tls_slot * static_cast<double>(i);
            l.tls_chips.push_back({x0, y, x0 + std::max(0.0, tls_slot - 4.0), y + chip_h});
        }
    } else {
        double const slot = inner / 3.0;
        for (std::size_t i = 0; i < 3; ++i) {
            double const x0 = left + slot * static_cast<double>(i);
            l.chips[i] = {x0, y, x0 + std::max(0.0, slot - 6.0), y + chip_h};
        }
    }
    y += chip_h + 16.0;

    double const input_h = std::max(28.0, text.measure("Hg", 13.0f).height + 10.0);
    // Every field in a row shares one y. The label sits at y, the input starts label height + 4
    // below it, and the next row begins 12 below the input.
    auto const row =
        [&](std::initializer_list<std::pair<DialogField, std::pair<double, double>>> fields) {
            for (auto const& [field, span] : fields)
                l.fields.push_back(
                    {field,
                     {span.first, y},
                     {span.first, y + label_h + 4.0, span.second, y + label_h + 4.0 + input_h}});
            y += label_h + 4.0 + input_h + 12.0;
        };
    if (security) {
        bool const two = inner >= k_two_columns;
        double const split = left + inner * k_first_share;
        row({{DialogField::TlsCaFile, {left, right}}});
        row({{DialogField::TlsCertFile, {left, right}}});
        row({{DialogField::TlsKeyFile, {left, right}}});
        if (two) {
            row({{DialogField::SshHost, {left, split}},
                 {DialogField::SshPort, {split + 12.0, right}}});
        } else {
            row({{DialogField::SshHost, {left, right}}});
            row({{DialogField::SshPort, {left, right}}});
        }
        row({{DialogField::SshUser, {left, right}}});
        row({{DialogField::SshKeyFile, {left, right}}});
        double const note_h = text.measure("Hg", k_note_points).height + 2.0;
        for (auto& line : ui::wrap_lines(text, k_ssh_note, ui::Font{k_note_points}, inner)) {
            l.note.push_back({std::move(line), {left, y}});
            y += note_h;
        }
        y += 8.0;
    } else if (is_server(engine)) {
        bool const two = inner >= k_two_columns;
        double const split = left + inner * k_first_share;
        row({{DialogField::Name, {left, right}}});
        if (two) {
            row({{DialogField::Host, {left, split}}, {DialogField::Port, {split + 12.0, right}}});
        } else {
            row({{DialogField::Host, {left, right}}});
            row({{DialogField::Port, {left, right}}});
        }
        row({{DialogField::Database, {left, right}}});
        if (two) {
            row({{DialogField::User, {left, split}},
                 {DialogField::Password, {split + 12.0, right}}});
        } else {
            row({{DialogField::User, {left, right}}});
            row({{DialogField::Password, {left, right}}});
        }
        double const note_h = text.measure("Hg", k_note_points).height + 2.0;
        for (auto& line : ui::wrap_lines(text, k_password_note, ui::Font{k_note_points}, inner)) {
            l.note.push_back({std::move(line), {left, y}});
            y += note_h;
        }
        y += 8.0;
        // The keyring box is measured for the inner width, so its wrapped text sets how much room
        // it gets.
        double const box_h = keyring_box_height(box, inner, text);
        l.keyring = {left, y, right, y + box_h};
        y += box_h + 8.0;
    } else {
        row({{DialogField::Name, {left, right}}});
        row({{DialogField::FilePath, {left, right}}});
    }

    y += 4.0;
    // Save is right-aligned and Cancel sits 10 to its left. Their widths are at least 76 and 90,
    // or the label plus 28.
    double const cancel_w = std::max(90.0, text.measure("Cancel", 12.5f).width + 28.0);
    double const save_w = std::max(76.0, text.measure("Save", 12.5f).width + 28.0);
    l.save = {right - save_w, y, right, y + 32.0};
    l.cancel = {l.save.x0 - 10.0 - cancel_w, y, l.save.x0 - 10.0, y + 32.0};
    if (is_server(engine)) {
        double const page_w =
            std::max(90.0, text.measure(security ? "Back" : "Security…", 12.5f).width + 28.0);
        // The page button starts at the left edge and is capped to end 10 before Cancel, so the
        // two never overlap.
        l.page_button = {left, y, std::min(left + page_w, l.cancel.x0 - 10.0), y + 32.0};
    }
    // The dialog's height is the buttons' bottom edge plus 16.
    double const height = y + 32.0 + 16.0;

    // Centred; a window shorter than the dialog keeps its top in view.
    double const x0 = window.x0 + (window.width() - width) / 2.0;
    // In a window shorter than the dialog, y0 stays at window.y0. The top stays in view and the
    // bottom runs past the window.
    double const y0 = window.y0 + std::max(0.0, (window.height() - height) / 2.0);
    ui::Point const d{x0, y0};
    // Every position is moved by d. Rectangles use translate, and points get x0 and y0 added.
    l.box = ui::Rect{0.0, 0.0, width, height}.translate(d);
    l.title = {l.title.x + x0, l.title.y + y0};
    for (auto& chip : l.chips)
        chip = chip.translate(d);
    for (auto& f : l.fields) {
        f.label = {f.label.x + x0, f.label.y + y0};
        f.input = f.input.translate(d);
    }
    for (auto& line : l.note)
        line.at = {line.at.x + x0, line.at.y + y0};
    if (!l.keyring.is_empty())
        l.keyring = l.keyring.translate(d);
    l.cancel = l.cancel.translate(d);
    l.save = l.save.translate(d);
    l.tls_label = {l.tls_label.x + x0, l.tls_label.y + y0};
    for (auto& chip : l.tls_chips)
        chip = chip.translate(d);
    if (!l.page_button.is_empty())
        l.page_button = l.page_button.translate(d);
    return l;
}

namespace {

// Draws only when the layout has TLS chips, which happens only on the Security page. Each chip is
// recorded with its mode in dialog.tls_chips for presses. The chosen chip is filled with the
// accent colour, and the others get a card that tints under the pointer.
void draw_tls_switch(ConnectionDialog& dialog, ui::Scene& scene, ui::TextRenderer& text,
                     ui::Theme const& theme, DialogLayout const& l) {
    if (l.tls_chips.empty())
        return;
    auto const& c = theme.colors;
    // The label's width runs from the first chip's left edge to the last chip's right edge.
    double const inner = l.tls_chips.back().x1 - l.tls_chips.front().x0;
    text.draw_text(scene, "TLS mode", k_label_points, l.tls_label, c.text_secondary, inner);
    TlsMode const chosen = dialog.tls_mode();
    for (std::size_t i = 0; i < l.tls_chips.size() && i < k_tls_modes.size(); ++i) {
        ui::Rect const chip = l.tls_chips[i];
        dialog.tls_chips.emplace_back(k_tls_modes[i], chip);
        bool const current = k_tls_modes[i] == chosen;
        ui::Color label_color = c.text_primary;
        if (current) {
            scene.fill_rounded_rect(chip, chip.capped_radius(6.0), c.accent);
            label_color = ui::Colors::on_surface(c.accent);
        } else {
            ui::surface::card(scene, chip, 6.0,
                              chip.contains(dialog.pointer) ? c.ink.with_alpha8(18)
                                                            : c.input_ground);
            ui::surface::edge_outline(scene, chip, 6.0, c.input_edge);
        }
        std::string_view const label = tls_mode_name(k_tls_modes[i]);
        constexpr float k_points = 11.0f;
        ui::TextSize const size = text.measure(label, k_points);
        // A label wider than the chip less 6 is clipped to that room, and a narrower one is
        // centred.
        double const room = std::max(0.0, chip.width() - 6.0);
        double const shown = std::min(size.width, room);
        text.draw_text(
            scene, label, k_points,
            {chip.x0 + (chip.width() - shown) / 2.0, chip.y0 + (chip.height() - size.height) / 2.0},
            label_color, size.width > room ? std::optional(room) : std::nullopt);
        // The chosen chip is ringed only when no field and no page button is focused, which is
        // when the arrows change the mode.
        if (current && !dialog.focused() && !dialog.page_button_focused())
            ui::draw_focus_ring(scene, theme, chip, 6.0);
    }
}

} // namespace

// Every hit list is cleared before the open check, so a closed dialog leaves no targets. An open
// one rebuilds them from this frame's layout.
void draw_connection_dialog(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                            ui::Theme const& theme) {
    auto& dialog = app.dialog;
    dialog.engine_chips.clear();
    dialog.field_rects.clear();
    dialog.browse_rect = {};
    dialog.browse_rects.clear();
    dialog.tls_chips.clear();
    dialog.page_rect = {};
    if (!dialog.is_open())
        return;
    auto const& c = theme.colors;
    ui::Color const hover = c.ink.with_alpha8(18);
    ui::Rect const window = app.layout.layout.window;
    DialogLayout const l = layout_connection_dialog(dialog.engine(), dialog.page(), window, text,
                                                    dialog.keyring_box);

    // 1. Scrim over everything.
    scene.fill_rect(window, c.scrim);

    // 2. The panel.
    ui::Rect const box = l.box;
    dialog.dialog_rect = box;
    ui::Color const ground = ui::chrome::shell::panel_ground(theme);
    scene.fill_rounded_rect(box, std::min(std::min(box.width(), box.height()) / 2.0, 12.0), ground);
    ui::surface::edge_outline(scene, box, 12.0, ui::chrome::shell::panel_border(theme));
    double const inner = std::max(0.0, box.width() - 2 * k_padding);

    // 3. Title.
    text.draw_text(scene, dialog.title(), k_title_points, l.title, c.text_primary, inner);

    // 4. Engine chips, or on the security page the TLS mode switch.
    draw_tls_switch(dialog, scene, text, theme, l);
    constexpr std::array engines{EngineKind::Sqlite, EngineKind::Postgres, EngineKind::Mysql};
    // Engine chips are drawn only when the layout has no TLS chips, so on the Security page the
    // TLS switch takes their place.
    for (std::size_t i = 0; i < engines.size() && l.tls_chips.empty(); ++i) {
        ui::Rect const chip = l.chips[i];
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
            ui::surface::edge_outline(scene, chip, 6.0, c.input_edge);
        }
        std::string_view const label = engine_label(engines[i]);
        ui::TextSize const size = text.measure(label, k_chip_points);
        double const room = std::max(0.0, chip.width() - 8.0);
        double const shown = std::min(size.width, room);
        text.draw_text(
            scene, label, k_chip_points,
            {chip.x0 + (chip.width() - shown) / 2.0, chip.y0 + (chip.height() - size.height) / 2.0},
            label_color, size.width > room ? std::optional(room) : std::nullopt);
        // No field focused: the switch has the keyboard, ringed on its chosen engine.
        if (current && !dialog.focused() && !dialog.page_button_focused() &&
            !dialog.keyring_box.focused)
            ui::draw_focus_ring(scene, theme, chip, 6.0);
    }

    // 5, 6. Fields and their inputs; an unfocused input keeps an outline, so it reads as a
    // field on a ground of its own colour.
    for (auto const& f : l.fields) {
        // A file path leaves room for its Browse… button.
        bool const browse = has_browse_button(f.field);
        ui::Rect r = f.input;
        // A field with Browse… gives up 96 on its right. The button fills the space from 10 past
        // the narrowed input to the original edge, 86 wide.
        if (browse)
            r.x1 = std::max(r.x0, r.x1 - 96.0);
        text.draw_text(scene, dialog_field_info(f.field).label, k_label_points, f.label,
                       c.text_secondary, r.width());
        if (browse) {
            ui::Rect const button{r.x1 + 10.0, r.y0, f.input.x1, r.y1};
            if (f.field == DialogField::FilePath)
                dialog.browse_rect = button;
            else
                dialog.browse_rects.push_back({f.field, button});
            ui::Button::paint(scene, text, theme, button, "Browse…", 6.0, 12.5f,
                              button.contains(dialog.pointer), ui::ButtonStyle::Neutral);
        }
        // The recorded field rectangle is the narrowed one, so the field and its button do not
        // overlap.
        dialog.field_rects.push_back({f.field, r});
        auto& input = dialog.input(f.field);
        double const radius = std::min(std::min(r.width(), r.height()) / 2.0, 6.0);
        scene.fill_rounded_rect(r, radius, c.input_ground);
        if (input.focused())
            scene.stroke_rounded_rect(r, 6.0, 1.5, c.focus);
        else
            ui::surface::edge_outline(scene, r, 6.0, c.input_edge);
        // The input's text area is set 10 in from each side of the drawn field.
        input.apply_layout_external({r.x0 + 10, r.y0, r.x1 - 10, r.y1});
        input.draw(scene, text, theme);
    }

    // 7. The password note, wrapped to the dialog's width.
    for (auto const& line : l.note)
        text.draw_text(scene, line.text, k_note_points, line.at, c.text_secondary, inner);
    // The box's rectangle is cleared every frame before the box is drawn, which happens only when
    // the layout reserved a keyring area.
    dialog.keyring_box.rect = {};
    if (!l.keyring.is_empty())
        draw_keyring_box(dialog.keyring_box, scene, text, theme, {l.keyring.x0, l.keyring.y0},
                         l.keyring.width());

    // 8. Buttons: the page button on the left.
    if (!l.page_button.is_empty()) {
        // page_rect is set only when the page button is drawn, so a SQLite dialog keeps the empty
        // rectangle that the press handler skips.
        dialog.page_rect = l.page_button;
        bool const security = dialog.page() == DialogPage::Security;
        ui::Button::paint(scene, text, theme, dialog.page_rect, security ? "Back" : "Security…",
                          6.0, 12.5f, dialog.page_rect.contains(dialog.pointer),
                          ui::ButtonStyle::Neutral);
        if (dialog.page_button_focused())
            ui::draw_focus_ring(scene, theme, dialog.page_rect, 6.0);
    }
    // Cancel and Save are recorded every open frame for the press handler.
    dialog.cancel_rect = l.cancel;
    dialog.save_rect = l.save;
    ui::Button::paint(scene, text, theme, dialog.cancel_rect, "Cancel", 6.0, 12.5f,
                      dialog.cancel_rect.contains(dialog.pointer), ui::ButtonStyle::Neutral);
    ui::Button::paint(scene, text, theme, dialog.save_rect, "Save", 6.0, 12.5f,
                      dialog.save_rect.contains(dialog.pointer), ui::ButtonStyle::Primary);
}

} // namespace dbc::view
