/*
 * Unit tests for the action framework's smaller parts: turning identifiers into labels, encoding
 * and decoding ActionAddress, building and firing ActionSpec, reading ActionArgs, decoding through
 * ActionRegistry, enriching ActionContext, routing invocations, and running tasks. Each test
 * builds its own objects, and no test depends on another. The router tests check the order in
 * which handlers are asked and how the control queue drains. The task tests use CountingTasks, a
 * handler that allows at most one tracked task at a time and finishes it after a fixed number of
 * polls.
 */
#include "platform/actions/action.hpp"
#include "platform/actions/context.hpp"
#include "platform/actions/invocation.hpp"
#include "platform/actions/registry.hpp"
#include "platform/actions/spec.hpp"
#include "platform/actions/tasks.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using namespace actions;

// The table fixes the rules: `_`, `-` and `.` separate words; a lowercase-to-uppercase change
// starts a word; digits stay with the word before them ("ExportCsv2Now" gives "Export csv2 now");
// a run of capitals is not split ("HTTPServer" gives "Httpserver"). Only the first letter is upper
// case, and separators at the ends or repeated collapse, so "_-." gives "".
TEST(HumanizeIdentifier, TurnsIdentifiersIntoLabels) {
    struct Case {
        char const* in;
        char const* out;
    };
    Case const cases[] = {
        {"AddConnection", "Add connection"},
        {"RemoveQuery", "Remove query"},
        {"export_csv", "Export csv"},
        {"db-client.run", "Db client run"},
        {"ExportCsv2Now", "Export csv2 now"},
        {"HTTPServer", "Httpserver"},
        {"__leading__and__trailing__", "Leading and trailing"},
        {"", ""},
        {"_-.", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(humanize_identifier(c.in), c.out);
    }
}

// Encoding must be deterministic (a copy encodes the same), distinct across the table (the set
// insert must succeed) and reversible. The rows that move '#' between resource id and verb, and
// "100%" against "100%25", show that the separator and the escape character are escaped rather
// than copied through.
TEST(ActionAddress, EncodingIsStableDistinctAndReversible) {
    ActionAddress const addresses[] = {
        {"connection:0f8fad5b-d9cb-469f-a165-70867728950e", "connect"},
        {"relation/x/main/a#b", "browse"},
        {"relation/x/main/a", "b#browse"},
        {"100%", "x"},
        {"100%25", "x"},
        {"", ""},
        {"#", "#"},
    };
    std::set<std::string> seen;
    for (auto const& address : addresses) {
        SCOPED_TRACE(address.resource_id + " / " + address.verb);
        auto const text = address.encode();
        EXPECT_EQ(text, ActionAddress(address).encode());
        EXPECT_TRUE(seen.insert(text).second) << text;
        EXPECT_EQ(ActionAddress::decode(text), address);
    }
    // A text with no separator, with two separators, or with an escape the decoder refuses decodes
    // to nothing.
    EXPECT_FALSE(ActionAddress::decode("no-separator"));
    EXPECT_FALSE(ActionAddress::decode("a#b#c"));
    EXPECT_FALSE(ActionAddress::decode("bad%2escape#v"));
}

TEST(ActionSpec, FixedAndParameterisedActionsFire) {
    auto fixed = ActionSpec::fixed("connect", "Connect", {"app.op", "{}"});
    // Setters return the spec itself, so they chain.
    fixed.destructive().interaction(InteractionClass::Act);
    EXPECT_TRUE(fixed.is_destructive());
    EXPECT_EQ(fixed.interaction_class(), InteractionClass::Act);
    EXPECT_TRUE(fixed.is_available());
    EXPECT_EQ(fixed.fire(ActionArgs{}), (EncodedAction{"app.op", "{}"}));

    // The encoders put any type name there; the ActionSpec stamps its own.
    auto text = ActionSpec::with_text(
        "rename", "Rename", "app.action", TextParameter{"Connection name", "", false},
        [](ActionArgs const& args) -> std::expected<EncodedAction, ActionError> {
            // Reads the "value" argument, or "" when it is absent; the "other" type name is
            // replaced by "app.action" when the spec fires.
            return EncodedAction{"other", std::string(args.text("value").value_or(""))};
        },
        [](std::string_view value) -> std::expected<EncodedAction, ActionError> {
            return EncodedAction{"other", std::string(value)};
        });
    text.execution(Execution::Tracked).unavailable("not_connected", "Open a connection");
    EXPECT_EQ(text.fire(ActionArgs{}.with_text("value", "new name")),
              (EncodedAction{"app.action", "new name"}));
    // With no "value" argument the encoder falls back to an empty payload.
    EXPECT_EQ(text.fire(ActionArgs{}), (EncodedAction{"app.action", ""}));
    EXPECT_EQ(text.fire_text("typed"), (EncodedAction{"app.action", "typed"}));
    EXPECT_EQ(text.execution_setting(), Execution::Tracked);
    ASSERT_TRUE(text.unavailability());
    EXPECT_EQ(text.unavailability()->reason_code, "not_connected");
    // The copy still fires through the same text encoder.
    auto copy = text; // copies share the encoders
    EXPECT_EQ(copy.fire_text("x"), (EncodedAction{"app.action", "x"}));
}

TEST(ActionArgs, TextIsTheNamedArgumentOrNothing) {
    // Adding "value" twice keeps the last one, "b".
    auto args = ActionArgs{}.with_text("value", "a").with_text("value", "b");
    EXPECT_EQ(args.text("value"), "b");
    EXPECT_FALSE(args.text("other"));
    // enforce_operation_type keeps the payload and replaces only the type name.
    EXPECT_EQ(enforce_operation_type({"x", "p"}, "y"), (EncodedAction{"y", "p"}));
}

// Registration refuses a repeated name, an empty name and an empty Decoder; decode refuses an
// unknown type before any decoder runs.
TEST(ActionRegistry, DecodesByTypeNameAndRefusesDuplicates) {
    ActionRegistry registry;
    auto decoder = [](std::string_view payload) -> std::expected<TypedActionPtr, ActionError> {
        return std::unexpected(ActionError::decode(std::string(payload)));
    };
    EXPECT_TRUE(registry.register_decoder("t", decoder));
    EXPECT_FALSE(registry.register_decoder("t", decoder));
    EXPECT_FALSE(registry.register_decoder("", decoder));
    EXPECT_FALSE(registry.register_decoder("u", Decoder{}));
    EXPECT_TRUE(registry.has_decoder("t"));

    auto unknown = registry.decode({"nope", ""});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, ActionError::Kind::UnknownType);
    // The test decoder puts the payload into its error, which shows that the payload reaches the
    // decoder unchanged.
    auto refused = registry.decode({"t", "the reader's message"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ActionError::decode("the reader's message"));
    EXPECT_EQ(refused.error().display(), "decode error: the reader's message");
}

TEST(ActionContext, EnrichmentAddsActorAndDescription) {
    ActionContext base;
    base.origin = "automation";
    std::uint8_t const actor[] = {1, 2, 3};
    ActionDescription description{"{\"A\":{}}", "A", {"org.example", "Example"}};
    // enriched_by returns a new context: origin is carried over, and actor and description are
    // added, while `base` keeps its empty actor.
    auto const enriched = base.enriched_by(actor, description);
    EXPECT_EQ(enriched.origin, "automation");
    EXPECT_EQ(enriched.actor, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(enriched.description, description);
    EXPECT_TRUE(base.actor.empty());
}

// Trace: "a" is taken by the first handler, so only "first" is logged. "b" passes the first
// handler and fails in the second. "c" passes both and comes back not_handled. That gives the five
// entries checked below.
TEST(InvocationRouter, AsksHandlersInOrderUntilOneTakesIt) {
    InvocationRouter router;
    std::vector<std::string> asked;
    router.add_handler([&](Invocation const& i) {
        asked.push_back("first");
        return i.type_name == "a" ? InvocationAnswer::handled() : InvocationAnswer::not_handled();
    });
    router.add_handler([&](Invocation const& i) {
        asked.push_back("second");
        return i.type_name == "b" ? InvocationAnswer::failed("no")
                                  : InvocationAnswer::not_handled();
    });
    EXPECT_EQ(router.invoke({"a", "", InvocationPhase::Invoke}), InvocationAnswer::handled());
    EXPECT_EQ(router.invoke({"b", "", InvocationPhase::Invoke}), InvocationAnswer::failed("no"));
    EXPECT_EQ(router.invoke({"c", "", InvocationPhase::Invoke}), InvocationAnswer::not_handled());
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "first", "second", "first", "second"}));
}

