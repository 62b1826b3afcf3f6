#pragma once

// Completion in the SQL editor: typing a name's letter or a '.' asks for suggestions after a
// short pause (the keystroke itself is never held back), Control+Space asks at once; while the
// list is open, typing narrows it and its keys (completion_popup.hpp) choose and accept.
// Accepting replaces the typed part as one undoable edit. The catalog is indexed once per
// catalog version and connection, so a keystroke costs a lookup. UI thread only.

#include "app/complete/catalog_index.hpp"
#include "app/ui/completion_popup.hpp"
#include "engines/uuid.hpp"
#include "platform/ui/events.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace dbc {
class DbClientApp;
}

namespace dbc::view {

// How long typing pauses before the list opens by itself.
inline constexpr std::chrono::milliseconds k_completion_pause{60};

struct EditorCompletion {
    CompletionPopup popup;
    // The index of the catalog it was built from: the session's version and connection.
    std::shared_ptr<complete::CatalogIndex const> index;
    std::uint64_t index_version = 0;
    std::optional<Uuid> index_profile;
    // When the list is to open after typing paused.
    std::optional<ui::Instant> due;
};

// Keys for the list and Control+Space; true when taken. Before every other key handling.
bool completion_key(DbClientApp& app, ui::KeyEvent const& key);
// A press on the list accepts the item under it; a press elsewhere closes it. True when taken.
bool completion_pointer(DbClientApp& app, ui::Event const& event);
// After the editor took an event: typing asks for the list or narrows it, other moves close it.
void completion_after_editor_event(DbClientApp& app, ui::Event const& event);
// Each frame: while the editor has focus, indexes a catalog that changed; opens the list once
// typing has paused; closes it when the editor lost focus.
void update_completion(DbClientApp& app, ui::Instant now);
// Frames are needed until the pause is over.
bool completion_waiting(DbClientApp const& app);
// Suggestions at the caret now (Control+Space); `typed` says the user is typing, so an empty
// name or a list that only repeats the typed word stays closed.
void open_completion(DbClientApp& app, bool typed);
// The selected item in place of the typed part.
void accept_completion(DbClientApp& app);
// The index of the session's catalog, built when the catalog or the connection changed.
complete::CatalogIndex const& completion_index(DbClientApp& app);

} // namespace dbc::view
