// The schema tree and the structure view drawn into a recording scene with fixed text metrics
// (every character 0.6 × points wide, lines 1.25 × points high): rows 24 high under a 26-high
// heading; structure rows 26, headers 28, labels 18, title 30.

#include "app/ui/schema_tree.hpp"
#include "app/ui/structure_view.hpp"
#include "app/ui/type_badge.hpp"
#include "app/ui/workspace_palette.hpp"
#include "tree_input_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace dbc::view {
namespace {

using test::drawn_texts;
using test::small_catalog;

// x0 is not 0, so positions measured from the tree's left edge are told apart from absolute
// ones. Six whole rows fit.
constexpr ui::Rect k_area{10, 100, 278, 100 + 26 + 24 * 6};

// The vertical centre of display row k (counted from first_row).
double row_y(std::size_t k) {
    // The heading takes 26 and each row 24, and 12 more reaches the row's middle. For example, k =
    // 1 gives 100 + 26 + 24 + 12 = 162.
    return k_area.y0 + 26 + 24.0 * static_cast<double>(k) + 12;
}

// Tests draw before hit-testing or scrolling, because tree.rows and the tree's rectangle, which
// schema_tree_hit and scroll_schema_tree read, are the ones left in tree by the last draw.
class SchemaTree : public ::testing::Test {
protected:
    void draw() {
        // Clearing first makes texts() and rects() hold only this frame's output.
        scene.clear();
        draw_schema_tree(tree, catalog, scene, text, theme, k_area);
    }
    std::optional<TreeHit> hit(double x, double y) {
        return schema_tree_hit(tree, catalog, {x, y});
    }
    // Texts drawn inside the band of display row k.
    std::vector<std::string> texts_in_row(std::size_t k) const {
        std::vector<std::string> out;
        // A text belongs to display row k when its origin lies in the half-open 24-high band
        // around the row's centre. Name origins sit about 7.8 above the centre, which is still
        // inside the band.
        for (auto const& t : scene.texts())
            if (t.origin.y >= row_y(k) - 12 && t.origin.y < row_y(k) + 12)
                out.push_back(t.text);
        return out;
    }

    // A fresh copy for each test, so edits to catalog stay within that test.
    Catalog catalog = small_catalog();
    // Starts with main expanded, audit collapsed and no relation expanded, as the first test
    // shows.
    SchemaTreeState tree;
    ui::RecordingScene scene;
    ui::FixedTextRenderer text;
    ui::Theme theme = ui::Theme::light();
};

TEST_F(SchemaTree, MainStartsExpandedAndRowsFollowTheCatalog) {
    draw();
    EXPECT_EQ(tree.row_height, 24.0);
    EXPECT_EQ(tree.header_height, 26.0);
    ASSERT_EQ(tree.rows.size(), 5u); // main, its three relations, audit
    // A schema row shows its expander, its name and, as its count, how many relations it holds: 3
    // for main and 1 for audit, even though log has 0 rows.
    EXPECT_EQ(texts_in_row(0), (std::vector<std::string>{"▾", "main", "3"}));
    // A relation row adds a table icon before its name, and its count is the relation's row_count.
    EXPECT_EQ(texts_in_row(1), (std::vector<std::string>{"▸", "▦", "albums", "3"}));
    // A view has another icon and, without a row count, no count.
    EXPECT_EQ(texts_in_row(3), (std::vector<std::string>{"▸", "◫", "recent"}));
    EXPECT_EQ(texts_in_row(4), (std::vector<std::string>{"▸", "audit", "1"}));

    auto const* heading = scene.find_text("SCHEMA");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->origin.x, k_area.x0 + 14);
    EXPECT_EQ(heading->font.points, 10.0f);
    auto const* name = scene.find_text("albums");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->origin.x, k_area.x0 + 50);
    // With fixed metrics a line is 1.25 × points high and the origin sits half a line above the
    // centre. For 12.5-point names that is 12.5 × 1.25 / 2 = 7.8125.
    EXPECT_DOUBLE_EQ(name->origin.y, row_y(1) - 12.5 * 1.25 / 2);
    // Counts end 14 before the right edge (relations) and 12 before it (schemas).
    auto const* count = scene.find_text("3");
    ASSERT_NE(count, nullptr);
    // The "3" found here sits 12 from the edge, the schema distance. One character at 11 points is
    // 0.6 × 11 = 6.6 wide, so origin plus width marks the text's right end.
    EXPECT_DOUBLE_EQ(count->origin.x + 0.6 * 11, k_area.x1 - 12);
}

