// The window's layout and drawing: regions, the sidebar flap, the connections sidebar, the
// results grid, the editor height rules with the divider, and the Data strip. Geometry is read
// back from the recording scene with the fixed-metric text renderer (every character 0.6 × the
// point size wide, lines 1.25 × the point size high).

#include "app/db_client_app.hpp"
#include "app/responses.hpp"
#include "app/startup.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/results_grid.hpp"
#include "app/ui/sidebar.hpp"
#include "app/ui/workspace_draw.hpp"
#include "app/ui/workspace_palette.hpp"
#include "doc/sample.hpp"
#include "held_support.hpp"
#include "platform/ui/recording_scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include "platform/ui/widgets/status_bubble.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace dbc::view {
namespace {

using ui::Rect;

// With the fixed renderer: h13 = 16.25, h12 = 15, spacing 8.
HeaderMetrics fixed_metrics() {
    // Measured afresh on every call with the light theme, so tests that call it more than once, or
    // pass it to compute_regions, all see the same header_height (44.25) and tab_height (32.25).
    ui::FixedTextRenderer text;
    return measure_header_metrics(text, ui::Theme::light());
}

// Only mode and progress are set; narrow and wide_preference_open keep their defaults, so callers
// that care about the wide preference must set it themselves.
ui::FlapState flap_at(ui::FlapMode mode, double progress) {
    ui::FlapState f;
    f.mode = mode;
    f.progress = progress;
    return f;
}

// ---- metrics

TEST(HeaderMetrics, FollowTheMeasuredText) {
    auto const m = fixed_metrics();
    // 2 × 8 + 16.25 + 12 = 44.25, which is the spacing on both sides, the 13-point line and 12
    // more.
    EXPECT_DOUBLE_EQ(m.header_height, 2 * 8.0 + 16.25 + 12.0);
    EXPECT_DOUBLE_EQ(m.toolbar_height, 40.0); // max(40, 16.25 + 22)
    EXPECT_DOUBLE_EQ(m.info_height, 26.0);    // max(26, 15 + 10)
    // The tab is 12 shorter than the header: 44.25 − 12 = 32.25. The toggle's width and the
    // heading offsets below reuse this value.
    EXPECT_DOUBLE_EQ(m.tab_height, m.header_height - 12.0);
}

// ---- region layout

struct RegionCase {
    char const* name;
    Rect window;
    ui::FlapState flap;
    std::size_t profiles;
    ResultTab tab;
    // Sidebar, main and scrim are the rectangles the layout is expected to return; an empty scrim
    // means no dimming layer is laid out.
    Rect sidebar;
    Rect main;
    Rect scrim;
    // Expected top of the schema browser: 44 per profile row plus 78. An empty list uses a 52-high
    // block in place of the rows.
    double schema_top;
};

TEST(RegionLayout, SidebarMainAndScrimFollowTheWindowAndTheFlap) {
    // The cases pin several rules. At 820 and above the sidebar pushes main right, and its width
    // scales with progress (268 × 0.5 = 134). Below 820 main keeps the whole window, and the
    // sidebar overlays it with a scrim over the whole window. A closed narrow sidebar slides left
    // to −268..0, but a closed wide one collapses to zero width at x 0. A window narrower than 268
    // clips the sidebar to the window.
    RegionCase const cases[] = {
        {"wide, open",
         {0, 0, 1280, 800},
         flap_at(ui::FlapMode::Open, 1.0),
         3,
         ResultTab::Query,
         {0, 0, 268, 800},
         {268, 0, 1280, 800},
         {},
         3 * 44.0 + 78},
        {"exactly 820 is wide",
         {0, 0, 820, 600},
         flap_at(ui::FlapMode::Open, 0.5),
         1,
         ResultTab::Query,
         {0, 0, 134, 600},
         {134, 0, 820, 600},
         {},
         44.0 + 78},
        {"819.9 is narrow, closed",
         {0, 0, 819.9, 600},
         flap_at(ui::FlapMode::Closed, 0.0),
         1,
         ResultTab::Query,
         {-268, 0, 0, 600},
         {0, 0, 819.9, 600},
         {},
         44.0 + 78},
        {"narrow, open",
         {0, 0, 800, 600},
         flap_at(ui::FlapMode::Open, 1.0),
         2,
         ResultTab::Data,
         {0, 0, 268, 600},
         {0, 0, 800, 600},
         {0, 0, 800, 600},
         2 * 44.0 + 78},
        {"narrower than the sidebar",
         {0, 0, 200, 500},
         flap_at(ui::FlapMode::Open, 1.0),
         1,
         ResultTab::Structure,
         {0, 0, 200, 500},
         {0, 0, 200, 500},
         {0, 0, 200, 500},
         44.0 + 78},
        {"no profiles: the schema area starts 52 lower",
         {0, 0, 1280, 800},
         flap_at(ui::FlapMode::Open, 1.0),
         0,
         ResultTab::Query,
         {0, 0, 268, 800},
         {268, 0, 1280, 800},
         {},
         52.0 + 78},
        {"wide, collapsed",
         {0, 0, 1000, 700},
         flap_at(ui::FlapMode::Closed, 0.0),
         1,
         ResultTab::Query,
         {0, 0, 0, 700},
         {0, 0, 1000, 700},
         {},
         44.0 + 78},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // EditorMeasure{{}, 20.0, 60.0} gives the default height mode, 20-pixel lines and 60
        // pixels of content. Automatic height is then 60 + 2 × 20 = 100.
        auto const l = compute_regions(c.window, fixed_metrics(), c.flap, c.profiles, c.tab,
                                       EditorMeasure{{}, 20.0, 60.0});
        EXPECT_EQ(l.sidebar, c.sidebar);
        EXPECT_EQ(l.main, c.main);
        EXPECT_EQ(l.scrim, c.scrim);
        EXPECT_DOUBLE_EQ(l.schema_area.y0, c.schema_top);
        // The schema area spans the sidebar's horizontal extent, even when the sidebar sits off
        // screen at −268..0.
        EXPECT_EQ(l.schema_area.x0, l.sidebar.x0);
        EXPECT_EQ(l.schema_area.x1, l.sidebar.x1);
    }
}

TEST(RegionLayout, QueryTabStacksToolbarEditorDividerInfoAndGrid) {
    auto const m = fixed_metrics();
    auto const l = compute_regions({0, 0, 1280, 800}, m, flap_at(ui::FlapMode::Open, 1.0), 3,
                                   ResultTab::Query, EditorMeasure{{}, 20.0, 60.0});
    double const top = m.header_height;
    // The toolbar spans main's full width (268..1280). The editor, divider, info row and grid
    // below it are inset by 8 on each side (276..1272).
    EXPECT_EQ(l.toolbar, (Rect{268, top, 1280, top + 40}));
    // Automatic: content + 2 lines.
    EXPECT_EQ(l.editor, (Rect{276, top + 40, 1272, top + 40 + 100}));
    // Divider (10 high) and info row (26 high) stack directly under the editor, each starting at
    // the previous one's y1.
    EXPECT_EQ(l.divider, (Rect{276, l.editor.y1, 1272, l.editor.y1 + 10}));
    EXPECT_EQ(l.info_row, (Rect{276, l.divider.y1, 1272, l.divider.y1 + 26}));
    // The grid ends above the status pill's band.
    EXPECT_EQ(l.query_grid, (Rect{276, l.info_row.y1, 1272, 800 - 12 - m.pill_height - 4}));
    // On the Query tab only query_grid is laid out; the Data grid stays empty.
    EXPECT_TRUE(l.data_grid.is_empty());
}

TEST(RegionLayout, DataTabGridSitsUnderTheStrip) {
    auto const m = fixed_metrics();
    auto const l = compute_regions({0, 0, 800, 600}, m, flap_at(ui::FlapMode::Closed, 0.0), 1,
                                   ResultTab::Data, EditorMeasure{});
    // On Data the grid starts 40 below the header, under the strip. It spans main (0..800 when
    // closed and narrow) inset by 8, and it ends at the same pill band as the query grid.
    EXPECT_EQ(l.data_grid, (Rect{8, m.header_height + 40, 792, 600 - 12 - m.pill_height - 4}));
    // The Data tab lays out no editor or toolbar.
    EXPECT_TRUE(l.editor.is_empty());
    EXPECT_TRUE(l.toolbar.is_empty());
}

TEST(RegionLayout, VeryShortWindowGivesTheEditorNoHeight) {
    // At 150 high, the header (44.25) and toolbar (40) leave too little for the divider, the info
    // row and the pill band. The available editor height clamps to zero, and the divider begins
    // right at the toolbar's bottom.
    auto const l =
        compute_regions({0, 0, 1280, 150}, fixed_metrics(), flap_at(ui::FlapMode::Open, 1.0), 1,
                        ResultTab::Query, EditorMeasure{{}, 20.0, 300.0});
    EXPECT_DOUBLE_EQ(l.editor.height(), 0.0);
    EXPECT_DOUBLE_EQ(l.divider.y0, l.toolbar.y1);
}

// ---- editor height

TEST(EditorHeight, AutomaticAndManualHeightsAreClampedToMinAndAvail) {
    struct Case {
        char const* name;
        EditorHeightMode mode;
        double manual;
        double content;
        double avail;
        double expected;
    };
    // Worked with 20-pixel lines. Automatic is content + 40 (100 → 140), raised to at least three
    // lines (10 → 60), then capped at avail. Manual starts from the stored value and gets the same
    // minimum and cap. When avail is below the minimum, avail wins (30), and a negative avail
    // becomes 0.
    Case const cases[] = {
        {"automatic: content plus two lines", EditorHeightMode::Automatic, 0, 100, 500, 140},
        {"automatic: never below three lines", EditorHeightMode::Automatic, 0, 10, 500, 60},
        {"automatic: at most avail", EditorHeightMode::Automatic, 0, 900, 500, 500},
        {"manual 0 rises to the minimum", EditorHeightMode::Manual, 0, 100, 500, 60},
        {"manual beyond avail stops there", EditorHeightMode::Manual, 9000, 100, 500, 500},
        {"manual in range", EditorHeightMode::Manual, 250, 100, 500, 250},
        {"minimum gives way to a small avail", EditorHeightMode::Manual, 0, 100, 30, 30},
        {"negative avail is no room", EditorHeightMode::Automatic, 0, 100, -40, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The first pair is the stored height setting, {mode, manual height}; 20 is the line
        // height; content is the measured text height.
        EditorMeasure const m{{c.mode, c.manual}, 20.0, c.content};
        EXPECT_DOUBLE_EQ(decide_editor_height(m, c.avail), c.expected);
    }
}

// ---- flap

TEST(Flap, FirstLayoutSnapsThenCrossingTheBoundaryTurnsAutomatic) {
    ui::FlapState flap;
    // A first width of 1280 is at or above 820, so the flap starts Open.
    set_flap_from_initial_width(flap, 1280);
    EXPECT_EQ(flap.mode, ui::FlapMode::Open);
    flap.progress = 0.3;
    // With dt 5.0 the flap still lands exactly on 1.0, and narrow is recorded as false, so later
    // steps can tell when the width crosses the boundary.
    advance_flap(flap, false, 5.0); // unknown narrow: snap
    EXPECT_EQ(flap.progress, 1.0);
    EXPECT_EQ(flap.narrow, false);

    // Crossing to narrow turns the mode Automatic and starts easing toward 0. The remaining
    // distance shrinks by e^(−14·dt): for 0.05 that is e^(−0.7) ≈ 0.4966, so progress drops from
    // 1.0 to about 0.4966.
    advance_flap(flap, true, 0.05);
    EXPECT_EQ(flap.mode, ui::FlapMode::Automatic);
    EXPECT_NEAR(flap.progress, 1.0 - (1.0 - std::exp(-14.0 * 0.05)), 1e-12);

    // dt is capped at 0.1.
    ui::FlapState a = flap, b = flap;
    // Because dt is capped at 0.1, both copies shrink by the same factor e^(−1.4) ≈ 0.2466 and end
    // equal.
    advance_flap(a, true, 0.1);
    advance_flap(b, true, 3.0);
    EXPECT_DOUBLE_EQ(a.progress, b.progress);

    // Within 0.001 of the target it snaps.
    for (int i = 0; i < 100; ++i)
        advance_flap(flap, true, 0.1);
    EXPECT_EQ(flap.progress, 0.0);

    // Back to wide: automatic follows the wide preference.
    advance_flap(flap, false, 0.1);
    EXPECT_GT(flap.progress, 0.0);
    // Back on a wide window, the Automatic flap's target is 1.0 here, taken from the wide
    // preference rather than from the mode.
    EXPECT_EQ(flap_target(flap, false), 1.0);
}

TEST(Flap, StartsClosedBelow820) {
    ui::FlapState flap;
    // 819.9 is below the 820 boundary, so the flap starts Closed at progress 0 with no animation.
    set_flap_from_initial_width(flap, 819.9);
    EXPECT_EQ(flap.mode, ui::FlapMode::Closed);
    EXPECT_EQ(flap.progress, 0.0);
}

TEST(Flap, ToggleTakesTheOppositeOfTheEffectiveState) {
    struct Case {
        char const* name;
        ui::FlapMode mode;
        bool wide_preference_open;
        double width;
        ui::FlapMode expected;
    };
    // Open and Closed flip whatever the width. Automatic first resolves to its effective state and
    // then takes the opposite: on a wide window that is the wide preference, and on a narrow
    // window it counts as closed, so toggling opens it.
    Case const cases[] = {
        {"open becomes closed", ui::FlapMode::Open, false, 600, ui::FlapMode::Closed},
        {"closed becomes open", ui::FlapMode::Closed, true, 1280, ui::FlapMode::Open},
        {"automatic, wide, preference open: closes", ui::FlapMode::Automatic, true, 1280,
         ui::FlapMode::Closed},
        {"automatic, wide, preference closed: opens", ui::FlapMode::Automatic, false, 1280,
         ui::FlapMode::Open},
        {"automatic, narrow: opens", ui::FlapMode::Automatic, true, 600, ui::FlapMode::Open},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ui::FlapState flap;
        flap.mode = c.mode;
        flap.wide_preference_open = c.wide_preference_open;
        toggle_sidebar(flap, c.width);
        EXPECT_EQ(flap.mode, c.expected);
    }
}

TEST(Flap, ToggleShownAndClickAcceptance) {
    // On a wide window the toggle hides only at progress exactly 1.0 in Open mode; 0.998 still
    // shows it. On a narrow window it always shows.
    EXPECT_FALSE(sidebar_toggle_shown(flap_at(ui::FlapMode::Open, 1.0), 1280));
    EXPECT_TRUE(sidebar_toggle_shown(flap_at(ui::FlapMode::Open, 0.998), 1280));
    EXPECT_TRUE(sidebar_toggle_shown(flap_at(ui::FlapMode::Open, 1.0), 800));
    // In these cases the narrow window turns on the mode: Open at 0.2 accepts clicks and Automatic
    // at 1.0 refuses. The wide window turns on progress: 0.6 accepts even while Closed, and 0.5
    // refuses even while Open.
    EXPECT_TRUE(sidebar_accepts_clicks(flap_at(ui::FlapMode::Open, 0.2), 800));
    EXPECT_FALSE(sidebar_accepts_clicks(flap_at(ui::FlapMode::Automatic, 1.0), 800));
    EXPECT_TRUE(sidebar_accepts_clicks(flap_at(ui::FlapMode::Closed, 0.6), 1280));
    EXPECT_FALSE(sidebar_accepts_clicks(flap_at(ui::FlapMode::Open, 0.5), 1280));
}

// ---- sidebar

std::vector<ConnectionProfile> some_profiles() {
    // Order matters to the sidebar tests. Index 0 is the connected sample (the default active row,
    // never removable). Indices 1 and 2 are network profiles that are not connected. Index 3 is a
    // file profile. Their badges are lite, pg, sql and lite.
    std::vector<ConnectionProfile> p;
    p.push_back(sample_sqlite_profile()); // connected, sample
    auto net = sample_network_profiles(); // PostgreSQL, MySQL; not connected
    p.push_back(net[0]);
    p.push_back(net[1]);
    auto file = ConnectionProfile::create(EngineKind::Sqlite);
    file.name = "Local file";
    file.file_path = "/tmp/x.db";
    p.push_back(file);
    return p;
}

// Keeps the recording and the hit rectangles from one draw_sidebar call together, so a test can
// check both.
struct SidebarDraw {
    ui::RecordingScene scene;
    HitRects hits;
};

// Lays out a 1280×800 window with the flap Open at reveal. The profile count feeds
// compute_regions, so the schema area sits below the rows. hovered and pointer are passed
// separately, so a caller must keep the pointer inside the hovered row. active defaults to the
// sample row, and the final nullopt means no toggle covers the heading.
SidebarDraw draw_sidebar_with(std::vector<ConnectionProfile> const& profiles,
                              std::optional<std::size_t> hovered, ui::Point pointer,
                              double reveal = 1.0, std::optional<std::size_t> active = 0) {
    SidebarDraw d;
    ui::FixedTextRenderer text;
    auto const theme = ui::Theme::light();
    auto const l =
        compute_regions({0, 0, 1280, 800}, fixed_metrics(), flap_at(ui::FlapMode::Open, reveal),
                        profiles.size(), ResultTab::Query, EditorMeasure{});
    SidebarInput in{profiles, {}, active, hovered, pointer, reveal, std::nullopt};
    draw_sidebar(d.scene, text, theme, WorkspacePalette::from(theme), l, in, d.hits);
    return d;
}

// The remove button's cross: two strokes of width 1.5.
std::vector<ui::DrawnLine> cross_lines(ui::RecordingScene const& scene) {
    // The cross is picked out by stroke width alone; the sidebar tests read the first of the two
    // strokes it returns.
    std::vector<ui::DrawnLine> out;
    for (auto const& l : scene.lines())
        if (l.width == 1.5)
            out.push_back(l);
    return out;
}

TEST(Sidebar, RowsBadgesAndStatusDots) {
    auto const profiles = some_profiles();
    auto const d = draw_sidebar_with(profiles, std::nullopt, {-100, -100});
    auto const& c = ui::Theme::light().colors;
    ASSERT_EQ(d.hits.connection_rows.size(), 4u);
    // Rows start at y 32 with a pitch of 44 and are 40 high, spanning x 8..260 (268 less an 8
    // inset). Row 1 is therefore 76..116.
    EXPECT_EQ(d.hits.connection_rows[1].rect, (Rect{8, 32 + 44, 260, 32 + 44 + 40}));
    // With nothing hovered no remove button is laid out.
    EXPECT_TRUE(d.hits.remove_buttons.empty());
    ASSERT_TRUE(d.hits.new_connection);
    // The new-connection button follows the four rows at 32 + 4 × 44 = 208 and is 30 high.
    EXPECT_EQ(*d.hits.new_connection, (Rect{8, 32 + 4 * 44, 260, 32 + 4 * 44 + 30}));
    for (char const* badge : {"lite", "pg", "sql"})
        EXPECT_NE(d.scene.find_text(badge), nullptr) << badge;
    EXPECT_NE(d.scene.find_text("CONNECTIONS"), nullptr);
    EXPECT_NE(d.scene.find_text("+  New connection"), nullptr);

    auto const dots = d.scene.circles();
    // One dot per row, in row order. The connected sample is success, the two unconnected network
    // profiles are warning, and the file profile is secondary text. Each dot has radius 3.5, sits
    // 12 in from the row's right edge (x 248) and 12 below the row's top (for row 2: 32 + 88 + 12
    // = 132).
    ASSERT_EQ(dots.size(), 4u);
    ui::Color const expected[] = {c.success, c.warning, c.warning, c.text_secondary};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dots[i].color, expected[i]);
        EXPECT_DOUBLE_EQ(dots[i].radius, 3.5);
        EXPECT_EQ(dots[i].center, (ui::Point{260 - 12, 32 + 44.0 * i + 12}));
    }
}

