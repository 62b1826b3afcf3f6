#pragma once

// The toolkit's journal of typed actions the application dispatches itself. Around each
// dispatch the application asks typed_action_before(); when a journal is installed it hands
// back a ticket holding the document heads the action starts from, and after the dispatch the
// application reports the ticket with the heads it produced. The journal keeps the most recent
// entries (what was done, from which state to which), for history views and automation.
// UI thread only.

#include "platform/actions/context.hpp"
#include "platform/doc/document.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::ui::bound_dispatch {

struct TypedActionTicket {
    std::uint64_t sequence = 0;
    std::string type_name;
    actions::ActionDescription description;
    std::vector<doc::ChangeHash> heads_before;
};

struct JournalEntry {
    TypedActionTicket ticket;
    std::vector<doc::ChangeHash> heads_after;
};

class ActionJournal {
public:
    static constexpr std::size_t k_limit = 200;

    TypedActionTicket begin(std::string_view type_name, actions::ActionDescription description,
                            std::vector<doc::ChangeHash> heads_before);
    void finish(TypedActionTicket ticket, std::vector<doc::ChangeHash> heads_after);
    // Oldest first.
    std::deque<JournalEntry> const& entries() const { return m_entries; }

private:
    std::uint64_t m_next = 1;
    std::deque<JournalEntry> m_entries;
};

// The journal the hooks below use (none by default; the launcher installs the window's).
void install_journal(ActionJournal* journal);
ActionJournal* installed_journal();

// A ticket with the document's current heads when a journal is installed, nothing otherwise.
std::optional<TypedActionTicket> typed_action_before(std::string_view type_name,
                                                     actions::ActionDescription const& description,
                                                     doc::Document const& document);
// Records the dispatched action with the heads after it. Does nothing without a journal.
void report_typed_action(TypedActionTicket ticket, std::vector<doc::ChangeHash> heads_after);

} // namespace dbc::ui::bound_dispatch