TEST_F(SchemaTree, ColumnTextsMarkKeysAndNotNullAndCarryTheirBadge) {
    // Expanding albums inserts its three column rows right after it, making 8 rows in all.
    tree.expanded_relations.insert({"main", "albums"});
    draw();
    ASSERT_EQ(tree.rows.size(), 8u);
    struct Case {
        std::size_t row;
        std::string text;
        std::string badge;
        ui::Color colour;
    };
    auto const& c = theme.colors;
    // A label is the name, then "  PK" for a key or " ·" for a NOT NULL non-key, then two spaces
    // and the type. The badge letter and colour follow the type: INTEGER gives # on info, TEXT
    // gives T on warning, and REAL gives ~ on success.
    Case const cases[] = {
        // A key column shows "  PK" and never the NOT NULL mark, though it is NOT NULL.
        {2, "id  PK  INTEGER", "#", c.info},
        {3, "title ·  TEXT", "T", c.warning},
        {4, "rating  REAL", "~", c.success},
    };
    for (auto const& cs : cases) {
        SCOPED_TRACE(cs.text);
        auto const texts = texts_in_row(cs.row);
        EXPECT_EQ(texts, (std::vector<std::string>{cs.badge, cs.text}));
        auto const* label = scene.find_text(cs.text);
        ASSERT_NE(label, nullptr);
        // Labels start at 58, to the right of the badge, whose rect starts at 34.
        EXPECT_EQ(label->origin.x, k_area.x0 + 58);
        EXPECT_EQ(label->color, c.text_secondary);
        auto const rects = scene.rects();
        // The badge is the rect that starts at x0 + 34 and spans the row's centre vertically.
        auto const badge = std::ranges::find_if(rects, [&](ui::DrawnRect const& r) {
            return r.rect.x0 == k_area.x0 + 34 && r.rect.y0 < row_y(cs.row) &&
                   r.rect.y1 > row_y(cs.row);
        });
        ASSERT_NE(badge, rects.end());
        EXPECT_EQ(badge->color, cs.colour);
        EXPECT_EQ(badge->rect.width(), theme.b);
    }
}

TEST_F(SchemaTree, HitTestTellsTheExpanderZoneFromTheName) {
    tree.expanded_relations.insert({"main", "albums"});
    draw();
    using namespace tree_hit;
    struct Case {
        char const* name;
        ui::Point at;
        std::optional<TreeHit> expected;
    };
    // Horizontal bounds are half-open: the expander zone's right edge selects instead of toggling,
    // and x1 itself is outside the tree. A schema row toggles wherever it is hit. row_y(5) + 24 is
    // the centre of display row 6, at 282, below the area's bottom at 270, so it hits nothing even
    // though 8 rows exist.
    Case const cases[] = {
        {"schema row", {150, row_y(0)}, ToggleSchema{"main"}},
        {"relation expander", {k_area.x0 + 30, row_y(1)}, ToggleRelation{{"main", "albums"}}},
        // The zone ends at the double nearest 28 × 1.1, a hair above 30.8.
        {"relation just inside the zone",
         {k_area.x0 + 30.8, row_y(1)},
         ToggleRelation{{"main", "albums"}}},
        {"relation at the zone's edge",
         {k_area.x0 + k_tree_expander_zone, row_y(1)},
         SelectRelation{{"main", "albums"}}},
        {"relation name", {k_area.x0 + 120, row_y(1)}, SelectRelation{{"main", "albums"}}},
        {"column row, even in the expander zone",
         {k_area.x0 + 5, row_y(2)},
         SelectRelation{{"main", "albums"}}},
        {"heading", {150, k_area.y0 + 10}, std::nullopt},
        {"past the last row", {150, row_y(5) + 24}, std::nullopt},
        {"right of the tree", {k_area.x1, row_y(1)}, std::nullopt},
        {"left of the tree", {k_area.x0 - 1, row_y(1)}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hit(c.at.x, c.at.y), c.expected);
    }
}