TEST(Sidebar, RemoveButtonOnlyOnTheHoveredNonSampleRow) {
    auto const profiles = some_profiles();
    {
        SCOPED_TRACE("the sample row shows its dot");
        // Pointer (100, 40) lies in row 0 (32..72). The sample row is never removable, so no
        // button appears and all four dots stay.
        auto const d = draw_sidebar_with(profiles, 0, {100, 40});
        EXPECT_TRUE(d.hits.remove_buttons.empty());
        EXPECT_EQ(d.scene.circles().size(), 4u);
    }
    {
        SCOPED_TRACE("a network row shows the button instead of its dot");
        // Pointer (100, 90) lies in row 1 (76..116). The 20×20 button sits 6 in from the row's
        // right edge (254 = 260 − 6) and 4 below its top (80). It takes the place of that row's
        // dot, leaving three circles.
        auto const d = draw_sidebar_with(profiles, 1, {100, 90});
        ASSERT_EQ(d.hits.remove_buttons.size(), 1u);
        EXPECT_EQ(d.hits.remove_buttons[0].index, 1u);
        EXPECT_EQ(d.hits.remove_buttons[0].rect, (Rect{234, 80, 254, 100}));
        EXPECT_EQ(d.scene.circles().size(), 3u);
        // The cross in secondary text while the pointer is not on it.
        auto const lines = cross_lines(d.scene);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].color, ui::Theme::light().colors.text_secondary);
    }
    {
        SCOPED_TRACE("the pointer on the button turns the cross red");
        // (244, 90) is the button's centre. The first stroke runs from (240, 86) to (248, 94), 6
        // in from the button's corner and 8 pixels along each axis.
        auto const d = draw_sidebar_with(profiles, 1, {244, 90});
        auto const lines = cross_lines(d.scene);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].color, ui::Theme::light().colors.danger);
        EXPECT_EQ(lines[0].from, (ui::Point{240, 86}));
        EXPECT_EQ(lines[0].to, (ui::Point{248, 94}));
    }
}