// Enqueueing happens on another thread. After the join, all 100 invocations wait until
// drain_control_queue runs them on this thread, in enqueue order and with phase Control, and
// returns one paired answer each.
TEST(InvocationRouter, ControlQueueIsFilledAnywhereAndDrainedInOrder) {
    InvocationRouter router;
    std::vector<Invocation> seen;
    router.add_handler([&](Invocation const& i) {
        seen.push_back(i);
        return InvocationAnswer::pending();
    });
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i)
            router.enqueue({"t", std::to_string(i), InvocationPhase::Invoke});
    });
    producer.join();
    EXPECT_EQ(router.queued(), 100u);
    auto const answers = router.drain_control_queue();
    ASSERT_EQ(answers.size(), 100u);
    EXPECT_EQ(router.queued(), 0u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i].payload, std::to_string(i));
        EXPECT_EQ(seen[i].phase, InvocationPhase::Control);
        EXPECT_EQ(answers[i].second, InvocationAnswer::pending());
    }
}

// A handler that stays pending for a number of polls and can be cancelled once.
class CountingTasks : public TaskHandler {
public:
    // Only "op" is handled. An untracked task succeeds at once. A tracked one is refused while
    // another is tracked; otherwise its id is remembered and the answer is pending.
    TaskAnswer start_task(TaskId const& id, EncodedAction const& action, TaskMode mode) override {
        if (action.type_name != "op")
            return TaskAnswer::not_handled();
        if (mode == TaskMode::Untracked)
            return TaskAnswer::success();
        if (tracked)
            return TaskAnswer::error("another database operation is already running");
        tracked = id;
        return TaskAnswer::pending();
    }
    // Polls for an id that is not tracked stay pending. A cancel ends the task at once. Otherwise
    // polls_left counts down from 2: the first poll gives 1 (pending), the second gives 0
    // (success).
    TaskAnswer poll_task(TaskId const& id, bool cancel) override {
        if (!tracked || *tracked != id)
            return TaskAnswer::pending();
        if (cancel) {
            tracked.reset();
            return TaskAnswer::cancelled(id, 1, "Cancellation requested for this query");
        }
        if (--polls_left > 0)
            return TaskAnswer::pending();
        tracked.reset();
        return TaskAnswer::success(id, 1);
    }