TEST_F(SchemaTree, HitTestFollowsTheScrollAndIgnoresThePartRowAtTheBottom) {
    // All three main relations expanded: 1 + 3 + (3 + 3 + 2) columns + audit = 13 rows.
    for (auto const& t : catalog[0].tables)
        tree.expanded_relations.insert({"main", t.name});
    draw();
    ASSERT_EQ(tree.rows.size(), 13u);
    // With first_row at 2, display row 0 is albums' "id" column, and a column row selects its
    // relation.
    scroll_schema_tree(tree, 2);
    EXPECT_EQ(hit(150, row_y(0)), TreeHit(tree_hit::SelectRelation{{"main", "albums"}}));
    // A partly shown seventh row is not drawn, so it cannot be clicked.
    SchemaTreeState taller = tree;
    taller.rect.y1 += 10;
    EXPECT_FALSE(schema_tree_hit(taller, catalog, {150, row_y(6) - 5}).has_value());
}

TEST_F(SchemaTree, ScrollStopsWhenTheLastRowReachesTheBottom) {
    struct Case {
        char const* name;
        bool expand_all;
        std::vector<long long> deltas;
        std::size_t expected;
    };
    // Expanded: 1 + 3 + (3 + 3 + 2) columns + audit = 13 rows, 6 visible, so at most 7.
    Case const cases[] = {
        {"down and clamped", true, {3, 3, 3}, 7},
        {"up past the top", true, {5, -9}, 0},
        {"exactly to the end", true, {7}, 7},
        {"fewer rows than fit", false, {3}, 0},
    };
    // The largest first_row is rows minus the visible rows: 13 − 6 = 7. It floors at 0 when
    // everything fits (5 rows, 6 visible), and negative deltas stop at 0.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets scroll and expansion so that cases do not carry state into each other.
        tree = {};
        if (c.expand_all)
            for (auto const& t : catalog[0].tables)
                tree.expanded_relations.insert({"main", t.name});
        draw();
        for (auto d : c.deltas)
            scroll_schema_tree(tree, d);
        EXPECT_EQ(tree.first_row, c.expected);
    }
}

TEST_F(SchemaTree, ASmallerCatalogBringsTheScrollBackWithinItsRows) {
    for (auto const& t : catalog[0].tables)
        tree.expanded_relations.insert({"main", t.name});
    draw();
    // A large delta clamps to the limit, 13 − 6 = 7.
    scroll_schema_tree(tree, 100);
    ASSERT_EQ(tree.first_row, 7u);
    // Another connection: one schema with one table.
    catalog = {{.name = "main", .tables = {catalog[1].tables[0]}}};
    // The new catalog has 2 rows, all fitting, so drawing brings first_row back to 0. log stays
    // collapsed because expanded_relations names only main's old relations.
    draw();
    EXPECT_EQ(tree.first_row, 0u);
    EXPECT_EQ(texts_in_row(0), (std::vector<std::string>{"▾", "main", "1"}));
    EXPECT_EQ(texts_in_row(1), (std::vector<std::string>{"▸", "▦", "log", "0"}));
}

TEST_F(SchemaTree, AnEmptyCatalogShowsOnlyTheHeading) {
    catalog.clear();
    draw();
    // With no schemas, only the heading is drawn, and a point below it hits nothing.
    EXPECT_EQ(drawn_texts(scene), std::vector<std::string>{"SCHEMA"});
    EXPECT_FALSE(hit(150, row_y(0)).has_value());
}