TEST(Sidebar, ActiveRowKeepsTheSelectionFillWhileHovered) {
    auto const theme = ui::Theme::light();
    auto const palette = WorkspacePalette::from(theme);
    // Row 0 is both active and hovered. The selection fill wins, and no hover fill is drawn over
    // or beside it.
    auto const d = draw_sidebar_with(some_profiles(), 0, {100, 40});
    int selection = 0, hover = 0;
    for (auto const& r : d.scene.rects()) {
        selection += r.color == palette.selection;
        hover += r.color == palette.hover;
    }
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(hover, 0);
}

TEST(Sidebar, EmptyListAndHiddenSidebar) {
    {
        // With no profiles and no active row, a two-line empty message is drawn. The
        // new-connection button drops to 32 + 52, the same 52 that moves the schema area down.
        auto const d = draw_sidebar_with({}, std::nullopt, {}, 1.0, std::nullopt);
        EXPECT_NE(d.scene.find_text("No connections yet"), nullptr);
        EXPECT_NE(d.scene.find_text("Add one to get started."), nullptr);
        ASSERT_TRUE(d.hits.new_connection);
        EXPECT_DOUBLE_EQ(d.hits.new_connection->y0, 32 + 52);
    }
    {
        // At reveal 0.001 nothing is recorded and no hit rectangle is produced, so a nearly hidden
        // sidebar cannot be clicked even though a row is hovered.
        auto const d = draw_sidebar_with(some_profiles(), 1, {100, 90}, 0.001);
        EXPECT_TRUE(d.scene.items().empty());
        EXPECT_TRUE(d.hits.connection_rows.empty());
        EXPECT_TRUE(d.hits.remove_buttons.empty());
        EXPECT_FALSE(d.hits.new_connection);
    }
}

TEST(Sidebar, HeadingMovesRightOfAToggleThatCoversIt) {
    ui::FixedTextRenderer text;
    auto const theme = ui::Theme::light();
    auto const profiles = some_profiles();
    // An 800-wide window is narrow, so the toggle is shown over the sidebar's top-left corner.
    auto const l =
        compute_regions({0, 0, 800, 600}, fixed_metrics(), flap_at(ui::FlapMode::Open, 1.0),
                        profiles.size(), ResultTab::Query, {});
    for (bool covered : {false, true}) {
        SCOPED_TRACE(covered);
        ui::RecordingScene scene;
        HitRects hits;
        SidebarInput in{profiles, {}, 0, std::nullopt, {}, 1.0, std::nullopt};
        if (covered)
            in.toggle = sidebar_toggle_rect(l);
        draw_sidebar(scene, text, theme, WorkspacePalette::from(theme), l, in, hits);
        auto const* heading = scene.find_text("CONNECTIONS");
        ASSERT_NE(heading, nullptr);
        // Uncovered, the heading starts at 14. Covered, it starts 8 right of the toggle, which is
        // at x 10 and tab_height wide: 10 + 32.25 + 8 = 50.25.
        EXPECT_DOUBLE_EQ(heading->origin.x, covered ? 10 + l.tab_height + 8 : 14);
    }
}

