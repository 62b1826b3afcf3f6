#pragma once

// What the status says after a query, an error, a cancellation or an export is announced to
// assistive technology without moving focus. The decision is a pure function over two
// snapshots of the session, so it is tested without a window.

#include "app/session.hpp"
#include "platform/ui/announce.hpp"

#include <optional>
#include <string>

namespace dbc {

// What the announcer looks at, frame by frame.
struct StatusSnapshot {
    AppStatus status;
    bool cancelling = false; // a cancellation was issued and its query has not answered yet
    std::uint64_t cancellations_done = 0; // DbSession::cancellations_done

    friend bool operator==(StatusSnapshot const&, StatusSnapshot const&) = default;
};

struct Announcement {
    std::string text;
    ui::Politeness politeness = ui::Politeness::Polite;

    friend bool operator==(Announcement const&, Announcement const&) = default;
};

inline constexpr char const* k_query_cancelled_text = "Query cancelled";

StatusSnapshot status_snapshot(DbSession const& session);

// The announcement for the step from `before` to `now`, if the step ends in something worth
// telling: a finished operation's text (a query's summary, "Connected to …", an export's
// outcome), a failure's text, or a cancellation that took effect. Work in progress is not told.
std::optional<Announcement> status_announcement(StatusSnapshot const& before,
                                                StatusSnapshot const& now);

// Announces status steps as the window's frames see them. UI thread only.
class StatusAnnouncer {
public:
    void observe(DbSession const& session);

private:
    std::optional<StatusSnapshot> m_last;
};

} // namespace dbc