TEST_F(SchemaTree, HighlightIsTheTreesOwnAndHoverFillsOtherRows) {
    auto const palette = WorkspacePalette::from(theme);
    tree.highlighted = RelationKey{"main", "albums"};
    tree.expanded_relations.insert({"main", "albums"});
    // Row fills are rects starting 4 in from the left edge. This returns the colour of the one
    // covering x = 100 at the row's centre, or nullopt when the row has no fill.
    auto fill_at = [&](std::size_t k) -> std::optional<ui::Color> {
        for (auto const& r : scene.rects())
            if (r.rect.x0 == k_area.x0 + 4 && r.rect.contains({100, row_y(k)}))
                return r.color;
        return std::nullopt;
    };
    struct Case {
        char const* name;
        std::optional<ui::Point> pointer;
        std::optional<ui::Color> schema, albums, column, album_tracks;
    };
    // The highlighted albums row keeps the selection colour whatever the pointer does. Hover fills
    // only other relation and column rows, never the schema row, and display row 5 is
    // album_tracks.
    Case const cases[] = {
        {"no pointer", std::nullopt, std::nullopt, palette.selection, std::nullopt, std::nullopt},
        {"over the schema row", ui::Point{100, row_y(0)}, std::nullopt, palette.selection,
         std::nullopt, std::nullopt},
        {"over the highlighted row", ui::Point{100, row_y(1)}, std::nullopt, palette.selection,
         std::nullopt, std::nullopt},
        {"over a column row", ui::Point{100, row_y(2)}, std::nullopt, palette.selection,
         palette.hover, std::nullopt},
        {"over another relation", ui::Point{100, row_y(5)}, std::nullopt, palette.selection,
         std::nullopt, palette.hover},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the pointer and redraws, so fills reflect only that position.
        tree.pointer = c.pointer;
        draw();
        EXPECT_EQ(fill_at(0), c.schema);
        EXPECT_EQ(fill_at(1), c.albums);
        EXPECT_EQ(fill_at(2), c.column);
        EXPECT_EQ(fill_at(5), c.album_tracks);
    }
}

TEST_F(SchemaTree, OnlyTheVisibleRowsOfAHugeCatalogAreDrawn) {
    SchemaInfo big{.name = "main", .tables = {}};
    // 500 tables of 20 columns each, all expanded, give 1 + 500 + 10,000 = 10,501 rows. Column 0
    // of each table is its key.
    for (int t = 0; t < 500; ++t) {
        TableInfo table{.name = "table_" + std::to_string(t),
                        .kind = TableKind::Table,
                        .columns = {},
                        .foreign_keys = {},
                        .indexes = {},
                        .row_count = t,
                        .row_estimate = std::nullopt,
                        .change_mark = {}};
        for (int c = 0; c < 20; ++c)
            table.columns.push_back(
                make_column("column_" + std::to_string(c), "INTEGER", false, std::nullopt, c == 0));
        tree.expanded_relations.insert({"main", table.name});
        big.tables.push_back(std::move(table));
    }
    catalog = {big};
    draw();
    EXPECT_EQ(tree.rows.size(), 1u + 500u + 500u * 20u);
    // The heading and six rows of at most four texts each.
    EXPECT_LE(scene.texts().size(), 1u + 6u * 4u);
    // Scrolling far past the end clamps to 10,501 − 6 = 10,495. The last visible row is then
    // table_499's column_19, which is neither key nor NOT NULL, so its label is name and type
    // only.
    scroll_schema_tree(tree, 1'000'000);
    draw();
    EXPECT_EQ(tree.first_row, tree.rows.size() - 6);
    EXPECT_NE(scene.find_text("column_19  INTEGER"), nullptr);
}

TEST_F(SchemaTree, AnEstimateIsMarkedUntilTheExactCountReplacesIt) {
    TableInfo& albums = catalog[0].tables[0];
    ASSERT_EQ(albums.name, "albums");
    // With row_count unset, the estimate is shown with ≈ and thousands separators. Once row_count
    // is set it takes precedence and is shown as a plain number without separators.
    albums.row_count.reset();
    albums.row_estimate = 12400;
    draw();
    EXPECT_EQ(texts_in_row(1), (std::vector<std::string>{"▸", "▦", "albums", "≈ 12,400"}));
    albums.row_count = 12391;
    draw();
    EXPECT_EQ(texts_in_row(1), (std::vector<std::string>{"▸", "▦", "albums", "12391"}));
}

