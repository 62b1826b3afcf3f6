/*
 * Tests the core UI building blocks: rectangle and colour math, theme contrast rules, button
 * painting, text elision, flex layout, scene recording, accessibility action bindings, widget tree
 * routing and key notation parsing. Most tests are tables of cases run under SCOPED_TRACE, so a
 * failure names its case. Drawing is checked through a RecordingScene with FixedTextRenderer,
 * whose widths scale with code points.
 */
#include "platform/ui/chrome.hpp"
#include "platform/ui/layout.hpp"
#include "platform/ui/recording_scene.hpp"
#include "platform/ui/semantic.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widget.hpp"

#include <gtest/gtest.h>

using namespace dbc::ui;

// Rect is x0, y0, x1, y1. contains includes the low edges and excludes the high ones. A zero-width
// rect is empty.
TEST(Rect, EdgesAreExclusive) {
    Rect const r{0, 0, 820, 10};
    EXPECT_TRUE(r.contains({0, 0}));
    EXPECT_TRUE(r.contains({819.9, 9.9}));
    EXPECT_FALSE(r.contains({820, 5}));
    EXPECT_FALSE(r.contains({5, 10}));
    EXPECT_TRUE((Rect{5, 5, 5, 9}).is_empty());
    // The radius 8 is capped to 6, half the 12-pixel height of this 40 by 12 rect.
    EXPECT_EQ((Rect{0, 0, 40, 12}).capped_radius(8), 6.0);
}

TEST(Color, MixMovesTowardTheTarget) {
    // Mixing white toward black by 0.08 gives a red of 1 - 0.08 = 0.92, and alpha stays at 1.
    Color const c = Color::white().mix(Color::black(), 0.08);
    EXPECT_NEAR(c.r, 0.92f, 1e-6);
    EXPECT_EQ(c.a, 1.0f);
    // An 8-bit alpha set with with_alpha8 reads back unchanged through a8.
    EXPECT_EQ(Color::rgb8(10, 20, 30).with_alpha8(60).a8(), 60);
}

// For both light and dark themes, each text role must reach a minimum contrast against each ground
// it is used on. Primary text needs 7:1, other text and button labels need 4.5:1, and meaningful
// outlines need 3:1.
TEST(Theme, TextRolesAreReadableOnEveryGround) {
    struct Case {
        char const* name;
        Color text;
        Color ground;
        double min;
    };
    for (Theme const& t : {Theme::light(), Theme::dark()}) {
        SCOPED_TRACE(t.scheme == ColorScheme::Dark ? "dark" : "light");
        Colors const& c = t.colors;
        // The sidebar ground is the panel shaded by 0.08, so it is checked as its own surface.
        Color const sidebar = t.shaded(c.panel, 0.08);
        Case const cases[] = {
            {"primary on panel", c.text_primary, c.panel, 7.0},
            {"primary on window", c.text_primary, c.window, 7.0},
            {"secondary on panel", c.text_secondary, c.panel, 4.5},
            {"secondary on sidebar", c.text_secondary, sidebar, 4.5},
            {"danger on window", c.danger, c.window, 4.5},
            {"success on window", c.success, c.window, 4.5},
            {"warning on window", c.warning, c.window, 4.5},
            {"accent on window", c.accent, c.window, 4.5},
            {"info on window", c.info, c.window, 4.5},
            {"primary on code ground", c.text_primary, c.code_ground, 7.0},
            // The editor's highlighting.
            {"keywords on code ground", c.accent, c.code_ground, 4.5},
            {"strings on code ground", c.success, c.code_ground, 4.5},
            {"numbers on code ground", c.warning, c.code_ground, 4.5},
            {"comments on code ground", c.text_secondary, c.code_ground, 4.5},
            {"primary on a control", c.text_primary, c.control, 4.5},
            {"primary in a field", c.text_primary, c.input_ground, 7.0},
            {"secondary in a field", c.text_secondary, c.input_ground, 4.5},
            {"label on a primary button", Colors::on_surface(c.accent), c.accent, 4.5},
            {"label on a hovered primary button", Colors::on_surface(c.accent_hover),
             c.accent_hover, 4.5},
            {"label on a destructive button", Colors::on_surface(c.danger), c.danger, 4.5},
            // Outlines that carry meaning need 3:1 against what they sit on.
            {"focus ring on panel", c.focus, c.panel, 3.0},
            {"focus ring on window", c.focus, c.window, 3.0},
            {"field outline on window", c.input_edge, c.window, 3.0},
            {"field outline on panel", c.input_edge, c.panel, 3.0},
        };
        for (auto const& k : cases) {
            SCOPED_TRACE(k.name);
            EXPECT_GE(contrast_ratio(k.text, k.ground), k.min);
        }
    }
}

