/*
 * Tests four widgets with events built directly by local helpers. ContextMenu uses a fixture with
 * three items opened under an anchor. StatusBubble is checked for its hold-then-fade timing, hover
 * and pill drawing. FlapState is checked for easing toward a target, and EmptyState for reporting
 * its action from a click or a semantic action.
 */
#include "platform/ui/recording_scene.hpp"
#include "platform/ui/widgets/context_menu.hpp"
#include "platform/ui/widgets/empty_state.hpp"
#include "platform/ui/widgets/flap.hpp"
#include "platform/ui/widgets/status_bubble.hpp"

#include <gtest/gtest.h>

using namespace dbc::ui;
using namespace std::chrono_literals;

namespace {

// A named key press with no character, no repeat and no modifiers.
KeyEvent key(NamedKey k) {
    return KeyEvent{k, {}, true, false, {}};
}

// A press at p, with the primary button unless another is given.
ButtonEvent press(Point p, PointerButton b = PointerButton::Primary) {
    ButtonEvent e;
    e.button = b;
    e.physical = p;
    return e;
}

class MenuTest : public ::testing::Test {
protected:
    // Three items with ids m.inc, m.dec and m.reset, opened under the anchor {100, 100, 300, 110}
    // inside 800 by 600 bounds.
    void SetUp() override {
        menu.push("Increase", "m.inc").push("Decrease", "m.dec").push("Reset", "m.reset");
        menu.open_anchored({100, 100, 300, 110}, {0, 0, 800, 600});
    }
    bool send(Event const& e) {
        EventContext ctx;
        menu.handle_event(e, ctx);
        return ctx.handled;
    }
    ContextMenu menu{"m.menu"};
};

} // namespace

TEST_F(MenuTest, KeyboardChoosesTheFocusedItem) {
    struct Case {
        char const* name;
        std::vector<NamedKey> keys;
        // The index take_chosen should report, or nullopt when nothing is chosen.
        std::optional<std::size_t> chosen;
    };
    Case const cases[] = {
        {"enter on first", {NamedKey::Enter}, 0},
        {"down then enter", {NamedKey::ArrowDown, NamedKey::Enter}, 1},
        {"down wraps to the top",
         {NamedKey::ArrowDown, NamedKey::ArrowDown, NamedKey::ArrowDown, NamedKey::Enter},
         0},
        {"up wraps to the bottom", {NamedKey::ArrowUp, NamedKey::Enter}, 2},
        {"end then space", {NamedKey::End, NamedKey::Space}, 2},
        {"escape chooses nothing", {NamedKey::ArrowDown, NamedKey::Escape}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopened for each case, because choosing or Escape closes the menu; focus starts on item
        // 0.
        menu.open_anchored({100, 100, 300, 110}, {0, 0, 800, 600});
        menu.focus_first_action();
        for (NamedKey k : c.keys) {
            // Every key must be taken, including Escape.
            EXPECT_TRUE(send(key(k)));
        }
        EXPECT_FALSE(menu.is_open());
        EXPECT_EQ(menu.take_chosen(), c.chosen);
        // take_chosen clears the choice, so a second call yields nothing.
        EXPECT_EQ(menu.take_chosen(), std::nullopt) << "reported only once";
    }
}

TEST_F(MenuTest, PointerChoosesAndOutsideClickGoesOn) {
    auto const r = menu.item_rect(1);
    ASSERT_TRUE(r);
    // The item must lie below the anchor's bottom edge at 110.
    EXPECT_GE(r->y0, 110.0) << "opens below its anchor";
    EXPECT_TRUE(send(press(r->center())));
    EXPECT_EQ(menu.take_chosen(), 1u);

    menu.open_anchored({100, 100, 300, 110}, {0, 0, 800, 600});
    // An outside click closes the menu without taking the click, so it can reach whatever lies
    // underneath.
    EXPECT_FALSE(send(press({700, 500}))) << "a click elsewhere is not taken";
    EXPECT_FALSE(menu.is_open());
    EXPECT_EQ(menu.take_chosen(), std::nullopt);
    EXPECT_FALSE(menu.item_rect(0)) << "no item rectangles while closed";
}

TEST_F(MenuTest, StaysInsideBoundsAndFlipsAboveNearTheBottom) {
    // The anchor is near the bottom-right corner with no room below, so the menu must fit above y
    // 580 and left of x 800.
    menu.open_anchored({700, 580, 790, 590}, {0, 0, 800, 600});
    Rect const r = menu.rect();
    EXPECT_LE(r.x1, 800.0);
    EXPECT_LE(r.y1, 580.0) << "drawn above the anchor";
    // Reanchoring near the top-left puts the menu at the anchor's left edge, below its bottom at
    // 20.
    menu.reanchor({10, 10, 50, 20}, {0, 0, 800, 600});
    EXPECT_EQ(menu.rect().x0, 10.0);
    EXPECT_GE(menu.rect().y0, 20.0);
}

TEST_F(MenuTest, AccessibilityListsItemsAndActivatesThem) {
    auto node = menu.accessibility();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->id, "m.menu");
    ASSERT_EQ(node->children.size(), 3u);
    EXPECT_EQ(node->children[2].id, "m.reset");
    EXPECT_EQ(node->children[2].bounds, *menu.item_rect(2));
    // Activating m.dec by id chooses index 1 and closes the menu, so a second activation is
    // refused.
    EXPECT_EQ(menu.semantic_action("m.dec", SemanticAction::activate()), ActionResult::Handled);
    EXPECT_EQ(menu.take_chosen(), 1u);
    EXPECT_EQ(menu.semantic_action("m.dec", SemanticAction::activate()), ActionResult::NotHandled)
        << "a closed menu refuses";
}

