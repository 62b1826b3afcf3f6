/*
 * Drives the SQL editor's completion list. Typing that could continue a name schedules a request
 * k_completion_pause later; update_completion fires it in a later frame. open_completion then asks
 * complete_at for suggestions at the caret, using a catalog index cached per catalog version and
 * active profile. The popup handles list keys; completion_key and completion_pointer route input
 * to it, and accept_completion replaces the typed part with the chosen item. The shared state in
 * app.completion (popup, due time, index) is cleared whenever the Query editor stops being active.
 */
#include "app/ui/editor_completion.hpp"

#include "app/db_client_app.hpp"
#include "engines/statement_range.hpp"
#include "platform/ui/announce.hpp"

#include <fmt/format.h>

namespace dbc::view {

namespace {

// Active only with at least one profile, on the Query tab, with the editor focused; each entry
// point checks this first and closes the list otherwise.
bool editor_active(DbClientApp const& app) {
    return !app.session.profiles.empty() && app.session.result_tab == ResultTab::Query &&
           app.editor.editor().focused();
}

// Without an active profile the SQLite dialect is used.
EngineKind dialect(DbClientApp const& app) {
    auto const* profile = app.session.active_profile();
    return profile ? dialect_of(*profile) : EngineKind::Sqlite;
}

// A byte that belongs to a name, or the '.' before a qualified one.
bool asks_for_names(std::string_view typed) {
    // Only the last byte is checked. Bytes from 0x80 up count, so non-ASCII names keep the list
    // going, and quotes and backticks start quoted names.
    if (typed.empty())
        return false;
    auto const c = static_cast<unsigned char>(typed.back());
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '.' || c == '"' || c == '`' || c >= 0x80;
}

// The due time is cleared too, so a pending request cannot reopen the list after it was closed.
void close(EditorCompletion& completion) {
    completion.popup.close();
    completion.due.reset();
}

} // namespace

complete::CatalogIndex const& completion_index(DbClientApp& app) {
    auto& c = app.completion;
    auto const* profile = app.session.active_profile();
    std::optional<Uuid> const id = profile ? std::optional(profile->id) : std::nullopt;
    // Rebuilt only when the catalog version or the active profile changes; without a profile the
    // index is empty.
    if (!c.index || c.index_version != app.session.catalog_version || c.index_profile != id) {
        c.index = profile ? std::make_shared<complete::CatalogIndex const>(
                                app.session.catalog, dialect_of(*profile),
                                complete::default_schema_of(*profile))
                          : std::make_shared<complete::CatalogIndex const>();
        c.index_version = app.session.catalog_version;
        c.index_profile = id;
    }
    return *c.index;
}

void open_completion(DbClientApp& app, bool typed) {
    auto& c = app.completion;
    c.due.reset();
    auto& editor = app.editor.editor();
    // A selection (Control+Z leaves the undone text selected) does not stop a request: the
    // list is for the caret, and accepting replaces the typed part before it.
    if (!editor_active(app)) {
        c.popup.close();
        return;
    }
    std::string const text = editor.text();
    // The editor's caret counts scalars, while complete_at works in bytes of the text.
    std::size_t const caret = byte_of_scalar(text, editor.caret());
    complete::Completion found =
        complete::complete_at(text, caret, completion_index(app), dialect(app));
    // A typed request shows nothing when no prefix or qualifier was typed, or when the single
    // suggestion equals what is already typed ("users" typed, only "users" offered). Control+Space
    // shows the list in both cases.
    bool const nothing_typed = found.prefix.empty() && !found.qualified;
    bool const only_repeats =
        found.items.size() == 1 &&
        found.items.front().insert == text.substr(found.replace_begin, caret - found.replace_begin);
    auto const caret_rect = editor.ime_cursor_rect();
    if (found.items.empty() || !caret_rect || (typed && (nothing_typed || only_repeats))) {
        c.popup.close();
        return;
    }
    bool const was_open = c.popup.is_open();
    c.popup.show(std::move(found), *caret_rect, app.layout.layout.window);
    // Announced only on opening, so narrowing an open list stays quiet.
    if (!was_open) {
        auto const& first = c.popup.completion().items.front();
        ui::announce(fmt::format("{} suggestions, {} {}", c.popup.completion().items.size(),
                                 first.label, first.detail));
    }
}

void accept_completion(DbClientApp& app) {
    auto& c = app.completion;
    auto const* item = c.popup.selected_item();
    auto& editor = app.editor.editor();
    if (item == nullptr) {
        close(c);
        return;
    }
    std::string const text = editor.text();
    std::size_t const caret = byte_of_scalar(text, editor.caret());
    auto const& found = c.popup.completion();
    // Only while the typed part is still where the list was made for.
    if (caret == found.caret && editor.caret() == editor.anchor() && found.replace_begin <= caret) {
        std::string const insert = item->insert;
        editor.replace_range(scalars_before(text, found.replace_begin), editor.caret(), insert);
    }
    close(c);
}

bool completion_key(DbClientApp& app, ui::KeyEvent const& key) {
    // A press while the editor is inactive closes the list and passes the key on.
    if (!key.pressed || !editor_active(app)) {
        if (key.pressed)
            close(app.completion);
        return false;
    }
    auto const& m = key.modifiers;
    if (key.is(ui::NamedKey::Space) && m.control && !m.alt && !m.shift) {
        open_completion(app, false);
        return true;
    }
    // The popup decides: moving the current row announces the new item, and accepting inserts it.
    switch (app.completion.popup.key(key)) {
    case PopupKey::Taken:
        if (auto const* item = app.completion.popup.selected_item();
            item && app.completion.popup.row_current())
            ui::announce(fmt::format("{} {}", item->label, item->detail));
        return true;
    case PopupKey::Accept:
        accept_completion(app);
        return true;
    case PopupKey::Pass:
        return false;
    }
    return false;
}

bool completion_pointer(DbClientApp& app, ui::Event const& event) {
    auto& popup = app.completion.popup;
    auto const* button = std::get_if<ui::ButtonEvent>(&event);
    if (!popup.is_open() || button == nullptr || !button->pressed)
        return false;
    // A press on an item accepts it; any other press closes the list and is taken only if it falls
    // inside the popup, so it does not reach the editor.
    if (auto const index = popup.item_at(button->logical())) {
        popup.select(*index);
        accept_completion(app);
        return true;
    }
    close(app.completion);
    return popup.rect().contains(button->logical());
}

void completion_after_editor_event(DbClientApp& app, ui::Event const& event) {
    auto& c = app.completion;
    if (!editor_active(app)) {
        close(c);
        return;
    }
    std::string typed;
    if (auto const* key = std::get_if<ui::KeyEvent>(&event)) {
        if (!key->pressed)
            return;
        // Backspace and Delete re-narrow an open list without opening a closed one; any other
        // named key closes it.
        if (key->key) {
            if (key->is(ui::NamedKey::Backspace) || key->is(ui::NamedKey::Delete)) {
                if (c.popup.is_open())
                    open_completion(app, true);
                return;
            }
            close(c);
            return;
        }
        // Shortcut and Alt chords type nothing.
        if (key->modifiers.shortcut() || key->modifiers.alt)
            return;
        typed = key->character;
    } else if (auto const* input = std::get_if<ui::TextInputEvent>(&event)) {
        typed = input->commit;
    } else if (std::holds_alternative<ui::ButtonEvent>(event)) {
        // A click moves the caret, so the list no longer fits it.
        close(c);
        return;
    } else {
        return;
    }
    if (typed.empty())
        return;
    if (!asks_for_names(typed)) {
        close(c);
        return;
    }
    // An open list narrows at once; a closed one waits for the pause.
    if (c.popup.is_open())
        open_completion(app, true);
    else
        c.due = ui::Clock::now() + k_completion_pause;
}

void update_completion(DbClientApp& app, ui::Instant now) {
    auto& c = app.completion;
    if (!editor_active(app)) {
        close(c);
        return;
    }
    // The index follows the catalog in the frame that brings it, so no keystroke pays for it.
    completion_index(app);
    if (c.due && now >= *c.due)
        open_completion(app, true);
}

bool completion_waiting(DbClientApp const& app) {
    return app.completion.due.has_value();
}

} // namespace dbc::view