TEST(Sidebar, ToggleIconAndScrim) {
    auto const theme = ui::Theme::light();
    auto const palette = WorkspacePalette::from(theme);
    auto const l = compute_regions({0, 0, 800, 600}, fixed_metrics(),
                                   flap_at(ui::FlapMode::Open, 0.5), 1, ResultTab::Query, {});
    for (double reveal : {0.5, 0.51}) {
        SCOPED_TRACE(reveal);
        ui::RecordingScene scene;
        HitRects hits;
        // The toggle is a square tab_height wide at x 10. Its icon is drawn with 3 lines up to
        // reveal 0.5 and with 2 lines above it.
        draw_sidebar_toggle(scene, theme, palette, l, {}, reveal, hits);
        ASSERT_TRUE(hits.sidebar_toggle);
        EXPECT_DOUBLE_EQ(hits.sidebar_toggle->width(), l.tab_height);
        EXPECT_DOUBLE_EQ(hits.sidebar_toggle->x0, 10.0);
        EXPECT_EQ(scene.lines().size(), reveal <= 0.5 ? 3u : 2u);
    }
    // Alpha is 128 × reveal rounded. 0.00390625 × 128 = 0.5 exactly, which rounds up to 1.
    EXPECT_EQ(scrim_alpha(1.0), 128);
    EXPECT_EQ(scrim_alpha(0.5), 64);
    EXPECT_EQ(scrim_alpha(0.00390625), 1); // 0.5 rounds away from zero
    EXPECT_EQ(scrim_alpha(0.0), 0);
}

// ---- results grid

QueryResult one_column(std::vector<Cell> cells, std::string name = "c") {
    // Each cell becomes a one-cell row under a single column, and returns_rows is set so the grid
    // treats it as a row result.
    QueryResult r;
    r.columns = {std::move(name)};
    r.returns_rows = true;
    for (auto& cell : cells)
        r.rows.push_back(Row{std::move(cell)});
    return r;
}

TEST(GridOrdering, StableSortByTheComparisonRules) {
    struct Case {
        char const* name;
        QueryResult result;
        bool ascending;
        std::vector<std::size_t> order;
    };
    Cell const null = CellNull{};
    QueryResult ragged;
    ragged.columns = {"a", "b"};
    ragged.rows = {Row{std::int64_t{1}, std::string("x")}, Row{std::int64_t{2}},
                   Row{std::int64_t{3}, null}};
    // Worked orders. 10, 2, 3.5 sort as 2, 3.5, 10, giving indices 1, 2, 0. Apple, Banana, Cherry
    // give 1, 0, 2. Descending is not a reversed ascending list: equal rows (a, A, a) keep stored
    // order 0, 1, 3 in both directions, and only the unequal b moves. "5" compares as text and so
    // sorts before "a" and "b". In the ragged result, row 1's missing b sorts before row 2's null.
    Case const cases[] = {
        {"numbers compare as numbers: 2 before 10",
         one_column({std::int64_t{10}, std::int64_t{2}, 3.5}),
         true,
         {1, 2, 0}},
        {"text ignores case",
         one_column({std::string("Banana"), std::string("apple"), std::string("Cherry")}),
         true,
         {1, 0, 2}},
        {"nulls first ascending",
         one_column({std::int64_t{3}, null, std::int64_t{1}}),
         true,
         {1, 2, 0}},
        {"nulls last descending",
         one_column({std::int64_t{3}, null, std::int64_t{1}}),
         false,
         {0, 2, 1}},
        {"equal rows keep stored order ascending",
         one_column({std::string("a"), std::string("A"), std::string("b"), std::string("a")}),
         true,
         {0, 1, 3, 2}},
        {"equal rows keep stored order descending",
         one_column({std::string("a"), std::string("A"), std::string("b"), std::string("a")}),
         false,
         {2, 0, 1, 3}},
        {"NaN equals every number", one_column({2.0, std::nan(""), 1.0}), true, {0, 1, 2}},
        {"a number against text compares the texts",
         one_column({std::string("b"), std::int64_t{5}, std::string("a")}),
         true,
         {1, 2, 0}},
        {"a missing cell sorts before null", ragged, true, {1, 2, 0}},
    };
    ui::FixedTextRenderer text;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GridState grid;
        // reset_grid stamps the grid with generation 1. Sorting is then set up by hand and applied
        // by rebuild_order.
        reset_grid(grid, c.result, text, 1);
        // Sorts on the last column: column 0 for the one-column cases and column b for the ragged
        // result.
        grid.sort_column = c.result.columns.size() - 1;
        grid.ascending = c.ascending;
        rebuild_order(grid, c.result);
        EXPECT_EQ(grid.order, c.order);
    }
}

TEST(GridOrdering, HeaderClicksToggleTheSortMark) {
    ui::FixedTextRenderer text;
    auto const theme = ui::Theme::light();
    // The column is 70 wide: "name" is 4 × 7.8 = 31.2, plus 36 is 67.2, which is raised to the 70
    // floor.
    auto const result = one_column({std::int64_t{2}, std::int64_t{1}}, "name");
    GridState grid;
    grid.rect = {0, 0, 400, 300};
    reset_grid(grid, result, text, 1);
    char const* marks[] = {"name ▲", "name ▼", "name ▲"};
    for (char const* mark : marks) {
        SCOPED_TRACE(mark);
        // (20, 10) lies inside the header of column 0. Each click flips the direction, starting
        // ascending, and the next draw shows the matching arrow after the name.
        auto const hit = grid_header_hit(grid, {20, 10});
        ASSERT_EQ(hit, 0u);
        sort_grid_by(grid, result, *hit);
        ui::RecordingScene scene;
        draw_grid(grid, scene, text, theme, WorkspacePalette::from(theme), result);
        EXPECT_NE(scene.find_text(mark), nullptr);
    }
    // Header height lies between 10 and 30, so y 30 misses it. x 100 is past the only column's
    // right edge at 70.
    EXPECT_FALSE(grid_header_hit(grid, {20, 30}));  // below the header
    EXPECT_FALSE(grid_header_hit(grid, {100, 10})); // right of the only column
}

// 10 pixels per character at every size, so the 360 cap is reachable.
class WideTextRenderer final : public ui::TextRenderer {
public:
    using ui::TextRenderer::elide_to_width;
    using ui::TextRenderer::measure;
    // Every character is 10 wide and lines are 1.25 × the point size high. The using-declarations
    // keep the base class's other overloads visible beside these overrides.
    ui::TextSize measure(std::string_view t, ui::Font const& f) override {
        return {10.0 * static_cast<double>(ui::utf8_length(t)), 1.25 * f.points};
    }
    ui::FontMetrics metrics(ui::Font const& f) override {
        return {f.points, 0.25 * f.points, 1.25 * f.points};
    }
    // Returns the text unchanged, so column widths here come only from measuring, never from
    // eliding.
    std::string elide_to_width(std::string_view t, ui::Font const&, double) override {
        return std::string(t);
    }
};

TEST(GridWidths, NamesAndTheFirstSixtyRowsDecide) {
    WideTextRenderer text;
    QueryResult r;
    // Widths are max(70, text + 36). Headers are not capped, but cells are capped at 360, and only
    // the first 60 rows are measured.
    r.columns = {"id", std::string(50, 'h'), "text", "late"};
    for (int i = 0; i < 61; ++i) {
        Row row{std::int64_t{i}, std::string("x"), std::string(i == 0 ? 30 : 3, 't'),
                std::string(i == 60 ? 30 : 2, 'l')};
        if (i == 1)
            row[2] = std::string(100, 'w'); // cut to 40 characters: 420, capped at 360
        r.rows.push_back(row);
    }
    GridState grid;
    reset_grid(grid, r, text, 7);
    ASSERT_EQ(grid.widths.size(), 4u);
    // "id" gives 20 + 36 = 56, and the two-digit cells give the same, so the 70 floor applies.
    EXPECT_DOUBLE_EQ(grid.widths[0], 70.0);            // "id" + 36 is below 70
    // 50 characters × 10 + 36 = 536, past the 360 cap that binds cells.
    EXPECT_DOUBLE_EQ(grid.widths[1], 500.0 + 36.0);    // a header may pass 360
    // Row 0's 30 characters would give 336; row 1's long cell hits the 360 cap.
    EXPECT_DOUBLE_EQ(grid.widths[2], 360.0);           // cells may not
    EXPECT_DOUBLE_EQ(grid.widths[3], 4 * 10.0 + 36.0); // row 61 is not looked at
    // The generation passed to reset_grid is stored unchanged.
    EXPECT_EQ(grid.generation, 7u);
}