// The names of the rows the tree shows, in display order.
std::vector<std::string> row_names(SchemaTreeState const& tree, Catalog const& catalog) {
    std::vector<std::string> names;
    // A row holds catalog indices: schema always, and relation and column within it, read
    // according to kind.
    for (TreeRow const& row : tree.rows) {
        auto const& schema = catalog[row.schema];
        if (row.kind == TreeRowKind::Schema)
            names.push_back(schema.name);
        else if (row.kind == TreeRowKind::Relation)
            names.push_back(schema.tables[row.relation].name);
        else
            names.push_back(schema.tables[row.relation].columns[row.column].name);
    }
    return names;
}

TEST_F(SchemaTree, TheFilterNarrowsToMatchingNamesWithTheirParentsInAnyCase) {
    struct Case {
        char const* name;
        char const* filter;
        std::vector<std::string> rows;
    } const cases[] = {
        {"relations and a column", "alb", {"main", "albums", "album_tracks", "album_id"}},
        {"columns under their relations, any case",
         "RATING",
         {"main", "albums", "rating", "recent", "rating"}},
        {"a schema by its own name, with what it holds", "aud", {"audit", "log"}},
        {"a relation of a collapsed schema", "log", {"audit", "log"}},
        {"nothing", "zzz", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets the filter afresh, and matching ignores case. A match keeps its schema
        // and relation rows as parents, even when they are collapsed (album_id under album_tracks,
        // log under audit). A schema matched by its own name keeps what it holds.
        set_tree_filter(tree, c.filter);
        draw();
        EXPECT_EQ(row_names(tree, catalog), c.rows);
    }
}

TEST_F(SchemaTree, TypingFiltersBackspaceShortensAndEscapeClearsKeepingTheExpansion) {
    tree.expanded_relations.insert({"main", "albums"});
    draw();
    auto const before = row_names(tree, catalog);
    ASSERT_EQ(before.size(), 8u); // main, albums and its 3 columns, 2 relations, audit

    // A character with no named key appends to the filter and turns editing on.
    for (char const* typed : {"r", "e", "c"})
        EXPECT_TRUE(filter_key(tree, std::nullopt, typed));
    EXPECT_EQ(tree.filter, "rec");
    EXPECT_TRUE(tree.filter_editing);
    draw();
    EXPECT_EQ(row_names(tree, catalog), (std::vector<std::string>{"main", "recent"}));
    // While editing, the typed filter is drawn and the SCHEMA heading is not.
    auto const* field = scene.find_text("rec");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(scene.find_text("SCHEMA"), nullptr);
    // The match is highlighted behind the name.
    auto const* name = scene.find_text("recent");
    ASSERT_NE(name, nullptr);
    auto const rects = scene.rects();
    // The highlight rect must reach left past the name's origin and right beyond it, and must
    // cover its y.
    EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](auto const& r) {
        return r.rect.x0 < name->origin.x && r.rect.x1 > name->origin.x &&
               r.rect.y0 <= name->origin.y && r.rect.y1 > name->origin.y;
    }));

    EXPECT_TRUE(filter_key(tree, ui::NamedKey::Backspace, ""));
    EXPECT_EQ(tree.filter, "re");
    // A space chooses a row unless the filter is typed.
    EXPECT_TRUE(filter_key(tree, std::nullopt, " "));
    EXPECT_EQ(tree.filter, "re ");
    // Escape empties the filter and ends editing. Once editing is off, a second Escape and a space
    // both return false.
    EXPECT_TRUE(filter_key(tree, ui::NamedKey::Escape, ""));
    EXPECT_EQ(tree.filter, "");
    EXPECT_FALSE(tree.filter_editing);
    EXPECT_FALSE(filter_key(tree, ui::NamedKey::Escape, ""));
    EXPECT_FALSE(filter_key(tree, std::nullopt, " "));
    draw();
    // Filtering left expanded_relations alone, so the rows from before typing come back.
    EXPECT_EQ(row_names(tree, catalog), before);
}

