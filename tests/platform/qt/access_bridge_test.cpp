// The bridge as a screen reader meets it: option and check states, expand and collapse as
// two actions, the caret and selection of text nodes, tables with headers, and password
// focus for input methods.

#include "platform/qt/access_bridge.hpp"
#include "platform/qt/frame_host.hpp"
#include "platform/qt/window.hpp"

#include <QAccessible>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace dbc::ui::qt {
namespace {

using a11y::AccessNode;
using a11y::Role;

// Records each semantic action the bridge delivers as "id/kind number" in order of arrival, and
// reports every one as handled.
class Sink final : public Widget {
public:
    void draw(Scene&, TextRenderer&, Theme const&) override {}
    ActionResult semantic_action(std::string_view id, SemanticAction const& a) override {
        received.push_back(std::string(id) + "/" + std::to_string(int(a.kind)));
        return ActionResult::Handled;
    }
    std::vector<std::string> received;
};

// Builds a window and bridge without an update handler or a bus wait; these tests only query
// interfaces. host is declared before window so that it outlives it.
struct Bridge {
    Sink* sink = nullptr;
    std::unique_ptr<FrameHost> host;
    std::unique_ptr<RootWindow> window;
    AccessBridge* bridge = nullptr;
    QAccessibleInterface* root = nullptr;

    Bridge() {
        AccessBridge::install_factory();
        auto widget = std::make_unique<Sink>();
        sink = widget.get();
        host = std::make_unique<FrameHost>(std::move(widget), nullptr);
        window = std::make_unique<RootWindow>(*host, true);
        window->resize(400, 300);
        bridge = AccessBridge::of(window.get());
        root = QAccessible::queryAccessibleInterface(window.get());
    }

    // A depth-first pre-order search that returns the first node with that exact name, or nullptr.
    // The tests give unique names, so the first match is the intended node.
    QAccessibleInterface* find(QAccessibleInterface* from, QString const& name) {
        for (int i = 0; i < from->childCount(); ++i) {
            auto* c = from->child(i);
            if (c->text(QAccessible::Name) == name)
                return c;
            if (auto* deeper = find(c, name))
                return deeper;
        }
        return nullptr;
    }
};

AccessNode tree(std::vector<AccessNode> children) {
    return AccessNode(Role::Application, "T")
        .with_bounds({0, 0, 400, 300})
        .with_children(std::move(children));
}

// A RadioButton with the selected flag reads as checkable and checked. The tree item's expanded
// flag is false, so it reads as collapsed and offers both actions.
TEST(AccessBridgeForReaders, OptionsAreCheckedAndTreeItemsExpandAndCollapseAsNamed) {
    Bridge b;
    a11y::Flags selected;
    selected.selected = true;
    a11y::Flags collapsed;
    collapsed.expanded = false;
    b.bridge->update(tree({
        AccessNode(Role::RadioButton, "SQLite").with_id("o.sqlite").with_bounds({0, 0, 9, 9}),
        AccessNode(Role::RadioButton, "PostgreSQL")
            .with_id("o.pg")
            .with_flags(selected)
            .with_bounds({10, 0, 19, 9}),
        AccessNode(Role::TreeItem, "main")
            .with_id("s.main")
            .with_flags(collapsed)
            .with_bounds({0, 20, 90, 40}),
    }));
    auto* sqlite = b.find(b.root, "SQLite");
    auto* pg = b.find(b.root, "PostgreSQL");
    ASSERT_TRUE(sqlite && pg);
    EXPECT_TRUE(pg->state().checkable);
    EXPECT_TRUE(pg->state().checked);
    EXPECT_FALSE(sqlite->state().checked);

    auto* main = b.find(b.root, "main");
    ASSERT_NE(main, nullptr);
    auto const names = main->actionInterface()->actionNames();
    EXPECT_TRUE(names.contains("expand"));
    EXPECT_TRUE(names.contains("collapse"));
    EXPECT_TRUE(main->state().collapsed);
    main->actionInterface()->doAction("collapse");
    main->actionInterface()->doAction("expand");
    // The actions are only in the sink after events are processed. They must arrive in the order
    // they were invoked, collapse first.
    QCoreApplication::processEvents();
    EXPECT_EQ(b.sink->received,
              (std::vector<std::string>{"s.main/" + std::to_string(int(ActionKind::Collapse)),
                                        "s.main/" + std::to_string(int(ActionKind::Expand))}));
}

// The value is "SELECT 𝄞\nFROM tracks". Counting scalars, S E L E C T, space, 𝄞 and the newline
// make 9, and 𝄞 takes two UTF-16 units.
TEST(AccessBridgeForReaders, TextNodesReportCaretSelectionAndTextByUnit) {
    Bridge b;
    a11y::Flags focused;
    focused.focused = true;
    focused.multi_line = true;
    // "é" is one scalar value and one UTF-16 unit; "𝄞" is one scalar value and two units.
    b.bridge->update(tree({AccessNode(Role::TextInput, "SQL query")
                               .with_id("t.sql")
                               .with_value("SELECT 𝄞\nFROM tracks")
                               .with_flags(focused)
                               .with_caret({9, 7})
                               .with_bounds({0, 0, 300, 100})}));
    auto* sql = b.find(b.root, "SQL query");
    ASSERT_NE(sql, nullptr);
    auto* text = sql->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->cursorPosition(), 10); // 9 scalars = 10 UTF-16 units
    // The caret {9, 7} becomes one selection reported low to high. 7 scalars before 𝄞 are 7 units,
    // so it runs from 7 to 10.
    ASSERT_EQ(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 10);
    int s = 0, e = 0;
    // In UTF-16 units, the newline is at 9 and "FROM" covers 10 to 13, so offset 13 falls on the M
    // of that word and on the second line.
    EXPECT_EQ(text->textAtOffset(13, QAccessible::WordBoundary, &s, &e), "FROM");
    // The line may come back with its line break, hence trimmed.
    EXPECT_EQ(text->textAtOffset(13, QAccessible::LineBoundary, &s, &e).trimmed(), "FROM tracks");
    // The node with the focused flag is the one the root reports as its focus child.
    EXPECT_EQ(b.root->focusChild(), sql);
}

