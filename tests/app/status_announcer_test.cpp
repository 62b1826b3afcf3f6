// What the window announces to a screen reader as its status moves: finished operations, failures
// and cancellations; never work in progress, never the same news twice.

#include "app/status_announcer.hpp"

#include "dialog_support.hpp"

#include "app/queries.hpp"
#include "app/responses.hpp"
#include "doc/workspace_document.hpp"

#include <gtest/gtest.h>

namespace dbc {
namespace {

using ui::Politeness;

// Builds a snapshot from a status, a cancelling flag and a count of cancellations; announcements
// come from comparing two of these.
StatusSnapshot at(AppStatus status, bool cancelling = false, std::uint64_t cancelled = 0) {
    return {std::move(status), cancelling, cancelled};
}

// A done status is read politely with " · " spoken as ", " (so "8 rows · 0.3 ms" becomes "8 rows,
// 0.3 ms"), a failure assertively, and a working status never. A snapshot equal to the previous
// one says nothing.
TEST(StatusAnnouncement, TellsOutcomesOnceAndWorkInProgressNever) {
    struct Case {
        char const* name;
        StatusSnapshot before;
        StatusSnapshot now;
        std::optional<Announcement> expected;
    };
    // A cancellation is announced when a cancelling snapshot turns ready, or when the count rises
    // (0 to 1) between two looks. Ready without either says nothing.
    std::vector<Case> const cases = {
        {"a query's summary, read without the pill's dots", at(AppStatus::working("Running…")),
         at(AppStatus::done("8 rows · 0.3 ms")),
         Announcement{"8 rows, 0.3 ms", Politeness::Polite}},
        {"an error, at once", at(AppStatus::working("Running…")),
         at(AppStatus::failed("no such table: trax")),
         Announcement{"no such table: trax", Politeness::Assertive}},
        {"an export's outcome", at(AppStatus::working("Choose where to save the CSV…")),
         at(AppStatus::done("Exported 3 rows to /tmp/a.csv")),
         Announcement{"Exported 3 rows to /tmp/a.csv", Politeness::Polite}},
        {"a lost connection", at(AppStatus::done("8 rows · 0.3 ms")),
         at(AppStatus::failed("Connection to Sample lost: server closed the connection")),
         Announcement{"Connection to Sample lost: server closed the connection",
                      Politeness::Assertive}},
        {"a cancellation that took effect", at(AppStatus::working("Cancelling query…"), true),
         at(AppStatus::ready()), Announcement{k_query_cancelled_text, Politeness::Polite}},
        {"a cancellation issued and answered between two looks", at(AppStatus::working("Running…")),
         at(AppStatus::ready(), false, 1),
         Announcement{k_query_cancelled_text, Politeness::Polite}},
        {"a new result with the same summary as the last one", at(AppStatus::working("Running…")),
         at(AppStatus::done("1 rows · 0.0 ms")),
         Announcement{"1 rows, 0.0 ms", Politeness::Polite}},
        {"work starting", at(AppStatus::done("8 rows · 0.3 ms")),
         at(AppStatus::working("Running…")), std::nullopt},
        {"a cancellation issued, not yet done", at(AppStatus::working("Running…")),
         at(AppStatus::working("Cancelling query…"), true), std::nullopt},
        {"the same outcome seen again by the next frame", at(AppStatus::done("8 rows · 0.3 ms")),
         at(AppStatus::done("8 rows · 0.3 ms")), std::nullopt},
        {"the cancelling mark going while the error stays",
         at(AppStatus::failed("interrupted"), true), at(AppStatus::failed("interrupted")),
         std::nullopt},
        {"ready without a cancellation", at(AppStatus::working("Connecting to x…")),
         at(AppStatus::ready()), std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status_announcement(c.before, c.now), c.expected);
    }
}

// Captures what the window announces while it lives.
struct Recorded {
    std::vector<Announcement> said;
    Recorded() {
        ui::set_announce_backend([this](std::string const& text, Politeness p) {
            said.push_back({text, p});
        });
    }
    // Installs an empty backend so later announcements do not reach this object's vector after it
    // is destroyed.
    ~Recorded() { ui::set_announce_backend({}); }
};

TEST(StatusAnnouncement, TheWindowAnnouncesARunsSummaryAndItsErrorAsTheUserMeetsThem) {
    testing::AppHarness h;
    Recorded r;
    // Announcements come from frames comparing the status with the one seen before, so the answer
    // must be applied between frames.
    h.update();
    ASSERT_TRUE(replace_editor_text(h.document(), "SELECT name FROM artists LIMIT 3"));
    h.update();
    h.app->run_editor_sql(h.app->editor_text());
    h.update();
    settle_and_apply(h.app->session);
    h.update();
    // The extra frame sees the same outcome again, so exactly one announcement is expected.
    h.update();
    ASSERT_EQ(r.said.size(), 1u);
    EXPECT_TRUE(r.said[0].text.starts_with("3 rows, ")) << r.said[0].text;

    h.app->run_editor_sql("SELECT * FROM no_such_table");
    h.update();
    settle_and_apply(h.app->session);
    h.update();
    ASSERT_EQ(r.said.size(), 2u);
    // The failure is read assertively and carries the server's message naming the table.
    EXPECT_EQ(r.said[1].politeness, Politeness::Assertive);
    EXPECT_NE(r.said[1].text.find("no_such_table"), std::string::npos) << r.said[1].text;
}

} // namespace
} // namespace dbc
