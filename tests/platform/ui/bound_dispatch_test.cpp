/*
 * Checks the action journal in bound dispatch. With no journal installed, typed_action_before
 * returns no ticket. Once one is installed, a ticket records the document heads before the action,
 * and report_typed_action stores it together with the heads after. The journal keeps at most
 * k_limit entries and drops the oldest first. The journal is uninstalled at the end so no pointer
 * to the local outlives the test.
 */
#include "platform/ui/bound_dispatch.hpp"

#include <gtest/gtest.h>

using namespace dbc::ui::bound_dispatch;

TEST(BoundDispatch, JournalsOnlyWhenInstalledAndKeepsHeadsAroundTheDispatch) {
    doc::Document document;
    actions::ActionDescription const description{
        "{\"AddConnection\":{}}", "Add connection", {"org.vask.Database", "Database"}};
    install_journal(nullptr);
    EXPECT_FALSE(typed_action_before("db_client.action", description, document));

    ActionJournal journal;
    install_journal(&journal);
    auto ticket = typed_action_before("db_client.action", description, document);
    ASSERT_TRUE(ticket);
    // The document has no commits yet, so the heads before the action are empty.
    EXPECT_TRUE(ticket->heads_before.empty());
    ASSERT_TRUE(document.put(doc::ObjId::root(), "k", doc::Scalar{std::string("v")}));
    ASSERT_TRUE(document.commit());
    report_typed_action(*ticket, document.heads());
    ASSERT_EQ(journal.entries().size(), 1u);
    EXPECT_EQ(journal.entries()[0].ticket.description.label, "Add connection");
    EXPECT_EQ(journal.entries()[0].heads_after, document.heads());
    EXPECT_NE(journal.entries()[0].heads_after, journal.entries()[0].ticket.heads_before);

    for (std::size_t i = 0; i < ActionJournal::k_limit + 5; ++i) {
        report_typed_action(*typed_action_before("t", description, document), {});
    }
    EXPECT_EQ(journal.entries().size(), ActionJournal::k_limit);
    EXPECT_GT(journal.entries().front().ticket.sequence, 1u) << "the oldest entries went";
    install_journal(nullptr);
}
