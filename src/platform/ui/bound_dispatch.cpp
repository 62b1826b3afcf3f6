/*
 * Gives each typed action a sequence-numbered ticket when it starts and stores finished tickets
 * with their resulting heads in a bounded history. A global pointer selects the journal; the free
 * hooks do nothing while it is null.
 */
#include "platform/ui/bound_dispatch.hpp"

namespace dbc::ui::bound_dispatch {

TypedActionTicket ActionJournal::begin(std::string_view type_name,
                                       actions::ActionDescription description,
                                       std::vector<doc::ChangeHash> heads_before) {
    // Sequence numbers start at 1 and grow by one for each begin, whether or not the ticket is
    // ever finished, so journal entries can have gaps.
    return TypedActionTicket{m_next++, std::string(type_name), std::move(description),
                             std::move(heads_before)};
}

void ActionJournal::finish(TypedActionTicket ticket, std::vector<doc::ChangeHash> heads_after) {
    m_entries.push_back(JournalEntry{std::move(ticket), std::move(heads_after)});
    // Trims from the front, dropping the oldest entries until at most k_limit (200) remain.
    while (m_entries.size() > k_limit) {
        m_entries.pop_front();
    }
}

namespace {
// Not owned: whoever installs the journal must keep it alive or install null before it is
// destroyed.
ActionJournal* g_journal = nullptr;
} // namespace

void install_journal(ActionJournal* journal) {
    g_journal = journal;
}

ActionJournal* installed_journal() {
    return g_journal;
}

std::optional<TypedActionTicket> typed_action_before(std::string_view type_name,
                                                     actions::ActionDescription const& description,
                                                     doc::Document const& document) {
    if (g_journal == nullptr) {
        return std::nullopt;
    }
    // The heads are read before the dispatch, so they describe the state the action starts from.
    return g_journal->begin(type_name, description, document.heads());
}

void report_typed_action(TypedActionTicket ticket, std::vector<doc::ChangeHash> heads_after) {
    if (g_journal != nullptr) {
        g_journal->finish(std::move(ticket), std::move(heads_after));
    }
}

} // namespace dbc::ui::bound_dispatch