// ---- the structure view

constexpr ui::Rect k_view{100, 50, 900, 750};

class StructureView : public ::testing::Test {
protected:
    TableInfo const& relation(std::string_view name) {
        // log is the only relation in audit; every other name is looked up in main.
        auto const* t = find_relation(catalog, name == "log" ? "audit" : "main", name);
        EXPECT_NE(t, nullptr);
        return *t;
    }
    void draw(TableInfo const& table) {
        scene.clear();
        draw_structure(table, scene, text, theme, k_view);
    }
    bool drawn(std::string_view s) const { return scene.find_text(s) != nullptr; }
    // The text drawn at x (from the view's left edge) in the row whose band contains y.
    std::vector<std::string> texts_at(double x, double y0, double y1) const {
        std::vector<std::string> out;
        // The x must match exactly, as an offset from the view's left edge, and y lies in a
        // half-open band.
        for (auto const& t : scene.texts())
            if (t.origin.x == k_view.x0 + x && t.origin.y >= y0 && t.origin.y < y1)
                out.push_back(t.text);
        return out;
    }

    Catalog catalog = small_catalog();
    ui::RecordingScene scene;
    ui::FixedTextRenderer text;
    ui::Theme theme = ui::Theme::light();
};

TEST_F(StructureView, SectionsAppearOnlyWithSomethingToList) {
    struct Case {
        char const* relation;
        std::string title;
        bool keys;
        bool indexes;
    };
    Case const cases[] = {
        {"albums", "albums   (3 columns, 3 rows)", true, true},
        {"album_tracks", "album_tracks   (3 columns, 12 rows)", true, false},
        // A view without a count: no rows part in the title, no keys, no indexes.
        {"recent", "recent   (2 columns)", false, false},
        {"log", "log   (1 columns, 0 rows)", false, false},
    };
    // The title is the name, three spaces, then the column count and, only when row_count is set,
    // the row count; the word "columns" stays plural for 1. KEYS appears when the relation has a
    // primary or foreign key, and INDEXES when it has an index.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.relation);
        draw(relation(c.relation));
        auto const* title = scene.find_text(c.title);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->origin, (ui::Point{k_view.x0 + 4, k_view.y0}));
        EXPECT_EQ(title->font.points, 16.0f);
        EXPECT_TRUE(drawn("COLUMNS"));
        EXPECT_EQ(drawn("KEYS"), c.keys);
        EXPECT_EQ(drawn("Constraint"), c.keys);
        EXPECT_EQ(drawn("INDEXES"), c.indexes);
        EXPECT_EQ(drawn("Unique"), c.indexes);
        // Every layer opened while drawing is closed again by the end.
        EXPECT_EQ(scene.open_layers(), 0);
    }
}

TEST_F(StructureView, ColumnsSitAtTheirPositions) {
    draw(relation("albums"));
    struct Case {
        char const* text;
        double x;
    };
    // Header titles and cells 6 right of their column's x.
    Case const cases[] = {{"Name", 6},       {"Type", 206}, {"Null", 366},      {"Key", 436},
                          {"Default", 516},  {"id", 6},     {"INTEGER", 206},   {"NOT NULL", 366},
                          {"nullable", 366}, {"PK", 436},   {"'untitled'", 516}};
    // The five column x positions are 0, 200, 360, 430 and 510, with texts drawn 6 to the right of
    // each.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const* t = scene.find_text(c.text);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->origin.x, k_view.x0 + c.x);
    }
    // COLUMNS rows: title 30, label 18, header 28, then rows of 26 from y0 + 76.
    double const rows_top = k_view.y0 + 30 + 18 + 28;
    // Only the column with a default shows one: "id" and "rating" leave the cell empty.
    EXPECT_TRUE(texts_at(516, rows_top, rows_top + 26).empty());
    EXPECT_EQ(texts_at(516, rows_top + 26, rows_top + 52), std::vector<std::string>{"'untitled'"});
    EXPECT_TRUE(texts_at(516, rows_top + 52, rows_top + 78).empty());
    // The NOT NULL, PK and UNIQUE markers each carry their own theme colour.
    EXPECT_EQ(scene.find_text("NOT NULL")->color, theme.colors.danger);
    EXPECT_EQ(scene.find_text("PK")->color, theme.colors.warning);
    EXPECT_EQ(scene.find_text("UNIQUE")->color, theme.colors.success);
    // The badge of "id" at x0 + 178, side Q.
    auto const rects = scene.rects();
    auto const badge = std::ranges::find_if(rects, [&](ui::DrawnRect const& r) {
        return r.rect.x0 == k_view.x0 + 178 && r.rect.y0 > rows_top && r.rect.y1 < rows_top + 26;
    });
    ASSERT_NE(badge, rects.end());
    EXPECT_EQ(badge->rect.width(), theme.q);
    EXPECT_EQ(badge->color, theme.colors.info);
}