TEST(Theme, OnSurfaceIsReadableOnEveryFill) {
    Theme const t = Theme::light();
    Colors const& c = t.colors;
    // Includes black, white and a mid grey as well as theme fills, to cover both ink choices.
    for (Color fill : {c.accent, c.accent_hover, c.danger, c.success, c.warning, c.info, c.panel,
                       c.control, Color::black(), Color::white(), Color::rgb8(0x88, 0x88, 0x88)}) {
        Color const ink = Colors::on_surface(fill);
        EXPECT_GE(contrast_ratio(ink, fill), 4.0)
            << int(fill.r8()) << "," << int(fill.g8()) << "," << int(fill.b8());
    }
    // on_surface gives white ink on the accent but not on the panel.
    EXPECT_EQ(Colors::on_surface(c.accent), Color::white());
    EXPECT_NE(Colors::on_surface(c.panel), Color::white());
}

TEST(Button, StylesFillAndLabel) {
    Theme const t = Theme::light();
    FixedTextRenderer text;
    struct Case {
        char const* name;
        ButtonStyle style;
        bool hovered;
        Color fill;
    };
    Case const cases[] = {
        {"primary", ButtonStyle::Primary, false, t.colors.accent},
        {"primary hovered", ButtonStyle::Primary, true, t.colors.accent_hover},
        {"destructive", ButtonStyle::Destructive, false, t.colors.danger},
        {"neutral", ButtonStyle::Neutral, false, t.colors.control},
    };
    Rect const r{10, 10, 98, 42};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingScene scene;
        // The label is "Run" at size 12. The paint call also passes 6, whose meaning this test
        // does not check.
        Button::paint(scene, text, t, r, "Run", 6, 12, c.hovered, c.style);
        auto const rects = scene.rects();
        ASSERT_FALSE(rects.empty());
        // The first recorded rect is the fill and covers the whole button in the style's colour.
        EXPECT_EQ(rects.front().rect, r);
        EXPECT_EQ(rects.front().color, c.fill);
        auto const* label = scene.find_text("Run");
        ASSERT_NE(label, nullptr);
        EXPECT_GE(contrast_ratio(label->color, c.fill), 4.5);
        double const w = text.measure("Run", 12.0f).width;
        // The label is centred: its origin plus half its measured width meets the button's centre
        // x, which is 54.
        EXPECT_NEAR(label->origin.x + w / 2, r.center().x, 0.01) << "centred";
    }
}

TEST(TextRenderer, ElidesToWidth) {
    FixedTextRenderer text;
    struct Case {
        char const* name;
        std::string in;
        double width;
        std::string out;
    };
    // 10 pt: 6 px per code point.
    Case const cases[] = {
        {"fits", "abcdef", 36, "abcdef"},
        {"cut", "abcdefgh", 36, "abcde…"},
        {"multi-byte kept whole", "ééééééé", 24, "ééé…"},
        {"nothing fits", "abc", 2, "…"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text.elide_to_width(c.in, 10.0f, c.width), c.out);
    }
    RecordingScene scene;
    // draw_text with a maximum width elides the same way and keeps the given origin.
    text.draw_text(scene, "abcdefgh", 10.0f, {3, 4}, Color::black(), 36.0);
    ASSERT_EQ(scene.texts().size(), 1u);
    EXPECT_EQ(scene.texts()[0].text, "abcde…");
    EXPECT_EQ(scene.texts()[0].origin, (Point{3, 4}));
}