TEST(GridScrolling, RowsAndPixelsStopAtTheirClamps) {
    ui::FixedTextRenderer text;
    QueryResult r;
    r.columns = {"a", "b"};
    for (int i = 0; i < 25; ++i)
        r.rows.push_back(Row{std::int64_t{i}, std::int64_t{i}});
    GridState grid;
    reset_grid(grid, r, text, 1);
    grid.widths = {600.0, 400.0};
    // Header 30 and rows 26. The 265 pixels below the header hold 10 whole rows, with 5 pixels
    // spare.
    grid.rect = {0, 0, 500, 30 + 26 * 10 + 5};
    EXPECT_EQ(visible_rows(grid), 10u);
    // 25 rows with 10 visible allow a first row of at most 15; −3 from 15 gives 12, and −100 stops
    // at 0.
    scroll_grid_rows(grid, 100, r.rows.size());
    EXPECT_EQ(grid.first_row, 15u);
    scroll_grid_rows(grid, -3, r.rows.size());
    EXPECT_EQ(grid.first_row, 12u);
    scroll_grid_rows(grid, -100, r.rows.size());
    EXPECT_EQ(grid.first_row, 0u);
    // The columns total 1000 in a 500-wide view, so the horizontal scroll stops at 500 and at 0.
    scroll_grid_x(grid, 10000);
    EXPECT_DOUBLE_EQ(grid.scroll_x, 500.0);
    scroll_grid_x(grid, -10000);
    EXPECT_DOUBLE_EQ(grid.scroll_x, 0.0);

    // y = 30 + 52 + 1 lies in the third visible row, and first_row is back at 0, so row 2 is
    // hovered. y 20 is in the header, which hovers no row.
    hover_grid(grid, {10, 30 + 26 * 2 + 1}, r.rows.size());
    EXPECT_EQ(grid.hovered_row, 2u);
    hover_grid(grid, {10, 20}, r.rows.size());
    EXPECT_FALSE(grid.hovered_row);

    // A result that fits shows no scrollbar.
    grid.widths = {100.0, 100.0};
    scroll_grid_x(grid, 50);
    EXPECT_DOUBLE_EQ(grid.scroll_x, 0.0);
}

TEST(GridDrawing, CellsAreCutAlignedAndColoured) {
    ui::FixedTextRenderer text;
    auto const theme = ui::Theme::light();
    auto const palette = WorkspacePalette::from(theme);
    QueryResult r;
    r.columns = {"n", "t", "z"};
    r.returns_rows = true;
    r.rows = {Row{std::int64_t{42}, std::string(200, 'a'), CellNull{}},
              Row{std::int64_t{1234567890123456789}, std::string("b"), std::int64_t{1}}};
    GridState grid;
    grid.rect = {0, 0, 1200, 300};
    reset_grid(grid, r, text, 1);
    // Widths are set by hand after reset_grid, and grid.shown is emptied before each draw that
    // follows such a change.
    grid.widths = {70.0, 1000.0, 70.0};
    grid.shown.clear();
    ui::RecordingScene scene;
    draw_grid(grid, scene, text, theme, palette, r);

    auto const* num = scene.find_text("42");
    ASSERT_NE(num, nullptr);
    // The 13-point font is 7.8 per character. "42" is 15.6 wide, so it starts at 70 − 10 − 15.6 =
    // 44.4 and is drawn in the tinted number colour.
    EXPECT_DOUBLE_EQ(num->origin.x, 70 - 10 - 2 * 7.8); // ends 10 before the right edge
    EXPECT_EQ(num->color, palette.tinted);
    // 19 digits × 7.8 = 148.2, far past the 50 pixels inside a 70 column. Right alignment would
    // push it left of the cell, so it is held at x + 10.
    auto const* wide = scene.find_text("1234567890123456789"); // never elided
    ASSERT_NE(wide, nullptr);
    EXPECT_DOUBLE_EQ(wide->origin.x, 10.0); // starts no further left than x + 10
    // The 200-character text is first cut to 57 characters plus an ellipsis, which fits the
    // 1000-wide column without further eliding.
    auto const* cut = scene.find_text(std::string(57, 'a') + "…");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->color, theme.colors.text_primary);
    auto const* null = scene.find_text("NULL");
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null->color.a, 1.0f);
    // NULL is drawn opaque. Its colour must reach 4.5:1 even on a hovered row over the header
    // ground.
    EXPECT_GE(ui::contrast_ratio(null->color, over(palette.hover, palette.header_ground)), 4.5);
    // Every clip layer pushed while drawing was popped again.
    EXPECT_EQ(scene.open_layers(), 0);

    // A narrower column elides the cut text further.
    grid.widths = {70.0, 200.0, 70.0};
    grid.shown.clear();
    ui::RecordingScene narrow;
    draw_grid(grid, narrow, text, theme, palette, r);
    EXPECT_EQ(narrow.find_text(std::string(57, 'a') + "…"), nullptr);
    // (200 − 20) / 7.8 ≈ 23.1, so 23 characters fit: 22 letters and the ellipsis.
    EXPECT_NE(narrow.find_text(std::string(22, 'a') + "…"), nullptr); // (200 − 20) / 7.8
}

TEST(GridDrawing, NoColumnsAndNoRows) {
    ui::FixedTextRenderer text;
    auto const theme = ui::Theme::light();
    auto const palette = WorkspacePalette::from(theme);
    struct Case {
        char const* name;
        bool returns_rows;
        char const* message;
    };
    // A row result with no columns and a plain statement each show one message instead of a grid.
    for (auto const& c : {Case{"select without columns", true, "Query returned no columns."},
                          Case{"a statement", false, "Statement executed."}}) {
        SCOPED_TRACE(c.name);
        QueryResult r;
        r.returns_rows = c.returns_rows;
        GridState grid;
        grid.rect = {10, 20, 400, 300};
        reset_grid(grid, r, text, 1);
        ui::RecordingScene scene;
        draw_grid(grid, scene, text, theme, palette, r);
        auto const* t = scene.find_text(c.message);
        ASSERT_NE(t, nullptr);
        // The message starts 16 in from the grid's corner: (10 + 16, 20 + 16).
        EXPECT_EQ(t->origin, (ui::Point{26, 36}));
    }
    // Columns without rows: the header and its separators only.
    QueryResult r;
    r.columns = {"a", "b"};
    r.returns_rows = true;
    GridState grid;
    grid.rect = {0, 0, 400, 300};
    reset_grid(grid, r, text, 1);
    ui::RecordingScene scene;
    draw_grid(grid, scene, text, theme, palette, r);
    // Only the two header names are drawn as text, with no row or message text beside them.
    EXPECT_EQ(scene.texts().size(), 2u);
    EXPECT_EQ(scene.lines().size(), 3u); // two column edges and the header's bottom
}

TEST(GridDrawing, CutKeepsShortTexts) {
    // Texts of up to 60 characters pass unchanged. At 61 they are cut to 57 plus an ellipsis, 58
    // characters in all.
    EXPECT_EQ(cut_cell_text(std::string(60, 'x')), std::string(60, 'x'));
    EXPECT_EQ(cut_cell_text(std::string(61, 'x')), std::string(57, 'x') + "…");
    // Characters, not bytes.
    std::string accents;
    for (int i = 0; i < 60; ++i)
        accents += "é";
    // 60 "é" are 120 bytes but 60 characters, so nothing is cut.
    EXPECT_EQ(cut_cell_text(accents), accents);
}

TEST(GridDrawing, ControlCharactersAreDrawnVisibly) {
    struct Case {
        char const* name;
        std::string text;
        std::string shown;
    };
    // Line breaks of every kind (LF, CRLF taken as one, lone CR, U+2028 and U+2029) show as ↵.
    // Tab, NUL, ESC and DEL get their own symbols. The C1 next-line character is replaced by
    // U+FFFD rather than shown as a break.
    Case const cases[] = {
        {"plain text unchanged", "héllo … wörld", "héllo … wörld"},
        {"line feed", "a\nb", "a↵b"},
        {"carriage return and line feed are one break", "a\r\nb", "a↵b"},
        {"lone carriage return", "a\rb", "a↵b"},
        {"tab", "a\tb", "a⇥b"},
        {"nul", std::string("a\0b", 3), "a␀b"},
        {"escape", "\x1b[0m", "␛[0m"},
        {"delete", "\x7f", "␡"},
        {"C1 next line", "a\u0085b", "a\uFFFDb"},
        {"line separator", "a\u2028b", "a↵b"},
        {"paragraph separator", "a\u2029b", "a↵b"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visible_controls(c.text), c.shown);
    }
}

