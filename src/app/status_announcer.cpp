/*
 * Turns changes in the session's status into spoken announcements. Each frame, observe takes a
 * snapshot of the session and compares it with the previous one through status_announcement. Only
 * a step to a new Done or Failed status, or to Ready after a cancellation, is passed to
 * ui::announce.
 */
#include "app/status_announcer.hpp"

namespace dbc {

namespace {

// The pill separates its parts with " · "; a screen reader would read the dot aloud.
std::string spoken(std::string text) {
    constexpr std::string_view dot = " · ";
    // The search resumes at the replaced spot, and ", " holds no dot, so the loop ends: "12 rows ·
    // 3 ms · x" becomes "12 rows, 3 ms, x".
    for (std::size_t at = text.find(dot); at != std::string::npos; at = text.find(dot, at))
        text.replace(at, dot.size(), ", ");
    return text;
}

} // namespace

StatusSnapshot status_snapshot(DbSession const& session) {
    return {session.status, session.cancel_requested.has_value(), session.cancellations_done};
}

std::optional<Announcement> status_announcement(StatusSnapshot const& before,
                                                StatusSnapshot const& now) {
    if (now == before)
        return std::nullopt;
    switch (now.status.kind()) {
    case AppStatus::Kind::Done:
        // A step that changes only the cancel fields while the finished status stays the same is
        // not told again.
        if (now.status == before.status)
            return std::nullopt;
        return Announcement{spoken(now.status.text()), ui::Politeness::Polite};
    case AppStatus::Kind::Failed:
        if (now.status == before.status)
            return std::nullopt;
        return Announcement{spoken(now.status.text()), ui::Politeness::Assertive};
    case AppStatus::Kind::Ready:
        // Ready speaks only when a cancellation took effect: the pending cancel cleared, or the
        // counter moved, for example from 2 to 3.
        if ((before.cancelling && !now.cancelling) ||
            now.cancellations_done != before.cancellations_done)
            return Announcement{k_query_cancelled_text, ui::Politeness::Polite};
        return std::nullopt;
    case AppStatus::Kind::Working:
        return std::nullopt;
    }
    return std::nullopt;
}

void StatusAnnouncer::observe(DbSession const& session) {
    StatusSnapshot now = status_snapshot(session);
    // The first frame tells nothing: what the window starts with is read with the window.
    if (m_last) {
        if (auto a = status_announcement(*m_last, now))
            ui::announce(std::move(a->text), a->politeness);
    }
    // Stored after the comparison, so each frame is judged against the one just before it.
    m_last = std::move(now);
}

} // namespace dbc