TEST(LayoutTree, RowDistributesFreeSpaceByGrow) {
    LayoutTree tree;
    Style fixed;
    fixed.width = Dimension::points(100);
    Style grow1;
    grow1.flex_grow = 1;
    Style grow3;
    grow3.flex_grow = 3;
    NodeId const a = tree.add_leaf(fixed);
    NodeId const b = tree.add_leaf(grow1);
    NodeId const c = tree.add_leaf(grow3);
    Style row;
    row.direction = FlexDirection::Row;
    row.padding = Insets::all(10);
    row.gap = 20;
    NodeId const root = tree.add_node(row, {a, b, c});
    // The 560 by 300 root with padding 10 leaves 540 by 280 inside. The cross axis stretches, so
    // every child spans y 10 to 290.
    tree.compute(root, {560, 300});
    // content 540 wide: 100 + 20 + 20 fixed, 400 shared 1:3.
    EXPECT_EQ(tree.rect(a, {0, 0}), (Rect{10, 10, 110, 290}));
    EXPECT_EQ(tree.rect(b, {0, 0}), (Rect{130, 10, 230, 290}));
    // The 1:3 split of 400 gives b 100 and c 300, each after a gap of 20.
    EXPECT_EQ(tree.rect(c, {0, 0}), (Rect{250, 10, 550, 290}));
}

TEST(LayoutTree, ColumnMeasuresLeavesAndCentres) {
    LayoutTree tree;
    Style centred;
    centred.align_items = Align::Center;
    centred.justify_content = Justify::Center;
    // A leaf measured at 50 by 20.
    NodeId const leaf = tree.add_leaf(Style{}, [](Size) { return Size{50, 20}; });
    NodeId const root = tree.add_node(centred, {leaf});
    tree.compute(root, {200, 100});
    // Centred in 200 by 100: x = (200 - 50) / 2 = 75 and y = (100 - 20) / 2 = 40, each plus the
    // offset of 5.
    EXPECT_EQ(tree.rect(leaf, {5, 5}), (Rect{80, 45, 130, 65}));
    NodeId const fill = leaf_node(tree);
    NodeId const outer = tree.add_node(Style::fill(), {fill});
    tree.compute(outer, {300, 200});
    // A leaf under a fill-styled node takes the whole 300 by 200.
    EXPECT_EQ(tree.layout(fill).size, (Size{300, 200}));
}

TEST(RecordingScene, AppliesTransformsAndBalancesLayers) {
    RecordingScene scene;
    scene.push_transform(Transform::translate(10, 20));
    scene.push_transform(Transform::scale(2, 2));
    // The transforms compose: scale by 2, then translate by 10 and 20, so {1,1,3,3} records as
    // {12,22,16,26}.
    scene.fill_rect({1, 1, 3, 3}, Color::black());
    scene.pop_transform();
    scene.push_layer({0, 0, 5, 5}, 2, 0.5f);
    // With the scale popped, only the translation applies, so the centre (1,1) records as (11,21).
    scene.fill_circle({1, 1}, 2, Color::white());
    EXPECT_EQ(scene.open_layers(), 1);
    scene.pop_layer();
    scene.pop_transform();
    EXPECT_EQ(scene.open_layers(), 0);
    EXPECT_EQ(scene.rects()[0].rect, (Rect{12, 22, 16, 26}));
    EXPECT_EQ(scene.circles()[0].center, (Point{11, 21}));
}

namespace {
// An application node holding an enabled button, a disabled button, a text input with a value, and
// an unnamed list item wrapping a row button.
a11y::AccessNode sample_tree() {
    using a11y::AccessNode;
    using a11y::Role;
    a11y::Flags disabled;
    disabled.disabled = true;
    std::vector<AccessNode> kids;
    kids.push_back(AccessNode(Role::Button, "Run").with_id("x.run"));
    kids.push_back(AccessNode(Role::Button, "Stop").with_id("x.stop").with_flags(disabled));
    kids.push_back(AccessNode(Role::TextInput, "SQL").with_id("x.sql").with_value("select 1"));
    kids.push_back(AccessNode(Role::ListItem, "")
                       .with_children({AccessNode(Role::Button, "Row").with_id("x.row:1")}));
    return AccessNode(Role::Application, "App").with_children(std::move(kids));
}
} // namespace