TEST(GridDrawing, NumbersWiderThanTheirCellAreClippedToIt) {
    ui::FixedTextRenderer text;
    auto const theme = ui::Theme::light();
    auto const palette = WorkspacePalette::from(theme);
    QueryResult r;
    r.columns = {"n", "t"};
    r.returns_rows = true;
    r.rows = {Row{std::int64_t{1234567890123456789}, std::string("line\nnext")},
              Row{std::int64_t{7}, std::string("x")}};
    GridState grid;
    grid.rect = {0, 0, 600, 300};
    reset_grid(grid, r, text, 1);
    // The 19-digit number in the 70-wide first column cannot fit, while "7" can.
    grid.widths = {70.0, 200.0};
    grid.shown.clear();
    ui::RecordingScene scene;
    draw_grid(grid, scene, text, theme, palette, r);

    // The innermost clip in force when each text was drawn.
    std::vector<ui::Rect> layers;
    std::optional<ui::Rect> wide_clip, short_clip;
    // Replays the layer pushes and pops in recorded order, so the top of the stack is the
    // innermost clip in force when each text is drawn.
    for (auto const& item : scene.items()) {
        if (auto const* layer = std::get_if<ui::DrawnLayer>(&item)) {
            if (layer->push)
                layers.push_back(layer->clip);
            else
                layers.pop_back();
        } else if (auto const* t = std::get_if<ui::DrawnText>(&item)) {
            if (t->text == "1234567890123456789")
                wide_clip = layers.back();
            if (t->text == "7")
                short_clip = layers.back();
        }
    }
    ASSERT_TRUE(wide_clip && short_clip);
    double const row_top = grid.header_height;
    // The overflowing number is clipped to its own cell: x 0..70, from the first row's top down by
    // one row height.
    EXPECT_EQ(*wide_clip, (ui::Rect{0, row_top, 70, row_top + grid.row_height}));
    EXPECT_EQ(*short_clip, grid.rect); // a number that fits needs no clip of its own
    // A cell's line feed is drawn as ↵, keeping the row on one line.
    EXPECT_NE(scene.find_text("line↵next"), nullptr);
    EXPECT_EQ(scene.open_layers(), 0);
}

// ---- the application

EnvReader no_env() {
    // Every variable reads as unset, so building the app sees no environment input.
    return [](char const*) -> std::optional<std::string> { return std::nullopt; };
}

class AppFixture : public ::testing::Test {
protected:
    // An ASSERT failure in SetUp ends the test before its body runs, so the tests can dereference
    // app freely.
    void SetUp() override {
        auto session = new_session();
        ASSERT_TRUE(session);
        // The sample app is built for a first width of 1280, so its flap starts Open.
        app = build_sample_app(std::move(*session), 1280, no_env());
        ASSERT_TRUE(app);
    }

    // Applies the window with the current time, then redraws into a cleared scene. Scene checks
    // therefore see only the latest frame, and app->layout holds the layout that frame used.
    void frame(Rect window = {0, 0, 1280, 800}) {
        apply_workspace_rect(*app, window, ui::Clock::now());
        scene.clear();
        draw_workspace(*app, scene, text, theme);
    }

    std::unique_ptr<DbClientApp> app;
    ui::RecordingScene scene;
    ui::FixedTextRenderer text;
    ui::Theme theme = ui::Theme::light();
};

TEST_F(AppFixture, DrawsHeaderTabsToolbarStatusAndGrid) {
    frame();
    auto const& hits = app->layout.hits;
    auto const& l = app->layout.layout;
    ASSERT_EQ(hits.tabs.size(), 3u);
    // Wide and open: no toggle button, tabs start at main.x0 + 8.
    EXPECT_FALSE(hits.sidebar_toggle);
    // Tabs start at main.x0 + 8 = 276 and run from y 6 to header_height − 6. "Query" is 5 × 7.8 =
    // 39 wide plus 28 of padding, giving 67.
    EXPECT_EQ(hits.tabs[0].rect, (Rect{276, 6, 276 + 5 * 7.8 + 28, l.header_height - 6}));
    // Each tab follows the previous one after a 4-pixel gap.
    EXPECT_DOUBLE_EQ(hits.tabs[1].rect.x0, hits.tabs[0].rect.x1 + 4);
    ASSERT_TRUE(hits.run_button);
    // Run sits 2 in from the editor's left edge (278), is 150 wide, and is inset 6 from the
    // toolbar's top and bottom.
    EXPECT_EQ(*hits.run_button, (Rect{278, l.toolbar.y0 + 6, 428, l.toolbar.y1 - 6}));
    ASSERT_TRUE(hits.snippets_button);
    // Snippets follows Run after an 8-pixel gap (428 + 8) and is 110 wide.
    EXPECT_DOUBLE_EQ(hits.snippets_button->x0, 436);
    EXPECT_DOUBLE_EQ(hits.snippets_button->width(), 110);
    EXPECT_NE(scene.find_text("▶  Run"), nullptr);
    EXPECT_NE(scene.find_text("Ctrl+↵"), nullptr);
    EXPECT_NE(scene.find_text("Snippets ▾"), nullptr);
    EXPECT_NE(scene.find_text("main · albums"), nullptr);
    EXPECT_NE(scene.find_text("album"), nullptr); // the grid's header
    EXPECT_EQ(hits.connection_rows.size(), 3u);
    EXPECT_EQ(scene.open_layers(), 0);

    // The grid's top edge moves up toward the editor's bottom + 28, but stops below the status
    // line's text (centred in info_row, 15 high).
    EXPECT_DOUBLE_EQ(app->query_grid.rect.y0, l.info_row.center().y + 7.5);
    EXPECT_GT(app->query_grid.rect.y0, l.editor.y1 + 28);
}

TEST_F(AppFixture, StatusLineFormsAndColours) {
    struct Case {
        char const* name;
        AppStatus status;
        bool keep_result;
        std::string text;
        ui::Color color;
    };
    auto const& c = theme.colors;
    Case const cases[] = {
        {"ready", AppStatus::ready(), true, "Ready", c.text_secondary},
        {"working", AppStatus::working("Running…"), true, "Running…", c.accent},
        {"done", AppStatus::done("3 rows"), true, "3 rows", c.success},
        {"failed with a result", AppStatus::failed("boom"), true,
         "✕ Query failed — previous result remains visible: boom", c.danger},
        {"failed without a result", AppStatus::failed("boom"), false, "✕ boom", c.danger},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        // The status is set directly, and the next frame picks it up.
        app->session.status = k.status;
        // Dropping the query result selects the short failure form without the "previous result"
        // wording.
        if (!k.keep_result)
            app->session.query_result.reset();
        frame();
        auto const* t = scene.find_text(k.text);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->color, k.color);
        // Every status form starts 12 right of main's left edge.
        EXPECT_DOUBLE_EQ(t->origin.x, app->layout.layout.main.x0 + 12);
    }
    // A pending confirmation hides the status line.
    app->session.status = AppStatus::ready();
    // test::hold leaves the session waiting to confirm the DELETE.
    test::hold(app->session, "DELETE FROM albums");
    frame();
    EXPECT_EQ(scene.find_text("Ready"), nullptr);
}

TEST_F(AppFixture, NarrowWindowShowsToggleAndMovesTabs) {
    frame();
    frame({0, 0, 800, 600});
    auto const& hits = app->layout.hits;
    auto const& l = app->layout.layout;
    ASSERT_TRUE(hits.sidebar_toggle);
    // On a narrow window the tabs start after the toggle: 8 + 32.25 + 14 = 54.25.
    EXPECT_DOUBLE_EQ(hits.tabs[0].rect.x0, 8 + l.tab_height + 14);
    // The sample start was 1280 wide; crossing to narrow went automatic and slides away.
    EXPECT_EQ(app->layout.flap.mode, ui::FlapMode::Automatic);
    // Automatic on a narrow window counts as closed, so toggling it opens.
    toggle_sidebar(app->layout.flap, 800);
    EXPECT_EQ(app->layout.flap.mode, ui::FlapMode::Open);
}

TEST_F(AppFixture, EmptyStateOnEveryTabWithoutProfiles) {
    // With no profiles every tab shows the same empty state. It is the workspace's only child, and
    // its action opens a new connection.
    app->session.profiles.clear();
    for (auto tab : {ResultTab::Query, ResultTab::Data, ResultTab::Structure}) {
        app->session.result_tab = tab;
        frame();
        EXPECT_NE(scene.find_text("No connection yet"), nullptr);
        EXPECT_EQ(app->empty_state.action_id(), "db.new-connection");
        auto children = workspace_children(*app);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children[0], &app->empty_state);
    }
}

