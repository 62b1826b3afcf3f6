#pragma once

// The small modal that asks for a connection's password when the server wants one and none is
// in memory, or when the one given was refused (the server's reason shown). It names the
// connection, its user and host; Enter connects, Escape cancels. The password is remembered
// for this session only, as the connection dialog's is. It takes keyboard focus when it opens
// and gives the editor its focus back when it closes. UI thread only.

#include "app/ui/keyring_box.hpp"
#include "engines/engine.hpp"
#include "engines/uuid.hpp"
#include "platform/ui/a11y.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/semantic.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widgets/text_input.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

class PasswordPrompt {
public:
    PasswordPrompt();

    // Opens for `profile`; `reason` is the server's refusal, empty when no password was given.
    // The field starts empty and focused.
    void open(ConnectionProfile const& profile, std::string reason, bool editor_had_focus);
    // Closes and forgets the typed text.
    void close();

    bool is_open() const { return m_open; }
    Uuid const& connection_id() const { return m_connection_id; }
    // "Password for {name}".
    std::string const& title() const { return m_title; }
    // "User {user} on {host}:{port}" (the user part left out when empty).
    std::string const& detail() const { return m_detail; }
    std::string const& reason() const { return m_reason; }
    bool editor_had_focus() const { return m_editor_had_focus; }

    ui::TextInput& input() { return m_input; }
    ui::TextInput const& input() const { return m_input; }

    // Recorded while drawing.
    ui::Point pointer;
    ui::Rect box;
    ui::Rect field_rect;
    ui::Rect cancel_rect;
    ui::Rect connect_rect;
    // "Remember password in the keyring", below the note; Tab moves between it and the field.
    KeyringBox keyring_box;

private:
    ui::TextInput m_input;
    bool m_open = false;
    bool m_editor_had_focus = false;
    Uuid m_connection_id;
    std::string m_title;
    std::string m_detail;
    std::string m_reason;
};

// After the worker's answers: opens the prompt when the session asks for a password (the
// profile must still be listed), taking focus from the editor.
void open_password_prompt_if_wanted(DbClientApp& app);
// Connect: remembers the typed password for the connection, closes and connects it.
void submit_password_prompt(DbClientApp& app);
// Cancel: closes without connecting; the status keeps the server's reason.
void cancel_password_prompt(DbClientApp& app);

// Every event while the prompt is open; true when the prompt took it (always, while open).
bool handle_password_prompt_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx);
// Drawn over everything when open; records the rectangles.
void draw_password_prompt(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                          ui::Theme const& theme);
// A Dialog named by its title, with the password field (protected), Cancel and Connect.
ui::a11y::AccessNode password_prompt_accessibility(DbClientApp const& app);
// Only "db.password." ids while the prompt is open.
ui::ActionResult password_prompt_action(DbClientApp& app, std::string_view id,
                                        ui::SemanticAction const& action);

} // namespace dbc::view
