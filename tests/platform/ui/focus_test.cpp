// The focus chain: travel along stops and regions, focus that survives stops disappearing, and
// modal layers that give focus back to where it was.

#include "platform/ui/focus.hpp"
#include "platform/ui/recording_scene.hpp"

#include <gtest/gtest.h>

namespace dbc::ui {
namespace {

// Eight stops in five regions, in chain order: sidebar (list, new), tree (tree), toolbar (run,
// snip), editor (editor, divider) and results (grid). The cases below are worked against this
// order.
std::vector<FocusStop> window_stops() {
    return {{"list", "sidebar"}, {"new", "sidebar"},   {"tree", "tree"},      {"run", "toolbar"},
            {"snip", "toolbar"}, {"editor", "editor"}, {"divider", "editor"}, {"grid", "results"}};
}

// Builds a pressed, non-repeated key with no character and the given modifiers.
KeyEvent named(NamedKey k, Modifiers mods = {}) {
    return KeyEvent{.key = k, .character = {}, .pressed = true, .repeat = false, .modifiers = mods};
}

// Next and Previous step one stop and wrap between grid and list. NextRegion goes to the first
// stop of the following region from anywhere in the current one. PreviousRegion also lands on a
// region's first stop: from editor or divider it reaches run, and from new it wraps to grid, the
// only stop of the last region.
TEST(FocusChain, TravelsStopsAndRegionsWrappingAtBothEnds) {
    struct Case {
        char const* name;
        char const* from;
        FocusMove move;
        char const* to;
    };
    Case const cases[] = {
        {"next", "list", FocusMove::Next, "new"},
        {"next wraps", "grid", FocusMove::Next, "list"},
        {"previous wraps", "list", FocusMove::Previous, "grid"},
        {"next region skips the rest of this one", "list", FocusMove::NextRegion, "tree"},
        {"next region from a region's middle", "snip", FocusMove::NextRegion, "editor"},
        {"next region wraps to the first region", "grid", FocusMove::NextRegion, "list"},
        {"previous region lands on its first stop", "editor", FocusMove::PreviousRegion, "run"},
        {"previous region from a region's middle", "divider", FocusMove::PreviousRegion, "run"},
        {"previous region wraps to the last region", "new", FocusMove::PreviousRegion, "grid"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FocusChain chain;
        chain.declare(window_stops());
        ASSERT_TRUE(chain.focus(c.from));
        EXPECT_TRUE(chain.move(c.move));
        EXPECT_EQ(chain.focused(), c.to);
    }
}

// The chain is redeclared without one stop. If focus was on that stop and its region remains,
// focus goes to the region's first stop (snip to run). If the region went with it, focus takes the
// stop now at its old place (tree to run). At the chain's end, focus falls back to the new last
// stop (grid to divider). Removing an unfocused stop leaves focus alone.
TEST(FocusChain, AStopThatDisappearsGivesWayWithinItsRegionElseAtItsPlace) {
    struct Case {
        char const* name;
        char const* focused;
        char const* removed;
        char const* after;
    };
    Case const cases[] = {
        {"its region's first stop", "snip", "snip", "run"},
        {"the stop at its place when the region is gone", "tree", "tree", "run"},
        {"the last stop when the chain's end went", "grid", "grid", "divider"},
        {"another stop going changes nothing", "editor", "tree", "editor"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FocusChain chain;
        chain.declare(window_stops());
        chain.focus(c.focused);
        auto stops = window_stops();
        std::erase_if(stops, [&](FocusStop const& s) { return s.id == c.removed; });
        chain.declare(stops);
        EXPECT_EQ(chain.focused(), c.after);
    }
}

// Declaring with a layer name puts focus on the given initial stop and keeps travel inside the
// layer: two Next moves in the two-stop box come back to cancel. Declaring the base stops again
// closes every layer at once. Focus returns to editor, the stop held before the first layer
// opened, and layer() is empty.
TEST(FocusChain, ALayerTakesFocusAndGivesItBackWhenItCloses) {
    FocusChain chain;
    chain.declare(window_stops());
    chain.focus("editor");
    // A confirmation opens on its safe button, Tab stays inside it.
    chain.declare({{"cancel", "box"}, {"ok", "box"}}, "confirm", "cancel");
    EXPECT_EQ(chain.focused(), "cancel");
    chain.move(FocusMove::Next);
    chain.move(FocusMove::Next);
    EXPECT_EQ(chain.focused(), "cancel");
    // A menu over it (no initial: its first stop), then both close at once.
    chain.declare({{"item", "menu"}}, "menu");
    EXPECT_EQ(chain.focused(), "item");
    chain.declare(window_stops());
    EXPECT_EQ(chain.focused(), "editor");
    EXPECT_EQ(chain.layer(), "");
    // A layer without stops (a dialog with its own fields) keeps the place as well.
    chain.focus("grid");
    // An empty layer holds no focus and refuses moves, but the base focus on grid is still
    // restored when the layer closes.
    chain.declare({}, "dialog");
    EXPECT_FALSE(chain.focused().has_value());
    EXPECT_FALSE(chain.move(FocusMove::Next));
    chain.declare(window_stops());
    EXPECT_EQ(chain.focused(), "grid");
}

// With TabUse::Text, plain Tab is left to the editor as text, but Shift or Control with Tab still
// travels. F6 moves by region whatever the Tab use. Alt+Tab, a release and an arrow key never
// travel.
TEST(FocusChain, KeysThatTravel) {
    struct Case {
        char const* name;
        KeyEvent key;
        TabUse use;
        std::optional<FocusMove> move;
    };
    Modifiers const shift{.shift = true};
    Modifiers const control{.control = true};
    Modifiers const control_shift{.control = true, .shift = true};
    Case const cases[] = {
        {"Tab", named(NamedKey::Tab), TabUse::Travel, FocusMove::Next},
        {"Shift+Tab", named(NamedKey::Tab, shift), TabUse::Travel, FocusMove::Previous},
        {"Tab typed by an editor", named(NamedKey::Tab), TabUse::Text, std::nullopt},
        {"Shift+Tab leaves an editor", named(NamedKey::Tab, shift), TabUse::Text,
         FocusMove::Previous},
        {"Control+Tab leaves an editor", named(NamedKey::Tab, control), TabUse::Text,
         FocusMove::Next},
        {"Control+Shift+Tab", named(NamedKey::Tab, control_shift), TabUse::Text,
         FocusMove::Previous},
        {"F6", named(NamedKey::F6), TabUse::Text, FocusMove::NextRegion},
        {"Shift+F6", named(NamedKey::F6, shift), TabUse::Travel, FocusMove::PreviousRegion},
        {"Alt+Tab is the desktop's", named(NamedKey::Tab, {.alt = true}), TabUse::Travel,
         std::nullopt},
        {"a release",
         KeyEvent{.key = NamedKey::Tab,
                  .character = {},
                  .pressed = false,
                  .repeat = false,
                  .modifiers = {}},
         TabUse::Travel, std::nullopt},
        {"an arrow", named(NamedKey::ArrowDown), TabUse::Travel, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(focus_move_for(c.key, c.use), c.move);
    }
}

// Both rings are drawn as a single 2 px stroke in the theme's focus colour.
TEST(FocusRing, IsTwoPixelsOfTheFocusColourOutsideOrInsideTheControl) {
    Theme const theme = Theme::light();
    Rect const button{100, 100, 200, 130};
    RecordingScene outer;
    draw_focus_ring(outer, theme, button, 6.0);
    RecordingScene inner;
    draw_inner_focus_ring(inner, theme, button, 6.0);
    for (auto const* scene : {&outer, &inner}) {
        auto const rects = scene->rects();
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_TRUE(rects[0].stroked);
        EXPECT_EQ(rects[0].stroke_width, 2.0);
        EXPECT_EQ(rects[0].color, theme.colors.focus);
    }
    // Outside: its inner edge 2 px off the control; inside: its outer edge on the control's.
    // (A stroke is centred on the rectangle it is given.)
    EXPECT_EQ(outer.rects()[0].rect, button.inflate(3.0, 3.0));
    EXPECT_EQ(inner.rects()[0].rect, button.inflate(-1.0, -1.0));
    // The ring reads against the window and the panels (non-text contrast, 3:1).
    EXPECT_GE(contrast_ratio(theme.colors.focus, theme.colors.window), 3.0);
    EXPECT_GE(contrast_ratio(theme.colors.focus, theme.colors.panel), 3.0);
}

} // namespace
} // namespace dbc::ui