TEST_F(AppFixture, DataAndStructurePlaceholders) {
    app->session.result_tab = ResultTab::Data;
    app->session.selected_table.reset();
    frame();
    // With no selected table the Data tab shows a 14-point hint, and no workspace child is left to
    // take focus.
    auto const* hint = scene.find_text("Select a table in the schema browser to view its rows.");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->font.points, 14.0f);
    EXPECT_TRUE(workspace_children(*app).empty());
    app->session.result_tab = ResultTab::Structure;
    frame();
    auto const* s = scene.find_text("Select a table to inspect its structure.");
    ASSERT_NE(s, nullptr);
    // The Structure hint sits 16 right of main's left edge and 16 below the header.
    EXPECT_EQ(s->origin,
              (ui::Point{app->layout.layout.main.x0 + 16, app->layout.layout.header_height + 16}));
}

TEST_F(AppFixture, SnippetsMenuListsTheFiveSnippets) {
    app->input.snippets_open = true;
    frame();
    auto const& hits = app->layout.hits;
    ASSERT_TRUE(hits.snippets_menu);
    // The menu hangs 2 below the Snippets button, aligned to its left edge. It is 240 × 140,
    // enough for five 28-high rows.
    EXPECT_EQ(hits.snippets_menu->x0, hits.snippets_button->x0);
    EXPECT_EQ(hits.snippets_menu->y0, hits.snippets_button->y1 + 2);
    EXPECT_EQ(hits.snippets_menu->width(), 240);
    EXPECT_EQ(hits.snippets_menu->height(), 140);
    ASSERT_EQ(hits.snippet_rows.size(), 5u);
    for (auto const& s : sample_snippets)
        EXPECT_NE(scene.find_text(s.title), nullptr) << s.title;
}

TEST_F(AppFixture, PillIsPokedOnChangeAndDrawnNearTheCorner) {
    frame();
    // The first frame's text is unchanged, so no frame is requested. A new status text pokes the
    // pill, which then asks for frames.
    EXPECT_FALSE(app->pill.needs_frame(ui::Clock::now())); // unchanged text: no poke
    app->session.status = AppStatus::done("3 rows");
    frame();
    EXPECT_TRUE(app->pill.needs_frame(ui::Clock::now()));
    auto const* t = scene.find_text(app->layout.pill_text);
    ASSERT_NE(t, nullptr);
    // The pill draws 11.5-point text equal to pill_text for the session.
    EXPECT_EQ(t->font.points, 11.5f);
    EXPECT_EQ(app->layout.pill_text, pill_text(app->session));
    // Hovered near the bottom-right corner.
    app->input.pointer = {1270, 790};
    frame();
    EXPECT_TRUE(app->pill.hovered());
    app->input.pointer = {10, 10};
    frame();
    EXPECT_FALSE(app->pill.hovered());
}

// In every window size, on the tabs with a grid: the browsed relation's name never reaches a
// tab, and the grid ends above the status pill, so its last row is never under it.
TEST_F(AppFixture, RelationNameAndPillKeepClearOfTabsAndGrid) {
    // Long schema and relation names make the header text wide enough to run into the tabs if it
    // were not limited.
    app->session.selected_table =
        TableRef{"a_rather_long_schema_name", "a_relation_named_at_length"};
    app->session.status = AppStatus::done("3 rows");
    struct Case {
        char const* name;
        Rect window;
        ResultTab tab;
    } const cases[] = {
        {"wide, query", {0, 0, 1280, 800}, ResultTab::Query},
        {"narrow, query", {0, 0, 640, 600}, ResultTab::Query},
        {"narrow, data", {0, 0, 520, 500}, ResultTab::Data},
        {"tight, data", {0, 0, 380, 420}, ResultTab::Data},
        {"just wide, data", {0, 0, 820, 500}, ResultTab::Data},
    };
    // Strict comparisons, so rectangles that only share an edge do not overlap.
    auto const overlap = [](Rect const& a, Rect const& b) {
        return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        app->session.result_tab = c.tab;
        frame(c.window);
        // Each size is drawn twice, so the checks read a frame drawn after one frame at the same
        // size had already been applied.
        frame(c.window);
        auto const& l = app->layout.layout;
        for (auto const& t : scene.texts()) {
            // Keeps only texts carrying the schema or relation name.
            if (t.text.find("a_rather") == std::string::npos &&
                t.text.find("· a_rel") == std::string::npos)
                continue;
            Rect const drawn{t.origin.x, t.origin.y,
                             t.origin.x + text.measure(t.text, t.font).width,
                             t.origin.y + text.measure(t.text, t.font).height};
            // Texts whose top lies below the header are skipped, so only header copies are checked
            // against the tabs.
            if (drawn.y0 > l.main.y0 + l.header_height)
                continue; // the Data strip's own copy, below the header
            for (auto const& tab : app->layout.hits.tabs)
                EXPECT_FALSE(overlap(drawn, tab.rect)) << t.text;
        }
        // The pill's top is worked out from its measured size and the 12-pixel bottom margin. The
        // grid may end at it, but it must still keep a positive height.
        ui::Size const pill = ui::status_bubble::pill_size(text, app->layout.pill_text, 11.5f);
        double const pill_top = c.window.y1 - 12.0 - pill.height;
        Rect const grid = c.tab == ResultTab::Query ? l.query_grid : l.data_grid;
        EXPECT_LE(grid.y1, pill_top);
        EXPECT_GT(grid.height(), 0.0);
    }
}

TEST_F(AppFixture, DividerKeysNeedFocusAndAdjustTheHeight) {
    app->editor.editor().set_text(default_sql);
    frame();
    double const start = app->layout.layout.editor.height();
    // Sends one key to the divider and applies any resulting editor command. The height is then
    // read from app->layout with no frame in between. It returns whether the divider handled the
    // key.
    auto press = [&](ui::NamedKey k) {
        ui::EventContext ctx;
        ui::KeyEvent key;
        key.key = k;
        app->divider.handle_event(key, ctx);
        apply_editor_commands(*app);
        return ctx.handled;
    };
    // Without focus, the divider ignores arrow keys and the height stays put.
    EXPECT_FALSE(press(ui::NamedKey::ArrowDown));
    EXPECT_DOUBLE_EQ(app->layout.layout.editor.height(), start);

    app->divider.set_focused(true);
    // Once focused, ArrowDown grows the editor by 24 and switches to Manual height; two ArrowUp
    // presses end 24 below the start.
    EXPECT_TRUE(press(ui::NamedKey::ArrowDown));
    EXPECT_EQ(app->editor_height.mode, EditorHeightMode::Manual);
    EXPECT_DOUBLE_EQ(app->layout.layout.editor.height(), start + 24);
    EXPECT_TRUE(press(ui::NamedKey::ArrowUp));
    EXPECT_TRUE(press(ui::NamedKey::ArrowUp));
    EXPECT_DOUBLE_EQ(app->layout.layout.editor.height(), start - 24);
    // Home returns to Automatic, giving the starting height again.
    EXPECT_TRUE(press(ui::NamedKey::Home));
    EXPECT_EQ(app->editor_height.mode, EditorHeightMode::Automatic);
    EXPECT_DOUBLE_EQ(app->layout.layout.editor.height(), start);
    // Tab is left unhandled, so it can move focus on.
    EXPECT_FALSE(press(ui::NamedKey::Tab));

    // Enter opens the resize menu with item 0 focused, which adds the menu to the workspace's
    // children (three in all).
    EXPECT_TRUE(press(ui::NamedKey::Enter));
    auto& menu = app->resize_menu.menu();
    ASSERT_TRUE(menu.is_open());
    EXPECT_EQ(menu.focused_item(), 0u);
    EXPECT_EQ(workspace_children(*app).size(), 3u);
    // Item 0 grows the editor by 24, like ArrowDown.
    menu.click_item(0);
    apply_editor_commands(*app);
    EXPECT_DOUBLE_EQ(app->layout.layout.editor.height(), start + 24);
    // A second apply finds no pending command, so the height does not grow again.
    apply_editor_commands(*app); // consumed once
    EXPECT_DOUBLE_EQ(app->layout.layout.editor.height(), start + 24);

    // The accessible value follows.
    auto const node = app->divider.accessibility();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->id, "db.query-divider");
    // The value reads "Manual, N pixels", with N the rounded height.
    EXPECT_EQ(node->value, "Manual, " + std::to_string(std::lround(start + 24)) + " pixels");
}