TEST(SemanticBindings, FollowRolesAndSkipDisabledAndAnonymousNodes) {
    auto const bindings = widget::semantic_action_bindings(sample_tree());
    auto has = [&](std::string const& id, ActionKind kind) {
        return std::any_of(bindings.begin(), bindings.end(),
                           [&](auto const& b) { return b.id == id && b.kind == kind; });
    };
    // Enabled buttons bind Activate and text inputs bind SetValue. The disabled button binds
    // nothing, and the nested row button is still found.
    EXPECT_TRUE(has("x.run", ActionKind::Activate));
    EXPECT_FALSE(has("x.stop", ActionKind::Activate));
    EXPECT_TRUE(has("x.sql", ActionKind::SetValue));
    EXPECT_TRUE(has("x.row:1", ActionKind::Activate));
    // Nodes without an id get no binding, and each binding carries the hash of its id.
    for (auto const& b : bindings) {
        EXPECT_FALSE(b.id.empty());
        EXPECT_EQ(b.id_hash, a11y::hash_id(b.id));
    }
}

namespace {
// A leaf that exposes a button node under its id, counts activations aimed at that id, and needs a
// frame only while animating is set.
class Leafy final : public Widget {
public:
    explicit Leafy(std::string id) : m_id(std::move(id)) {}
    void draw(Scene&, TextRenderer&, Theme const&) override {}
    std::optional<a11y::AccessNode> accessibility() const override {
        return a11y::AccessNode(a11y::Role::Button, m_id).with_id(m_id);
    }
    ActionResult semantic_action(std::string_view id, SemanticAction const&) override {
        if (id != m_id) {
            return ActionResult::NotHandled;
        }
        ++activations;
        return ActionResult::Handled;
    }
    bool needs_frame() const override { return animating; }
    int activations = 0;
    bool animating = false;

private:
    std::string m_id;
};

// A root that only forwards to its two children.
class Rooty final : public Widget {
public:
    void draw(Scene&, TextRenderer&, Theme const&) override {}
    std::vector<Widget*> children() override { return {&a, &b}; }
    Leafy a{"w.a"};
    Leafy b{"w.b"};
};
} // namespace

TEST(WidgetTree, CollectsChildrenAndRoutesActions) {
    Rooty root;
    // collect_accessibility wraps the children's nodes in an Application node with the given
    // label.
    auto const tree = collect_accessibility(root, {0, 0, 640, 480}, "Gallery");
    EXPECT_EQ(tree.role, a11y::Role::Application);
    EXPECT_EQ(tree.label, "Gallery");
    ASSERT_EQ(tree.children.size(), 2u);
    EXPECT_EQ(tree.children[1].id, "w.b");
    // Actions reach the child whose id matches. An id no widget claims comes back NotHandled.
    EXPECT_EQ(dispatch_semantic_action(root, "w.b", SemanticAction::activate()),
              ActionResult::Handled);
    EXPECT_EQ(root.b.activations, 1);
    EXPECT_EQ(dispatch_semantic_action(root, "w.c", SemanticAction::activate()),
              ActionResult::NotHandled);
    EXPECT_FALSE(tree_needs_frame(root));
    root.b.animating = true;
    // One animating child is enough for the whole tree to need a frame.
    EXPECT_TRUE(tree_needs_frame(root));
}

TEST(KeyNotation, ParsesNamedKeysCharactersAndModifiers) {
    struct Case {
        char const* text;
        std::optional<NamedKey> key;
        std::string character;
        Modifiers mods;
    };
    // Modifiers listed in order: control first and alt last. Space yields both the named key and a
    // space character. In "Alt++" the last "+" is the key itself.
    Case const cases[] = {
        {"ArrowDown", NamedKey::ArrowDown, "", {}},
        {"Home", NamedKey::Home, "", {}},
        {"ContextMenu", NamedKey::ContextMenu, "", {}},
        {"Space", NamedKey::Space, " ", {}},
        {"Control+Enter", NamedKey::Enter, "", {true, false, false, false}},
        {"Command+Shift+n", std::nullopt, "n", {false, true, true, false}},
        {"Alt++", std::nullopt, "+", {false, false, false, true}},
        {"é", std::nullopt, "é", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const k = parse_key_notation(c.text);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->key, c.key);
        EXPECT_EQ(k->character, c.character);
        EXPECT_EQ(k->modifiers, c.mods);
        // Formatting a parsed key gives back the exact input text.
        EXPECT_EQ(key_notation(*k), c.text) << "round trip";
    }
    // Rejected: empty text, an unknown modifier, more than one character, a trailing "+" with no
    // key, and a key name in the wrong case.
    for (char const* bad : {"", "Hyper+a", "ab", "Control+", "arrowdown"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_key_notation(bad));
    }
}
