/*
 * Runs the modal password prompt: opening it from a session request, routing every event to it
 * while it is open, drawing it, and exposing it to accessibility. open_password_prompt_if_wanted
 * takes the request out of app.session.password_wanted, looks up the listed profile, takes focus
 * from the editor and opens the prompt with its keyring box. handle_password_prompt_event consumes
 * every event while the prompt is open. Enter or Connect leads to submit_password_prompt, and
 * Escape or Cancel leads to cancel_password_prompt; both close the prompt and give the editor its
 * focus back if it had it. draw_password_prompt records box, field_rect, cancel_rect and
 * connect_rect, and the next events and the accessibility tree hit-test and report those
 * rectangles from the last drawn frame.
 */
#include "app/ui/password_prompt.hpp"

#include "app/connections.hpp"
#include "app/db_client_app.hpp"
#include "app/keyring_passwords.hpp"
#include "platform/ui/chrome.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace dbc::view {

namespace {

using ui::a11y::AccessNode;
using ui::a11y::Flags;
using ui::a11y::Role;

// The dialog is 400 wide, which leaves 352 for content between two 24-pixel margins.
constexpr double k_width = 400.0;
constexpr double k_inner = 352.0; // between the 24-pixel margins
constexpr char const* k_note = "Kept in memory for this session only, never written to disk.";
constexpr char const* k_field_label = "Password";

// With host h, port 5432 and an empty user this gives "On h:5432". With a user u it gives "User u
// on h:5432".
std::string detail_of(ConnectionProfile const& profile) {
    std::string const place = fmt::format("{}:{}", profile.host, profile.port);
    if (profile.user.empty())
        return fmt::format("On {}", place);
    return fmt::format("User {} on {}", profile.user, place);
}

constexpr float k_reason_points = 11.5f;

// The server's reason on at most two lines: the first breaks at the last space that fits, the
// second is elided.
std::vector<std::string> reason_lines(ui::TextRenderer& text, std::string_view reason) {
    // An empty reason yields no lines, so the drawn dialog adds no height for it.
    if (reason.empty())
        return {};
    if (text.measure(reason, k_reason_points).width <= k_inner)
        return {std::string(reason)};
    // Keeps the last space whose prefix still fits. The loop stops at the first prefix that is too
    // wide, since longer prefixes only measure wider.
    std::size_t split = std::string_view::npos;
    for (std::size_t at = reason.find(' '); at != std::string_view::npos;
         at = reason.find(' ', at + 1)) {
        if (text.measure(reason.substr(0, at), k_reason_points).width > k_inner)
            break;
        split = at;
    }
    // Not even the first word fits, so the whole reason becomes one elided line.
    if (split == std::string_view::npos)
        return {text.elide_to_width(reason, k_reason_points, k_inner)};
    // The second line starts after the chosen space, and whatever still overflows is elided.
    return {std::string(reason.substr(0, split)),
            text.elide_to_width(reason.substr(split + 1), k_reason_points, k_inner)};
}

void give_focus_back(DbClientApp& app, bool editor_had_focus) {
    // Focus returns only to an editor that had it, and the widget flag and
    // app.input.editor_focused are set together.
    if (!editor_had_focus)
        return;
    app.editor.editor().set_focused(true);
    app.input.editor_focused = true;
}

ConnectionProfile const* listed_profile(DbClientApp const& app, Uuid const& id) {
    auto const& profiles = app.session.profiles;
    auto it = std::find_if(profiles.begin(), profiles.end(),
                           [&](ConnectionProfile const& p) { return p.id == id; });
    // The pointer points into session.profiles and is only good while that vector is not changed.
    return it == profiles.end() ? nullptr : &*it;
}

} // namespace

PasswordPrompt::PasswordPrompt()
    : m_input(ui::TextInput::local()
                  .with_id("db_password_prompt_field")
                  .with_label(k_field_label)
                  .with_font_size(13.0f)
                  .with_password()) {}

// The keyring box is not set here; open_password_prompt_if_wanted resets it right after this call.
void PasswordPrompt::open(ConnectionProfile const& profile, std::string reason,
                          bool editor_had_focus) {
    m_open = true;
    m_editor_had_focus = editor_had_focus;
    m_connection_id = profile.id;
    m_title = fmt::format("Password for {}", profile.name);
    m_detail = detail_of(profile);
    m_reason = std::move(reason);
    // Clearing the field means text typed into an earlier prompt never shows in a new one.
    m_input.set_text("");
    m_input.set_focused(true);
}

