/*
 * Checks that dispatching an encoded action through a LocalTransport decodes it with the registry,
 * applies it to the document, and commits one change that reaches the commit sink. It also checks
 * that the transport keeps a bounded list of records. The fixture registers decode_test under
 * "test.action" and installs a sink that appends every committed hash to `stored`, failing when
 * `sink_fails` is set. decode_test turns the payload's verb into a RootPut that writes, writes and
 * then fails, or writes and stays transient. Each test then drives `dispatch_by` and inspects the
 * document, `stored` and the transport's records.
 */
#include "platform/actions/dispatch.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace actions;

// Test payloads: "put KEY VALUE" writes one root key; "fail KEY" writes a key and then
// fails; "type KEY" is transient.
class RootPut final : public TypedAction {
public:
    // `fail` makes apply report an error after its write has already happened; `transient` is only
    // passed back through is_transient.
    RootPut(std::string key, std::string value, bool fail, bool transient)
        : m_key(std::move(key)), m_value(std::move(value)), m_fail(fail), m_transient(transient) {}
    std::string debug_text() const override { return "put " + m_key; }
    // The write comes before the m_fail check on purpose, so a failing action leaves a pending
    // write that dispatch has to drop; FailedApplyRollsBackOnlyItsOwnWrites relies on that order.
    std::expected<void, std::string> apply(doc::Document& document) const override {
        if (auto r = document.put(doc::ObjId::root(), m_key, m_value); !r)
            return r;
        if (m_fail)
            return std::unexpected(std::string("refused ") + m_key);
        return {};
    }
    bool is_transient() const override { return m_transient; }

private:
    std::string m_key, m_value;
    bool m_fail, m_transient;
};

// Splits at the first space: "fail b" gives verb "fail" and key "b", "type k" gives a transient
// action, and any other verb is a plain put. A payload with no space, such as "nokey", is a decode
// error. The value written is always "v".
std::expected<TypedActionPtr, ActionError> decode_test(std::string_view payload) {
    auto const space = payload.find(' ');
    if (space == std::string_view::npos)
        return std::unexpected(ActionError::decode("expected a verb and a key"));
    auto const verb = payload.substr(0, space);
    auto const key = std::string(payload.substr(space + 1));
    return std::make_unique<RootPut const>(key, "v", verb == "fail", verb == "type");
}

class Dispatch : public ::testing::Test {
protected:
    // Members are built in declaration order (document, registry, transport), so both references
    // handed to the transport already point at constructed objects.
    Dispatch() : transport(registry, document) {
        EXPECT_TRUE(registry.register_decoder("test.action", decode_test));
        // The hash is pushed before the failure check, so a commit the sink refuses still shows up
        // in `stored`.
        document.set_commit_sink(
            [this](doc::ChangeHash const& hash,
                   std::span<std::uint8_t const>) -> std::expected<void, std::string> {
                stored.push_back(hash);
                if (sink_fails)
                    return std::unexpected(std::string("disk full"));
                return {};
            });
    }

    // Reads a root key as text and returns "<absent>" whenever string_of yields nothing, which
    // lets tests compare missing keys as plain strings.
    std::string value(std::string_view key) {
        auto const v = document.get(doc::ObjId::root(), key);
        auto const text = doc::string_of(v);
        return text ? *text : std::string("<absent>");
    }

    doc::Document document;
    ActionRegistry registry;
    LocalTransport transport;
    std::vector<doc::ChangeHash> stored;
    bool sink_fails = false;
};

TEST_F(Dispatch, AppliesAndCommitsOneChangeThatReachesStorage) {
    auto receipt = dispatch_by(transport, {"test.action", "put a"});
    ASSERT_TRUE(receipt) << receipt.error().display();
    ASSERT_TRUE(receipt->change);
    // Exactly one change reached storage, and it is the one the receipt names.
    EXPECT_EQ(stored, std::vector<doc::ChangeHash>{*receipt->change});
    EXPECT_EQ(value("a"), "v");
    EXPECT_FALSE(document.has_pending());
    EXPECT_EQ(receipt->debug_text, "put a");

    // The test action always writes, so a second dispatch is a second change.
    auto again = dispatch_by(transport, {"test.action", "put a"});
    ASSERT_TRUE(again);
    EXPECT_EQ(stored.size(), 2u);
}

TEST_F(Dispatch, FailedApplyRollsBackOnlyItsOwnWrites) {
    // This write goes straight to the document, outside any dispatch, and is still pending when
    // the failing action starts.
    ASSERT_TRUE(document.put(doc::ObjId::root(), "typed", std::string("earlier")));
    auto failed = dispatch_by(transport, {"test.action", "fail b"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), ActionError::apply("refused b"));
    EXPECT_EQ(value("b"), "<absent>");
    EXPECT_EQ(value("typed"), "earlier"); // committed on its own before the apply
    // One stored change is the earlier "typed" write; the failed action's write to "b" never
    // reached the sink.
    EXPECT_EQ(stored.size(), 1u);
    EXPECT_FALSE(document.has_pending());
}

// Both failures happen during decoding: one has an unregistered type name, the other a payload
// without a space.
TEST_F(Dispatch, DecodeErrorsChangeNothing) {
    auto const heads = document.heads();
    auto unknown = dispatch_by(transport, {"other.action", "put a"});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, ActionError::Kind::UnknownType);
    auto refused = dispatch_by(transport, {"test.action", "nokey"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ActionError::decode("expected a verb and a key"));
    // Equal heads and an empty record list show that a decode failure touches neither the document
    // nor the transport.
    EXPECT_EQ(document.heads(), heads);
    EXPECT_TRUE(transport.records().empty());
}

// A transient action gives a receipt with no change, leaves its write pending and visible, and
// never calls the sink.
TEST_F(Dispatch, TransientActionsStayInTheOpenTransaction) {
    auto receipt = dispatch_by(transport, {"test.action", "type k"});
    ASSERT_TRUE(receipt);
    EXPECT_FALSE(receipt->change);
    EXPECT_TRUE(document.has_pending());
    EXPECT_EQ(value("k"), "v");
    EXPECT_TRUE(stored.empty());
}

// The apply succeeded and the value is in the document; only the sink's refusal turns the receipt
// into a Commit error.
TEST_F(Dispatch, StorageFailureIsReportedButTheChangeIsApplied) {
    sink_fails = true;
    auto receipt = dispatch_by(transport, {"test.action", "put a"});
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error().kind, ActionError::Kind::Commit);
    EXPECT_EQ(value("a"), "v");
}

TEST_F(Dispatch, RecordsKeepTheContext) {
    std::uint8_t const actor[] = {7};
    auto const context =
        ActionContext{}.enriched_by(actor, {"{}", "Put", {"org.example", "Example"}});
    // Three dispatches past the limit leave exactly k_record_limit records, with the newest at the
    // back carrying the context, type name and change.
    for (std::size_t i = 0; i < LocalTransport::k_record_limit + 3; ++i)
        ASSERT_TRUE(dispatch_by_with_context(transport, {"test.action", "put a"}, context));
    ASSERT_EQ(transport.records().size(), LocalTransport::k_record_limit);
    EXPECT_EQ(transport.records().back().context, context);
    EXPECT_EQ(transport.records().back().type_name, "test.action");
    EXPECT_TRUE(transport.records().back().change);
}

} // namespace