TEST(StatusBubble, HoldsThenFadesOut) {
    Instant const t0{};
    StatusBubble pill;
    EXPECT_EQ(pill.alpha(t0), 0.0f) << "hidden until poked";
    EXPECT_FALSE(pill.needs_frame(t0));
    pill.poke(t0);
    auto const fade_mid = StatusBubble::k_hold + StatusBubble::k_fade / 2;
    auto const gone = StatusBubble::k_hold + StatusBubble::k_fade;
    struct Case {
        char const* name;
        Instant at;
        float alpha;
        bool frame;
    };
    // Alpha stays 1 through the hold, is 0.5 halfway through the fade and 0 afterwards, and frames
    // are requested only until the fade ends.
    Case const cases[] = {
        {"at the poke", t0, 1.0f, true},
        {"during the hold", t0 + StatusBubble::k_hold - 1ms, 1.0f, true},
        {"half way through the fade", t0 + fade_mid, 0.5f, true},
        {"after the fade", t0 + gone, 0.0f, false},
        {"long after", t0 + 60s, 0.0f, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(pill.alpha(c.at), c.alpha, 0.01f);
        EXPECT_EQ(pill.needs_frame(c.at), c.frame);
    }
}

TEST(StatusBubble, HoverKeepsItVisibleAndLeavingRestartsTheHold) {
    Instant const t0{};
    StatusBubble pill;
    pill.poke(t0);
    // Hovering from 1 s holds alpha at 1 with no frames; leaving at 30 s restarts the hold, so
    // alpha is 1 at 31 s and has faded to 0 by 40 s.
    pill.set_hover(true, t0 + 1s);
    EXPECT_EQ(pill.alpha(t0 + 30s), 1.0f);
    EXPECT_FALSE(pill.needs_frame(t0 + 30s)) << "a hovered pill is steady";
    pill.set_hover(false, t0 + 30s);
    EXPECT_EQ(pill.alpha(t0 + 31s), 1.0f);
    EXPECT_TRUE(pill.needs_frame(t0 + 31s));
    EXPECT_EQ(pill.alpha(t0 + 40s), 0.0f);
}

TEST(StatusBubble, PillFitsItsLabel) {
    FixedTextRenderer text;
    // The pill must be wider than its measured label.
    Size const size = status_bubble::pill_size(text, "Ready", 11.5f);
    EXPECT_GT(size.width, text.measure("Ready", 11.5f).width);
    RecordingScene scene;
    Rect const r = Rect::from_origin_size({10, 10}, size);
    status_bubble::draw_pill(scene, text, Theme::light(), r, "Ready", 11.5f, 0.5f);
    auto const* label = scene.find_text("Ready");
    ASSERT_NE(label, nullptr) << "the label is not elided";
    EXPECT_TRUE(r.contains(label->origin));
    EXPECT_EQ(scene.open_layers(), 0);
    RecordingScene hidden;
    // At alpha 0, draw_pill records nothing.
    status_bubble::draw_pill(hidden, text, Theme::light(), r, "Ready", 11.5f, 0.0f);
    EXPECT_TRUE(hidden.items().empty());
}

TEST(FlapState, StepsTowardTheTargetAndSnaps) {
    FlapState flap;
    flap.progress = 0.0;
    // One 60 fps step moves progress part way; the loop below runs at most 200 steps until
    // settled.
    flap.step_toward(1.0, 1.0 / 60.0);
    EXPECT_GT(flap.progress, 0.0);
    EXPECT_LT(flap.progress, 1.0);
    for (int i = 0; i < 200 && !flap.settled(1.0); ++i) {
        flap.step_toward(1.0, 1.0 / 60.0);
    }
    EXPECT_EQ(flap.progress, 1.0) << "snaps exactly onto the target";
    // From 1, a 5 s step is capped at 0.1 s; exp(-1.4) matches exponential decay at 14 per second
    // over that 0.1 s.
    flap.step_toward(0.0, 5.0);
    EXPECT_NEAR(flap.progress, std::exp(-1.4), 1e-9) << "a long pause counts as 0.1 s";
    flap.progress = 0.5;
    EXPECT_EQ(flap.slide(), 0.5);
    flap.progress = 1.2;
    // reveal clamps a progress of 1.2 down to 1.0.
    EXPECT_EQ(flap.reveal(), 1.0);
}

TEST(EmptyState, ReportsItsActionOnceFromClickOrSemanticAction) {
    EmptyState empty("No connection yet", "Connect to a database.", "New connection",
                     "db.new-connection");
    empty.set_rect({0, 0, 600, 400});
    FixedTextRenderer text;
    RecordingScene scene;
    empty.draw(scene, text, Theme::light());
    ASSERT_NE(scene.find_text("No connection yet"), nullptr);
    Rect const button = empty.action_rect();
    ASSERT_FALSE(button.is_empty());
    EXPECT_EQ(empty.cursor(button.center()), CursorShape::PointingHand);

    EventContext miss;
    // A press at (5, 5) misses the button, so it is not taken and no action is reported.
    empty.handle_event(press({5, 5}), miss);
    EXPECT_FALSE(miss.handled);
    EXPECT_EQ(empty.take_action(), std::nullopt);

    EventContext hit;
    // A press on the button centre is taken and reports the action id once.
    empty.handle_event(press(button.center()), hit);
    EXPECT_TRUE(hit.handled);
    EXPECT_EQ(empty.take_action(), "db.new-connection");
    EXPECT_EQ(empty.take_action(), std::nullopt);

    // A semantic activate on the action's id reports the same action as a click.
    EXPECT_EQ(empty.semantic_action("db.new-connection", SemanticAction::activate()),
              ActionResult::Handled);
    EXPECT_EQ(empty.take_action(), "db.new-connection");
    auto node = empty.accessibility();
    ASSERT_TRUE(node);
    ASSERT_NE(node->find("db.new-connection"), nullptr);
    // The accessibility node for the action has the button rectangle as its bounds.
    EXPECT_EQ(node->find("db.new-connection")->bounds, button);
}