    std::optional<TaskId> tracked;
    int polls_left = 2;
};

TEST(TaskRunner, TracksPendingTasksUntilAFinalAnswer) {
    CountingTasks handler;
    TaskRunner runner(handler);
    // A not-handled start and an untracked start both answer at once and leave no live task.
    EXPECT_EQ(runner.start({"other", ""}, TaskMode::Tracked).answer, TaskAnswer::not_handled());
    EXPECT_EQ(runner.start({"op", ""}, TaskMode::Untracked).answer, TaskAnswer::success());
    EXPECT_EQ(runner.live_count(), 0u);

    auto first = runner.start({"op", ""}, TaskMode::Tracked);
    EXPECT_EQ(first.answer, TaskAnswer::pending());
    EXPECT_TRUE(runner.is_live(first.id));
    // The second tracked start is refused while the first is live, but it still gets its own id,
    // distinct from the first.
    auto second = runner.start({"op", ""}, TaskMode::Tracked);
    EXPECT_EQ(second.answer.kind, TaskAnswer::Kind::Error);
    EXPECT_FALSE(runner.is_live(second.id));
    EXPECT_NE(first.id, second.id);

    EXPECT_EQ(runner.poll(first.id), TaskAnswer::pending());
    // The second poll finishes the task, and the runner stops treating it as live.
    EXPECT_EQ(runner.poll(first.id), TaskAnswer::success(first.id, 1));
    EXPECT_FALSE(runner.is_live(first.id));

    // `tracked` was cleared when the first task finished, so this start is accepted and can be
    // cancelled on its first poll.
    auto third = runner.start({"op", ""}, TaskMode::Tracked);
    auto cancelled = runner.poll(third.id, true);
    EXPECT_EQ(cancelled.kind, TaskAnswer::Kind::Cancelled);
    EXPECT_EQ(cancelled.id, third.id);
    EXPECT_EQ(cancelled.message, "Cancellation requested for this query");
    EXPECT_EQ(runner.live_count(), 0u);
    // 32 hex digits: the id is 16 bytes.
    EXPECT_EQ(third.id.to_hex().size(), 32u);
}

} // namespace