TEST_F(StructureView, EveryPrimaryKeyRowIsFilledAndForeignKeyRowsAreNot) {
    draw(relation("album_tracks"));
    auto const faint = WorkspacePalette::from(theme).faint;
    // Title 30, COLUMNS 18 + 28 + 3 × 26, gap 18, KEYS label 18, header 28.
    double const keys_top = k_view.y0 + 30 + 18 + 28 + 3 * 26 + 18 + 18 + 28;
    // filled looks for a faint rect that spans the view's full width and exactly one 26-high row
    // starting at y0.
    auto filled = [&](double y0) {
        return std::ranges::any_of(scene.rects(), [&](ui::DrawnRect const& r) {
            return r.color == faint && r.rect == ui::Rect{k_view.x0, y0, k_view.x1, y0 + 26};
        });
    };
    struct Case {
        double y0;
        std::string constraint;
        std::string column;
        std::string references;
        bool filled;
    };
    // A key row puts the constraint at 6, the column at 226 and the reference at 366. Primary keys
    // show a dash for the reference, and the foreign key shows table.column.
    Case const cases[] = {
        {keys_top, "PRIMARY KEY", "album_id", "—", true},
        {keys_top + 26, "PRIMARY KEY", "track_no", "—", true},
        {keys_top + 52, "FOREIGN KEY", "album_id", "albums.id", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.column + " " + c.constraint);
        EXPECT_EQ(texts_at(6, c.y0, c.y0 + 26), std::vector<std::string>{c.constraint});
        EXPECT_EQ(texts_at(226, c.y0, c.y0 + 26), std::vector<std::string>{c.column});
        EXPECT_EQ(texts_at(366, c.y0, c.y0 + 26), std::vector<std::string>{c.references});
        EXPECT_EQ(filled(c.y0), c.filled);
    }
    // In COLUMNS only the odd rows are filled.
    double const columns_top = k_view.y0 + 30 + 18 + 28;
    EXPECT_FALSE(filled(columns_top));
    EXPECT_TRUE(filled(columns_top + 26));
    EXPECT_FALSE(filled(columns_top + 52));
}

TEST_F(StructureView, RowsBelowTheRectangleAreNotDrawn) {
    TableInfo wide{.name = "wide",
                   .kind = TableKind::Table,
                   .columns = {},
                   .foreign_keys = {},
                   .indexes = {},
                   .row_count = std::nullopt,
                   .row_estimate = std::nullopt,
                   .change_mark = {}};
    // 400 unkeyed TEXT columns, so only the COLUMNS section has rows and they overflow the rect.
    for (int c = 0; c < 400; ++c)
        wide.columns.push_back(
            make_column("c" + std::to_string(c), "TEXT", false, std::nullopt, false));
    draw(wide);
    // (750 − 126) / 26 = 24 rows fit exactly; nothing after them is drawn.
    EXPECT_TRUE(drawn("c23"));
    EXPECT_FALSE(drawn("c24"));
    EXPECT_EQ(scene.open_layers(), 0);
}

} // namespace
} // namespace dbc::view
