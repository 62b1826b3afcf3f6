#pragma once

// The modal form that describes a new connection: name, engine, and either the server's
// host, port, database, user and password or an SQLite file path. While open it takes every
// event of the window and is drawn over everything else. UI thread only.

#include "app/ui/keyring_box.hpp"
#include "engines/engine.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/portal.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widgets/text_input.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

// Input indexes, in the order the inputs are created. The fields after FilePath are on the
// security page of a server engine's dialog.
enum class DialogField : std::uint8_t {
    Name,
    Host,
    Port,
    Database,
    User,
    Password,
    FilePath,
    TlsCaFile,
    TlsCertFile,
    TlsKeyFile,
    SshHost,
    SshPort,
    SshUser,
    SshKeyFile,
};
inline constexpr std::size_t k_dialog_field_count = 14;

// The connection fields, or the TLS and SSH settings of a server engine: a second page keeps
// the dialog within a small window.
enum class DialogPage : std::uint8_t { Connection, Security };

// The TLS mode a new profile starts with until the user picks one: verify-full for PostgreSQL
// on a host that is not loopback, prefer otherwise.
TlsMode default_tls_mode(EngineKind engine, std::string_view host);

// Fields whose Browse… button asks the portal for a file.
bool has_browse_button(DialogField field);

struct DialogFieldInfo {
    char const* label;    // drawn above the input
    char const* input_id; // the input's own id
    char const* key;      // the variable part of its semantic id
    char const* access_label;
};

DialogFieldInfo const& dialog_field_info(DialogField field);

// The port as typed: an optional "+", then decimal digits only, at most 65535. Nothing for
// anything else (empty, a lone sign, "-", other characters, overflow).
std::optional<std::uint16_t> parse_port(std::string_view text);

struct EngineChip {
    EngineKind engine = EngineKind::Postgres;
    ui::Rect rect;
};

struct FieldRect {
    DialogField field = DialogField::Name;
    ui::Rect rect;
};

class ConnectionDialog {
public:
    ConnectionDialog();

    // open = true, PostgreSQL, name "New connection", host "localhost", port "5432", the other
    // inputs emptied, focus on the name.
    void open_with_defaults();
    // Edit mode: open, filled with the profile's fields (the password field stays empty, the
    // password is never shown), focus on the name; Save replaces that profile.
    void open_for_edit(ConnectionProfile const& profile);
    // The profile being edited; nothing for a new connection.
    std::optional<Uuid> const& editing() const { return m_editing; }
    // "New connection" or "Edit connection".
    std::string_view title() const;
    // Fills an empty port with the engine's default; focus leaves a field the engine hides.
    void set_engine(EngineKind engine);
    // Exactly that input is focused; every other one drops focus and selection.
    void set_focus(std::optional<DialogField> field);
    // Closes and clears focus.
    void cancel();

    DialogPage page() const { return m_page; }
    // Switches page (SQLite has only the first); focus moves to the page's switch.
    void set_page(DialogPage page);
    // The mode the TLS switch shows: the one picked or loaded, else default_tls_mode.
    TlsMode tls_mode() const;
    void set_tls_mode(TlsMode mode) { m_tls_mode = mode; }
    // The page button ("Security…" / "Back") has the keyboard.
    bool page_button_focused() const { return m_page_button_focused; }
    void focus_page_button();
    // When the Host field holds a connection URI, its parts fill the fields (the password only
    // into the password input, for this session). The error when the URI cannot be read;
    // nothing when the host is no URI.
    std::optional<std::string> take_uri_from_host();
    void close() { cancel(); }
    // The profile the form describes (a fresh id, or the edited profile's; not connected, not
    // the sample).
    ConnectionProfile build_profile() const;

    bool is_open() const { return m_open; }
    EngineKind engine() const { return m_engine; }
    std::optional<DialogField> focused() const { return m_focused; }
    // The visible fields of the current engine, in focus order.
    std::span<DialogField const> visible_fields() const;
    bool is_visible(DialogField field) const;

    ui::TextInput& input(DialogField field) { return m_inputs[index(field)]; }
    ui::TextInput const& input(DialogField field) const { return m_inputs[index(field)]; }