// The first TableRow holds only column headers. A rowCount of 2 shows that it is not counted as a
// data row, so cellAt(1, 1) is the second cell of "Row 2", "1.29".
TEST(AccessBridgeForReaders, TablesExposeCellsWithTheirColumnHeaders) {
    Bridge b;
    auto row = [](char const* label, std::vector<char const*> cells) {
        std::vector<AccessNode> kids;
        for (auto const* c : cells)
            kids.push_back(AccessNode(Role::TableCell, c).with_bounds({0, 0, 10, 10}));
        return AccessNode(Role::TableRow, label)
            .with_bounds({0, 0, 100, 10})
            .with_children(std::move(kids));
    };
    std::vector<AccessNode> headers{
        AccessNode(Role::ColumnHeader, "name").with_id("g.column:0"),
        AccessNode(Role::ColumnHeader, "price").with_id("g.column:1").with_hint("Sorted ascending"),
    };
    b.bridge->update(
        tree({AccessNode(Role::Table, "Query results")
                  .with_id("g")
                  .with_bounds({0, 0, 300, 200})
                  .with_children(
                      {AccessNode(Role::TableRow, "Columns").with_children(std::move(headers)),
                       row("Row 1", {"Song", "0.99"}), row("Row 2", {"Other", "1.29"})})}));
    auto* grid = b.find(b.root, "Query results");
    ASSERT_NE(grid, nullptr);
    auto* table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->columnDescription(1), "price");
    auto* cell = table->cellAt(1, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), "1.29");
    auto* ci = cell->tableCellInterface();
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(ci->rowIndex(), 1);
    EXPECT_EQ(ci->columnIndex(), 1);
    EXPECT_EQ(ci->table(), grid);
    auto const headers_of = ci->columnHeaderCells();
    ASSERT_EQ(headers_of.size(), 1);
    EXPECT_EQ(headers_of[0]->text(QAccessible::Name), "price");
    // The header's hint is exposed as its description.
    EXPECT_EQ(headers_of[0]->text(QAccessible::Description), "Sorted ascending");
    // Pressing the header sends its id with kind number 0 to the widget.
    headers_of[0]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_EQ(b.sink->received, (std::vector<std::string>{"g.column:1/0"}));
}

// The bridge reports protected focus while the focused node has is_protected set. The second
// update replaces the tree with an ordinary focused field, and the report follows the latest
// frame.
TEST(AccessBridgeForReaders, AFocusedPasswordIsSensitiveForInputMethods) {
    Bridge b;
    a11y::Flags pw;
    pw.focused = true;
    pw.is_protected = true;
    b.bridge->update(tree({AccessNode(Role::TextInput, "Password")
                               .with_id("f.pw")
                               .with_flags(pw)
                               .with_bounds({0, 0, 9, 9})}));
    EXPECT_TRUE(b.bridge->focus_is_protected());
    auto* field = b.find(b.root, "Password");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->textInterface()->characterCount(), 0);
    a11y::Flags name;
    name.focused = true;
    b.bridge->update(tree({AccessNode(Role::TextInput, "Name")
                               .with_id("f.name")
                               .with_value("x")
                               .with_flags(name)
                               .with_bounds({0, 0, 9, 9})}));
    EXPECT_FALSE(b.bridge->focus_is_protected());
}

} // namespace
} // namespace dbc::ui::qt