namespace {

// Tab and Shift+Tab: between the field and the keyring box, when the box can be used.
void tab_in_prompt(PasswordPrompt& prompt) {
    auto& box = prompt.keyring_box;
    // When the keyring box cannot be used, Tab leaves focus on the field.
    if (!box.enabled())
        return;
    // Focus flips between the box and the field, so exactly one of the two holds it after each
    // Tab.
    box.focused = !box.focused;
    prompt.input().set_focused(!box.focused);
}

} // namespace

void PasswordPrompt::close() {
    m_open = false;
    m_input.set_text("");
    m_input.set_focused(false);
}

void open_password_prompt_if_wanted(DbClientApp& app) {
    // Taking the request out of the session means it is handled once. A request whose profile is
    // no longer listed is dropped.
    auto request = std::exchange(app.session.password_wanted, std::nullopt);
    if (!request)
        return;
    auto const* profile = listed_profile(app, request->connection_id);
    if (profile == nullptr)
        return;
    // When a prompt is already open, the editor has already lost focus, so the flag saved by the
    // first opening is kept instead of reading the editor's current focus.
    bool const editor_had_focus = app.password_prompt.is_open()
                                      ? app.password_prompt.editor_had_focus()
                                      : app.editor.editor().focused();
    app.editor.editor().set_focused(false);
    app.input.editor_focused = false;
    // Only a refusal carries the server's error. A missing password opens the prompt with no
    // reason line.
    std::string reason =
        request->need == PasswordNeed::Refused ? std::move(request->error) : std::string();
    app.password_prompt.open(*profile, std::move(reason), editor_had_focus);
    // The box starts checked only when the keyring reports this profile as kept; an unknown answer
    // counts as unchecked.
    app.password_prompt.keyring_box.reset(app.keyring.kept(profile->id).value_or(false));
}

void submit_password_prompt(DbClientApp& app) {
    auto& prompt = app.password_prompt;
    if (!prompt.is_open())
        return;
    // These values are copied before close(), because close() empties the input's text.
    Uuid const id = prompt.connection_id();
    std::string password = prompt.input().text();
    bool const editor_had_focus = prompt.editor_had_focus();
    KeyringBox const box = prompt.keyring_box;
    prompt.close();
    give_focus_back(app, editor_had_focus);
    auto& profiles = app.session.profiles;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        if (profiles[i].id != id)
            continue;
        // A checked box stores only a non-empty password. An unchecked box clears the keyring only
        // if the user changed it, so a box left untouched never erases a stored password.
        if (box.checked && !password.empty())
            app.keyring.store(profiles[i], password);
        else if (!box.checked && box.touched)
            app.keyring.clear(id);
        remember_password(app.session, id, std::move(password));
        // The profile is made active before connecting. If it was removed meanwhile, the loop
        // finds nothing and the closed prompt connects nothing.
        app.session.active_index = i;
        connect_active(app.session);
        return;
    }
}

void cancel_password_prompt(DbClientApp& app) {
    auto& prompt = app.password_prompt;
    if (!prompt.is_open())
        return;
    bool const editor_had_focus = prompt.editor_had_focus();
    prompt.close();
    give_focus_back(app, editor_had_focus);
}

