// The open transaction is visible: after BEGIN, START TRANSACTION or SAVEPOINT run from the
// palette or typed in the editor, the Query toolbar and the pill say "Transaction open" (and
// its accessible toolbar holds the label) until COMMIT or ROLLBACK, and closing the window asks
// first. The state is the engine's (the sample is SQLite: its autocommit flag); the server
// engines' reports are in worker_transaction_server_test.cpp.

#include "app/responses.hpp"

#include "dialog_support.hpp"

#include <gtest/gtest.h>

namespace dbc::view {
namespace {

using testing::AppHarness;

bool toolbar_has(DbClientApp const& app, std::string_view label) {
    auto const tree = app.accessibility();
    if (!tree)
        return false;
    std::vector<ui::a11y::AccessNode const*> stack{&*tree};
    while (!stack.empty()) {
        auto const* n = stack.back();
        stack.pop_back();
        if (n->role == ui::a11y::Role::Label && n->label == label)
            return true;
        for (auto const& c : n->children)
            stack.push_back(&c);
    }
    return false;
}

TEST(TransactionBadge, FollowsTheEnginesStateFromBeginToCommitOrRollback) {
    struct Step {
        char const* sql;
        bool palette; // the palette's transaction action, else typed in the editor
        bool open;
    };
    Step const steps[] = {
        {"SELECT 1", false, false},
        {"BEGIN", true, true},
        {"SELECT count(*) FROM artists", false, true},
        {"COMMIT", true, false},
        {"savepoint before_import", false, true},
        {"RELEASE before_import", false, false},
        {"START TRANSACTION", false, false}, // not SQLite: an error, and nothing opens
        {"begin transaction", false, true},
        {"ROLLBACK", true, false},
    };
    AppHarness h;
    settle_and_apply(h.app->session);
    ASSERT_TRUE(h.app->session.connected);
    for (auto const& step : steps) {
        SCOPED_TRACE(step.sql);
        if (step.palette) {
            auto const id = h.app->session.active_profile()->id.to_string();
            auto r = h.app->carry_out(db_operation::RunQuery{id, step.sql});
            ASSERT_TRUE(r) << r.error();
        } else {
            h.app->run_editor_sql(step.sql);
        }
        settle_and_apply(h.app->session);
        h.update();
        ASSERT_FALSE(h.app->session.pending_confirmation) << "nothing here waits for Run";
        h.draw();
        bool const drawn = h.scene.find_text("Transaction open") != nullptr;
        EXPECT_EQ(drawn, step.open);
        EXPECT_EQ(pill_text(h.app->session).find("Transaction open") != std::string::npos,
                  step.open)
            << pill_text(h.app->session);
        EXPECT_EQ(toolbar_has(*h.app, "Transaction open"), step.open);
        EXPECT_EQ(h.app->close_warning().has_value(), step.open);
    }
}

TEST(TransactionBadge, AFailedTransactionSaysSoUntilRolledBack) {
    AppHarness h;
    settle_and_apply(h.app->session);
    // PostgreSQL's state after an error inside a transaction.
    h.app->session.transaction = TransactionState::Failed;
    h.draw();
    EXPECT_NE(h.scene.find_text("Transaction failed"), nullptr);
    EXPECT_EQ(h.scene.find_text("Transaction open"), nullptr);
    EXPECT_NE(pill_text(h.app->session).find("Transaction failed"), std::string::npos);
    auto const warning = h.app->close_warning();
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find("failed transaction"), std::string::npos) << *warning;
    // A lost connection holds none.
    h.app->session.connected = false;
    EXPECT_EQ(pill_text(h.app->session).find("Transaction"), std::string::npos);
}

} // namespace
} // namespace dbc::view
