/*
 * Turns session state into the short texts of the status pill, the connection list and the Query
 * tab's status line. Every part is joined with the same "  ·  " separator. The link label appears
 * only for a live connection, and the transaction label only while connected.
 */
#include "app/display_name.hpp"
#include "app/session.hpp"

#include <fmt/format.h>

namespace dbc {

namespace {

constexpr std::string_view separator = "  ·  ";

// Sums the relations of every schema; an empty catalog gives 0.
std::size_t relation_count(Catalog const& catalog) {
    std::size_t count = 0;
    for (auto const& schema : catalog)
        count += schema.tables.size();
    return count;
}

} // namespace

std::string_view pill_word(AppStatus const& status) {
    switch (status.kind()) {
    case AppStatus::Kind::Ready:
        return "ready";
    case AppStatus::Kind::Working:
        return "working…";
    case AppStatus::Kind::Done:
        // The view points into the status's own text, so it is valid only while that status lives
        // unchanged.
        return status.text();
    case AppStatus::Kind::Failed:
        return "error";
    }
    // Reached only for a kind outside the enumerators.
    return "ready";
}

std::optional<std::string_view> transaction_label(DbSession const& session) {
    // A transaction state left from a lost connection is never shown.
    if (!session.connected)
        return std::nullopt;
    switch (session.transaction) {
    case TransactionState::Open:
        return "Transaction open";
    case TransactionState::Failed:
        return "Transaction failed";
    case TransactionState::None:
        break;
    }
    return std::nullopt;
}

std::string pill_text(DbSession const& session) {
    std::string first;
    if (auto const* profile = session.active_profile()) {
        std::string const link =
            session.connected ? link_security_label(session.link_security) : std::string();
        // With a link label the parts read name, separator, engine, separator, link, separator,
        // count and " tables"; without one, both the link and its separator are left out.
        first = fmt::format("{}{}{}{}{}{} tables", isolated_name(profile->name), separator,
                            engine_label(profile->engine),
                            link.empty() ? std::string() : fmt::format("{}{}", separator, link),
                            separator, relation_count(session.catalog));
    } else
        first = "No connection";
    if (auto const label = transaction_label(session))
        first = fmt::format("{}{}{}", first, separator, *label);
    return fmt::format("{}{}{}", first, separator, pill_word(session.status));
}

std::string connection_row_subtitle(DbSession const& session, std::size_t index) {
    auto const& profile = session.profiles.at(index);
    std::string subtitle = connection_subtitle(profile);
    // The link is added only for the active row, and only when both the session and that profile
    // report a connection.
    if (index != session.active_index || !session.connected || !profile.connected)
        return subtitle;
    std::string const link = link_security_label(session.link_security);
    if (!link.empty())
        subtitle += fmt::format("{}{}", separator, link);
    return subtitle;
}

std::string status_line_text(AppStatus const& status, bool has_query_result) {
    switch (status.kind()) {
    case AppStatus::Kind::Ready:
        return "Ready";
    case AppStatus::Kind::Working:
    case AppStatus::Kind::Done:
        return status.text();
    case AppStatus::Kind::Failed:
        // With a result on screen the message also says that it stays, since a failure never
        // replaces it.
        if (has_query_result)
            return fmt::format("✕ Query failed — previous result remains visible: {}",
                               status.text());
        return fmt::format("✕ {}", status.text());
    }
    return "Ready";
}

} // namespace dbc