// Returns false only when the prompt is closed. While it is open, every event is marked handled,
// even one the prompt does nothing with.
bool handle_password_prompt_event(DbClientApp& app, ui::Event const& event, ui::EventContext& ctx) {
    auto& prompt = app.password_prompt;
    if (!prompt.is_open())
        return false;
    ctx.set_handled();
    if (auto const* key = std::get_if<ui::KeyEvent>(&event)) {
        // Enter, Escape and Tab act only on press. Any other key goes to the keyring box when it
        // has focus, and otherwise to the field.
        if (key->pressed && key->is(ui::NamedKey::Enter)) {
            submit_password_prompt(app);
        } else if (key->pressed && key->is(ui::NamedKey::Escape)) {
            cancel_password_prompt(app);
        } else if (key->pressed && key->is(ui::NamedKey::Tab)) {
            // Tab never leaves the modal.
            tab_in_prompt(prompt);
        } else if (prompt.keyring_box.focused) {
            prompt.keyring_box.handle_key(*key);
        } else {
            // The field gets its own context built from ctx's time and scale, and its result is
            // not passed back into ctx.
            ui::EventContext inner{ctx.now, ctx.scale, false};
            prompt.input().handle_event(event, inner);
        }
        return true;
    }
    if (auto const* moved = std::get_if<ui::PointerMoved>(&event)) {
        // The pointer is kept so the next draw can show the hovered button.
        prompt.pointer = moved->logical();
        ui::EventContext inner{ctx.now, ctx.scale, false};
        prompt.input().handle_event(event, inner);
        return true;
    }
    // A primary press is tested against Cancel, Connect, the keyring box and then the field, in
    // that order. A press elsewhere does not close the modal.
    if (auto const* button = std::get_if<ui::ButtonEvent>(&event);
        button != nullptr && button->pressed && button->button == ui::PointerButton::Primary) {
        ui::Point const p = button->logical();
        prompt.pointer = p;
        if (prompt.cancel_rect.contains(p)) {
            cancel_password_prompt(app);
            return true;
        }
        if (prompt.connect_rect.contains(p)) {
            submit_password_prompt(app);
            return true;
        }
        if (prompt.keyring_box.handle_press(p)) {
            prompt.keyring_box.focused = true;
            prompt.input().set_focused(false);
            return true;
        }
        // A press on the field moves focus to it and then falls through so the field also receives
        // the press.
        if (prompt.field_rect.contains(p)) {
            prompt.keyring_box.focused = false;
            prompt.input().set_focused(true);
        }
    }
    ui::EventContext inner{ctx.now, ctx.scale, false};
    prompt.input().handle_event(event, inner);
    return true;
}

void draw_password_prompt(DbClientApp& app, ui::Scene& scene, ui::TextRenderer& text,
                          ui::Theme const& theme) {
    auto& prompt = app.password_prompt;
    if (!prompt.is_open())
        return;
    auto const& c = theme.colors;
    ui::Rect const window = app.layout.layout.window;
    scene.fill_rect(window, c.scrim);

    auto const reason = reason_lines(text, prompt.reason());
    double const box_h = keyring_box_height(prompt.keyring_box, k_inner, text);
    // Height is 212, plus 20 per reason line, plus 4 when there is a reason, plus the box height
    // and 12. For two reason lines and a 20-high box: 212 + 40 + 4 + 20 + 12 = 288.
    double const h =
        212.0 + 20.0 * static_cast<double>(reason.size()) + (reason.empty() ? 0 : 4) + box_h + 12.0;
    double const x0 = window.x0 + (window.width() - k_width) / 2.0;
    // The dialog is centred in the window and drawn over a scrim that covers everything.
    double const y0 = window.y0 + (window.height() - h) / 2.0;
    prompt.box = {x0, y0, x0 + k_width, y0 + h};
    scene.fill_rounded_rect(prompt.box, 12.0, ui::chrome::shell::panel_ground(theme));
    ui::surface::edge_outline(scene, prompt.box, 12.0, ui::chrome::shell::panel_border(theme));

    double const left = x0 + 24;
    double y = y0 + 20;
    text.draw_text(scene, prompt.title(), 16.0f, {left, y}, c.text_primary, k_inner);
    y += 28;
    text.draw_text(scene, prompt.detail(), 12.0f, {left, y}, c.text_secondary, k_inner);
    y += 24;
    for (auto const& line : reason) {
        text.draw_text(scene, line, k_reason_points, {left, y}, c.danger);
        y += 20;
    }
    if (!reason.empty())
        y += 4;
    text.draw_text(scene, k_field_label, 11.0f, {left, y}, c.text_secondary);
    // Recorded for the click test and the accessibility bounds. The field is 28 high and sits 16
    // below its label.
    prompt.field_rect = {left, y + 16, left + k_inner, y + 44};
    scene.fill_rounded_rect(prompt.field_rect, 6.0, c.input_ground);
    if (prompt.input().focused())
        scene.stroke_rounded_rect(prompt.field_rect, 6.0, 1.5, c.focus);
    else
        ui::surface::edge_outline(scene, prompt.field_rect, 6.0, c.input_edge);
    // The text is inset 10 on each side inside the drawn field.
    prompt.input().apply_layout_external({prompt.field_rect.x0 + 10, prompt.field_rect.y0,
                                          prompt.field_rect.x1 - 10, prompt.field_rect.y1});
    prompt.input().draw(scene, text, theme);
    y += 52;
    text.draw_text(scene, k_note, 10.5f, {left, y}, c.text_secondary, k_inner);
    y += 24;
    draw_keyring_box(prompt.keyring_box, scene, text, theme, {left, y}, k_inner);

    ui::Rect const& box = prompt.box;
    // The buttons are anchored to the bottom-right corner with a 10-pixel gap: Cancel is 90 wide
    // and Connect is 86 wide.
    prompt.cancel_rect = {box.x1 - 210, box.y1 - 48, box.x1 - 120, box.y1 - 16};
    prompt.connect_rect = {box.x1 - 110, box.y1 - 48, box.x1 - 24, box.y1 - 16};
    // Hover uses the pointer recorded by the last pointer event.
    ui::Button::paint(scene, text, theme, prompt.cancel_rect, "Cancel", 6.0, 12.5f,
                      prompt.cancel_rect.contains(prompt.pointer), ui::ButtonStyle::Neutral);
    ui::Button::paint(scene, text, theme, prompt.connect_rect, "Connect", 6.0, 12.5f,
                      prompt.connect_rect.contains(prompt.pointer), ui::ButtonStyle::Primary);
}