TEST_F(AppFixture, DividerDrawsLineAndGrip) {
    frame();
    auto const d = app->layout.layout.divider;
    auto const c = d.center();
    auto has_rect = [&](Rect r, ui::Color color) {
        for (auto const& x : scene.rects())
            if (x.rect == r && x.color == color)
                return true;
        return false;
    };
    // The divider line is 1 pixel high across the divider, inset 8 at each end, in the line
    // colour.
    EXPECT_TRUE(has_rect({d.x0 + 8, c.y - 0.5, d.x1 - 8, c.y + 0.5}, theme.colors.line));
    // The grip is 48 × 3 and centred. It is secondary-text coloured while unfocused and accent
    // coloured once the divider has focus.
    EXPECT_TRUE(has_rect({c.x - 24, c.y - 1.5, c.x + 24, c.y + 1.5}, theme.colors.text_secondary));
    app->divider.set_focused(true);
    frame();
    EXPECT_TRUE(has_rect({c.x - 24, c.y - 1.5, c.x + 24, c.y + 1.5}, theme.colors.accent));
}

TEST_F(AppFixture, RebuildQueryFollowsTheTriple) {
    // The first call absorbs whatever the setup left pending. After that it answers true once per
    // change, here a change of tab, and false again until the next change.
    workspace_needs_layout(*app);
    EXPECT_FALSE(workspace_needs_layout(*app));
    app->session.result_tab = ResultTab::Data;
    EXPECT_TRUE(workspace_needs_layout(*app));
    EXPECT_FALSE(workspace_needs_layout(*app));
}

// ---- Data strip

TEST_F(AppFixture, DataStripShowsTheRangeAndNeverATotalBelowIt) {
    struct Case {
        char const* name;
        std::optional<std::int64_t> row_count;
        std::size_t loaded;
        std::optional<std::string> expected;
    };
    // A known total shows "of", with thousands separators (5,000). A count below the rows loaded
    // is raised to the number loaded (3 → 7). An unknown count drops "of". An empty page reads "no
    // rows".
    Case const cases[] = {
        {"known total", 15, 15, "main.tracks   ·   rows 1–15 of 15"},
        {"a larger table shows the first page", 5000, 100, "main.tracks   ·   rows 1–100 of 5,000"},
        {"no row count", std::nullopt, 7, "main.tracks   ·   rows 1–7"},
        {"a stale count below the rows shown", 3, 7, "main.tracks   ·   rows 1–7 of 7"},
        {"an empty page", 0, 0, "main.tracks   ·   no rows"},
    };
    auto& session = app->session;
    session.selected_table = TableRef{"main", "tracks"};
    TableInfo* tracks = nullptr;
    // The pointer is taken into session.catalog once and stays in use because the catalog is not
    // changed afterwards.
    for (auto& schema : session.catalog)
        for (auto& t : schema.tables)
            if (schema.name == "main" && t.name == "tracks")
                tracks = &t;
    ASSERT_NE(tracks, nullptr);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the catalog's row count for the same table before building its page.
        tracks->row_count = c.row_count;
        QueryResult rows;
        // The page holds the relation's key, as every page does.
        rows.columns = {"track_id"};
        rows.returns_rows = true;
        for (std::size_t i = 0; i < c.loaded; ++i)
            rows.rows.push_back(Row{static_cast<std::int64_t>(i)});
        session.table_rows = rows;
        EXPECT_EQ(data_strip_text(session), c.expected);
    }
    // A selection with no page yet reads "loading…"; with no selection there is no strip text at
    // all.
    session.table_rows.reset();
    EXPECT_EQ(data_strip_text(session), "main.tracks   ·   loading…");
    session.selected_table.reset();
    EXPECT_FALSE(data_strip_text(session));
}

TEST_F(AppFixture, AFailedBrowseShowsItsErrorNeverTheRowsOfAnotherTable) {
    auto& session = app->session;
    session.result_tab = ResultTab::Data;
    select_relation(session, "main", "tracks");
    settle_and_apply(session);
    ASSERT_TRUE(session.table_rows);
    ASSERT_FALSE(session.table_rows->rows.empty());
    frame();
    // Column 1 of the first row is used as a marker text to tell whether those rows are on screen.
    std::string const first_cell = cell_display_text(session.table_rows->rows[0][1]);
    ASSERT_NE(scene.find_text(first_cell), nullptr);

    // The relation vanished since the catalog was listed: its browse fails.
    select_relation(session, "main", "gone");
    // As soon as another relation is selected, the old page leaves the screen, even before its
    // browse settles.
    frame();
    EXPECT_EQ(data_strip_text(session), "main.gone   ·   loading…");
    EXPECT_EQ(scene.find_text(first_cell), nullptr);
    // After the failed browse there is no page. The strip reports the failure, the error is drawn
    // in the danger colour, and the session status becomes Failed.
    settle_and_apply(session);
    frame();
    EXPECT_FALSE(session.table_rows);
    EXPECT_EQ(data_strip_text(session), "main.gone   ·   rows could not be loaded");
    EXPECT_EQ(scene.find_text(first_cell), nullptr);
    auto const texts = scene.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](ui::DrawnText const& t) {
        return t.text.starts_with("✕ no such table: main.gone") && t.color == theme.colors.danger;
    }));
    EXPECT_EQ(session.status.kind(), AppStatus::Kind::Failed);

    // Choosing a table that loads shows its rows again, without the old error.
    select_relation(session, "main", "tracks");
    settle_and_apply(session);
    frame();
    EXPECT_FALSE(session.table_error);
    EXPECT_NE(scene.find_text(first_cell), nullptr);
}

// ---- contrast of the pairs the workspace draws

TEST(WorkspaceContrast, TextPairsMeetAA) {
    struct Pair {
        char const* name;
        ui::Color text;
        ui::Color ground;
    };
    // Both schemes are checked. Text is composited over its ground before measuring, so
    // translucent colours are judged as drawn. 4.5 is the WCAG AA ratio for normal text.
    for (auto const& theme : {ui::Theme::light(), ui::Theme::dark()}) {
        SCOPED_TRACE(theme.scheme == ui::ColorScheme::Dark ? "dark" : "light");
        auto const& c = theme.colors;
        auto const p = WorkspacePalette::from(theme);
        auto const on = [](ui::Color fill) { return ui::Colors::on_surface(fill); };
        // Selected and hovered rows are their overlay colours composited on the sidebar ground, as
        // they appear.
        ui::Color const selected_row = over(p.selection, p.sidebar_ground);
        ui::Color const hovered_row = over(p.hover, p.sidebar_ground);
        Pair const pairs[] = {
            {"tab label", c.text_secondary, p.header_ground},
            {"hovered tab label", c.text_secondary, over(p.hover, p.header_ground)},
            {"current tab label", c.text_primary, over(p.selection, p.header_ground)},
            {"run label", on(c.accent), c.accent},
            {"run label hovered", on(c.accent_hover), c.accent_hover},
            {"snippets label", c.text_primary, c.control},
            {"snippets label lit", c.text_primary, over(p.hover, p.header_ground)},
            {"status ready", c.text_secondary, c.window},
            {"status working", c.accent, c.window},
            {"status done", c.success, c.window},
            {"status failed", c.danger, c.window},
            {"grid header", c.text_primary, p.shade},
            {"grid text on hover", c.text_primary, over(p.hover, p.header_ground)},
            {"grid numbers on a stripe", p.tinted, over(p.faint, p.header_ground)},
            {"grid numbers on hover", p.tinted, over(p.hover, p.header_ground)},
            {"CONNECTIONS", c.text_secondary, p.sidebar_ground},
            {"connection name selected", c.text_primary, selected_row},
            {"subtitle selected", readable_on(c.text_secondary, selected_row, c.text_primary),
             selected_row},
            {"subtitle hovered", readable_on(c.text_secondary, hovered_row, c.text_primary),
             hovered_row},
            {"badge lite", on(c.info), c.info},
            {"badge pg", on(c.accent), c.accent},
            {"badge sql", on(c.warning), c.warning},
            {"new connection", on(c.accent), c.accent},
            {"strip hint", c.text_secondary, p.header_ground},
            {"structure hint", c.text_secondary, c.window},
            {"snippet title hovered", c.text_primary, over(p.hover, c.window)},
            {"dialog field label", c.text_secondary, c.window},
            {"dialog field text", c.text_primary, c.input_ground},
        };
        for (auto const& pair : pairs) {
            SCOPED_TRACE(pair.name);
            EXPECT_GE(ui::contrast_ratio(over(pair.text, pair.ground), pair.ground), 4.5);
        }
    }
}

} // namespace
} // namespace dbc::view