    // Recorded while drawing, read by the event handling and the accessibility tree.
    ui::Point pointer;
    std::vector<EngineChip> engine_chips;
    std::vector<FieldRect> field_rects;
    ui::Rect dialog_rect;
    ui::Rect cancel_rect;
    ui::Rect save_rect;
    // SQLite only: the Browse… button beside the file path, and the open picker it started.
    ui::Rect browse_rect;
    std::optional<ui::PickReceiver> browse;
    // The field the running picker fills (FilePath for the SQLite file).
    DialogField browse_target = DialogField::FilePath;
    // The security page's Browse… buttons, the TLS mode chips and the page button.
    std::vector<FieldRect> browse_rects;
    std::vector<std::pair<TlsMode, ui::Rect>> tls_chips;
    ui::Rect page_rect;
    // Server engines only: "Remember password in the keyring", after the password note.
    KeyringBox keyring_box;
    bool keyring_box_visible() const;

private:
    static std::size_t index(DialogField f) { return static_cast<std::size_t>(f); }
    // The security page's inputs from the profile; the first page shown.
    void reset_security(ConnectionProfile const& profile, std::optional<TlsMode> mode);

    std::array<ui::TextInput, k_dialog_field_count> m_inputs;
    bool m_open = false;
    EngineKind m_engine = EngineKind::Postgres;
    std::optional<DialogField> m_focused;
    std::optional<Uuid> m_editing;
    DialogPage m_page = DialogPage::Connection;
    // Nothing until the user picks a mode or a profile is loaded.
    std::optional<TlsMode> m_tls_mode;
    bool m_page_button_focused = false;
};

// Save: builds the profile, closes the dialog and hands the profile to save_connection, or in
// edit mode to update_connection.
void save_dialog(DbClientApp& app);

// Browse…: asks the portal for an existing SQLite file (one request at a time).
void browse_for_file(DbClientApp& app);
// Browse… beside a certificate, key or SSH key field: an existing file for that field.
void browse_for_field(DbClientApp& app, DialogField field);
// Takes the picker's answer, if it came: a chosen path fills the file path field; an error
// becomes the status. Called every frame.
void poll_browse(DbClientApp& app);

// Every event while the dialog is open; true when the dialog took it (always, while open).
bool handle_dialog_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx);

// Drawn last, over the whole window, when open. Records the dialog's rectangles.
void draw_connection_dialog(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                            ui::Theme const& theme);

// While the dialog is open: the caret rectangle of its focused input, for input methods.
std::optional<ui::Rect> dialog_ime_rect(DbClientApp const& app);

// Where everything of the dialog goes in `window`, measured with the fonts that draw it: the
// title, the engine chips, each field's label and input, the password note's lines and the
// buttons, stacked so that none overlaps another at any width and zoom. At most 460 wide;
// below about 350 the two-column rows (Host and Port, User and Password) stack.
struct DialogLayout {
    struct Field {
        DialogField field = DialogField::Name;
        ui::Point label; // the label's top-left
        ui::Rect input;
    };
    struct Line {
        std::string text;
        ui::Point at;
    };
    ui::Rect box;
    ui::Point title;
    std::array<ui::Rect, 3> chips; // SQLite, PostgreSQL, MySQL
    std::vector<Field> fields;
    std::vector<Line> note;
    // Server engines: the keyring box's row (empty otherwise).
    ui::Rect keyring;
    ui::Rect cancel;
    ui::Rect save;
    // The security page's TLS mode switch (five chips) and its label; the page button
    // ("Security…" on the first page of a server engine, "Back" on the second).
    std::vector<ui::Rect> tls_chips;
    ui::Point tls_label;
    ui::Rect page_button;
};
DialogLayout layout_connection_dialog(EngineKind engine, ui::Rect const& window,
                                      ui::TextRenderer& text, KeyringBox const& box = {});
DialogLayout layout_connection_dialog(EngineKind engine, DialogPage page, ui::Rect const& window,
                                      ui::TextRenderer& text, KeyringBox const& box = {});

} // namespace dbc::view