AccessNode password_prompt_accessibility(DbClientApp const& app) {
    auto const& prompt = app.password_prompt;
    Flags field_flags;
    field_flags.focused = prompt.input().focused();
    // Marked protected so the field's value can be treated as a password.
    field_flags.is_protected = true;
    std::vector<AccessNode> children;
    children.push_back(AccessNode(Role::TextInput, k_field_label)
                           .with_id("db.password.field")
                           .with_bounds(prompt.field_rect)
                           .with_flags(field_flags));
    children.push_back(keyring_box_accessibility(prompt.keyring_box, "db.password.keyring"));
    children.push_back(AccessNode(Role::Button, "Cancel")
                           .with_id("db.password.cancel")
                           .with_bounds(prompt.cancel_rect));
    children.push_back(AccessNode(Role::Button, "Connect")
                           .with_id("db.password.connect")
                           .with_bounds(prompt.connect_rect));
    // The hint is the connection detail, followed by ". " and the server's reason when there is
    // one.
    std::string hint = prompt.detail();
    if (!prompt.reason().empty())
        hint += ". " + prompt.reason();
    return AccessNode(Role::Dialog, prompt.title())
        .with_id("db.password")
        .with_hint(std::move(hint))
        .with_bounds(prompt.box)
        .with_children(std::move(children));
}

ui::ActionResult password_prompt_action(DbClientApp& app, std::string_view id,
                                        ui::SemanticAction const& action) {
    auto& prompt = app.password_prompt;
    bool const activation = action.kind == ui::ActionKind::Activate;
    if (id == "db.password.connect" && activation) {
        submit_password_prompt(app);
        return ui::ActionResult::Handled;
    }
    if (id == "db.password.cancel" && activation) {
        cancel_password_prompt(app);
        return ui::ActionResult::Handled;
    }
    if (id == "db.password.keyring" && activation) {
        // A disabled keyring box reports NotHandled instead of toggling.
        if (!prompt.keyring_box.enabled())
            return ui::ActionResult::NotHandled;
        prompt.keyring_box.toggle();
        return ui::ActionResult::Handled;
    }
    if (id == "db.password.field") {
        if (action.kind == ui::ActionKind::SetValue) {
            // SetValue replaces the whole field text.
            prompt.input().set_text(action.value);
            return ui::ActionResult::Handled;
        }
        // Focus and Activate on the field are accepted without changing anything.
        if (action.kind == ui::ActionKind::Focus || activation)
            return ui::ActionResult::Handled;
    }
    return ui::ActionResult::NotHandled;
}

} // namespace dbc::view
