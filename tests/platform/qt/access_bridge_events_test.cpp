// The events the bridge sends as its tree changes, which is all a screen reader learns unasked:
// focus on whichever node carries the focused flag, one state event per changed state,
// selection events, a text edit told once, and announcements that appear without taking focus.

#include "platform/qt/access_bridge.hpp"
#include "platform/qt/frame_host.hpp"
#include "platform/qt/window.hpp"

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace dbc::ui::qt {
namespace {

using a11y::AccessNode;
using a11y::Flags;
using a11y::Role;

// One application for the program, on the platform the harness chose (xcb).
class WidgetsEnvironment final : public ::testing::Environment {
public:
    // SetUp runs once before the first test and TearDown once after the last, so every test shares
    // one QApplication. The argc and argv it is built from are members, so they stay alive for as
    // long as the application.
    void SetUp() override { m_app = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    // argv has type char**, so the program name sits in a writable array rather than a string
    // literal.
    char m_name[20] = "dbc-a11y-events";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

// Only the side effect of registering matters. gtest owns the environment from here on, and the
// returned pointer is never read.
[[maybe_unused]] auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

// The update handler is a plain function pointer and cannot capture anything, so record reaches
// the current Recording through this pointer. While it is null, every event is dropped.
std::vector<std::string>* g_events = nullptr;

// "Focus SQL query", "Disabled Run", "Selected Query", …: the event and the node it names.
void record(QAccessibleEvent* event) {
    if (g_events == nullptr)
        return;
    QAccessibleInterface* iface = event->accessibleInterface();
    // An event without an interface still records, with an empty name, for example "Focus " with a
    // trailing space.
    std::string const name = iface ? iface->text(QAccessible::Name).toStdString() : "";
    std::string kind;
    switch (event->type()) {
    case QAccessible::Focus:
        kind = "Focus";
        break;
    case QAccessible::ObjectShow:
        kind = "Show";
        break;
    case QAccessible::SelectionAdd:
        kind = "Selected";
        break;
    case QAccessible::SelectionRemove:
        kind = "Unselected";
        break;
    case QAccessible::TextInserted:
        // The TextInserted type is what tells the cast which event class this is. The inserted
        // text is quoted, so one typed T reads "Inserted 'T' SQL query".
        kind = "Inserted '" +
               static_cast<QAccessibleTextInsertEvent*>(event)->textInserted().toStdString() + "'";
        break;
    case QAccessible::TextCaretMoved:
        kind = "Caret";
        break;
    case QAccessible::StateChanged: {
        auto const s = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        // Only the first set flag in this order names the event. A single event that changed both
        // disabled and checked would read "Disabled", so the case expecting "Disabled Run" and
        // "Selected Run" also checks that two states arrive as two events. A focused-state change
        // is labelled "Unfocused" because the cases expect gained focus as a Focus event. The
        // selected flag is not in the list, so a selected state change would read "State".
        kind = s.disabled   ? "Disabled"
               : s.checked  ? "Checked"
               : s.focused  ? "Unfocused"
               : s.busy     ? "Busy"
               : s.expanded ? "Expanded"
                            : "State";
        break;
    }
    default:
        return; // reorders, name changes: not what these cases look at
    }
    g_events->push_back(kind + " " + name);
}

// Draws nothing; these tests look only at the accessibility tree passed to the bridge.
class Blank final : public Widget {
public:
    void draw(Scene&, TextRenderer&, Theme const&) override {}
};

// Each Recording holds one window with its bridge and the events recorded while it lives. host is
// declared before window so that it is destroyed after it, since the window is built on a
// reference to the host.
struct Recording {
    std::unique_ptr<FrameHost> host;
    std::unique_ptr<RootWindow> window;
    AccessBridge* bridge = nullptr;
    std::vector<std::string> events;

    Recording() {
        // Installed before any interface of the window is requested.
        AccessBridge::install_factory();
        host = std::make_unique<FrameHost>(std::make_unique<Blank>(), nullptr);
        window = std::make_unique<RootWindow>(*host, true);
        window->resize(400, 300);
        bridge = AccessBridge::of(window.get());
        // Asks for the window's interface once, so the root exists before any event is recorded.
        QAccessible::queryAccessibleInterface(window.get());
        QAccessible::installUpdateHandler(record);
        // The AT-SPI bridge turns active once it reaches the accessibility bus.
        QDeadlineTimer const deadline(10000);
        // Waits at most 10 s for the accessibility bus, processing events in slices of up to 50
        // ms. Without an active bus the cases would have no events to compare.
        while (!QAccessible::isActive() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(QAccessible::isActive()) << "no accessibility bus: run inside the e2e harness";
        // Set last, so whatever the window and bus emit while starting up is not recorded.
        g_events = &events;
    }
    ~Recording() {
        // The pointer is cleared before the handler is removed, so no event arriving in between
        // can reach the vector that is about to be destroyed.
        g_events = nullptr;
        QAccessible::installUpdateHandler(nullptr);
    }
};

Flags focused() {
    Flags f;
    f.focused = true;
    return f;
}

Flags selected() {
    Flags f;
    f.selected = true;
    return f;
}

// The root every case uses. Its name "Database Client" is the window name the last test expects.
AccessNode window_of(std::vector<AccessNode> children) {
    return AccessNode(Role::Application, "Database Client")
        .with_bounds({0, 0, 400, 300})
        .with_children(std::move(children));
}

// Every editor has the same id, so before and after frames describe the same node. Flags default
// to focused, and passing {} gives an editor without focus. The caret is a collapsed range, so
// editor("SELEC", 5) has caret {5, 5}.
AccessNode editor(std::string text, std::size_t caret, Flags flags = focused()) {
    return AccessNode(Role::TextInput, "SQL query")
        .with_id("t.sql")
        .with_value(std::move(text))
        .with_caret({caret, caret})
        .with_flags(flags)
        .with_bounds({0, 0, 300, 100});
}

AccessNode button(std::string name, Flags flags = {}) {
    // The id is built before name is moved into the node; swapping the two would build it from a
    // moved-from string.
    std::string id = "b." + name;
    return AccessNode(Role::Button, std::move(name))
        .with_id(std::move(id))
        .with_flags(flags)
        .with_bounds({0, 120, 80, 150});
}

// Three items, of which only selected_item is selected, and it is focused only when focus_on_item
// is true. list(1, true) selects and focuses item 1 and leaves items 0 and 2 without flags; an
// index of 3 or more selects nothing. Items are stacked 20 px apart from y 160, so item 2 spans
// 200–220, the bottom of the list's bounds.
AccessNode list(std::size_t selected_item, bool focus_on_item) {
    std::vector<AccessNode> items;
    for (std::size_t i = 0; i < 3; ++i) {
        Flags f;
        f.selected = i == selected_item;
        f.focused = f.selected && focus_on_item;
        items.push_back(AccessNode(Role::ListItem, "item " + std::to_string(i))
                            .with_id("l." + std::to_string(i))
                            .with_flags(f)
                            .with_position(int(i) + 1, 3)
                            .with_bounds({0, 160 + 20.0 * double(i), 200, 180 + 20.0 * double(i)}));
    }
    return AccessNode(Role::List, "Results")
        .with_id("l")
        .with_bounds({0, 160, 200, 220})
        .with_children(std::move(items));
}

AccessNode tree_item(bool expanded, bool has_focus) {
    Flags f;
    f.expanded = expanded;
    f.focused = has_focus;
    return AccessNode(Role::TreeItem, "main")
        .with_id("s.main")
        .with_flags(f)
        .with_bounds({0, 230, 200, 250});
}

// Each case sends a before frame, then an after frame, and compares only the events of the second
// update. The cases where the list or tree item has no focus add a focused editor, so the focus
// has somewhere else to be.
TEST(AccessBridgeEvents, EachChangeIsToldOnceOnTheNodeItConcerns) {
    Flags disabled_selected;
    disabled_selected.disabled = true;
    disabled_selected.selected = true;
    struct Case {
        char const* name;
        AccessNode before;
        AccessNode after;
        std::vector<std::string> events;
    };
    // Each expected list is compared after sorting, so the order in which the bridge sends its
    // events does not matter.
    std::vector<Case> const cases = {
        {"focus moves to the focused node, wherever it is",
         window_of({editor("", 0), button("Run")}),
         window_of({editor("", 0, {}), button("Run", focused())}),
         {"Focus Run"}},
        {"focus that goes nowhere is taken from the node that had it",
         window_of({editor("", 0), button("Run")}),
         window_of({editor("", 0, {}), button("Run")}),
         {"Unfocused SQL query"}},
        {"a typed character is one insertion and one caret move, on the one text node",
         window_of({editor("SELEC", 5)}),
         window_of({editor("SELECT", 6)}),
         {"Inserted 'T' SQL query", "Caret SQL query"}},
        {"two states changed at once are two events",
         window_of({editor("", 0), button("Run")}),
         window_of({editor("", 0), button("Run", disabled_selected)}),
         {"Disabled Run", "Selected Run"}},
        {"arrowing to another item moves focus to it and tells both selections",
         window_of({list(0, true)}),
         window_of({list(1, true)}),
         {"Unselected item 0", "Selected item 1", "Focus item 1"}},
        {"selection moving without focus is told as selection only",
         window_of({editor("", 0), list(0, false)}),
         window_of({editor("", 0), list(2, false)}),
         {"Unselected item 0", "Selected item 2"}},
        {"the focused tree item expanding in place is announced",
         window_of({tree_item(false, true)}),
         window_of({tree_item(true, true)}),
         {"Expanded main", "Show expanded"}},
        {"a tree item expanding without focus is told as its state only",
         window_of({editor("", 0), tree_item(false, false)}),
         window_of({editor("", 0), tree_item(true, false)}),
         {"Expanded main"}},
        {"a frame that changes nothing tells nothing",
         window_of({editor("SELECT", 6), button("Run", selected())}),
         window_of({editor("SELECT", 6), button("Run", selected())}),
         {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window and bridge per case, so nothing from an earlier case carries over.
        Recording r;
        r.bridge->update(c.before);
        // Screen readers hold interfaces of what they met; events name only those.
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(r.window.get());
        std::vector<QAccessibleInterface*> walk{root};
        while (!walk.empty()) {
            auto* at = walk.back();
            walk.pop_back();
            for (int i = 0; i < at->childCount(); ++i)
                walk.push_back(at->child(i));
        }
        // Drops the events of the before frame and of the walk, so only the change from before to
        // after is compared.
        r.events.clear();
        r.bridge->update(c.after);
        std::sort(r.events.begin(), r.events.end());
        auto expected = c.events;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(r.events, expected);
    }
}

// The editor keeps its focused flag through both announcements, and the root interface fetched
// after the first announcement is used again after the later update.
TEST(AccessBridgeEvents, AnAnnouncementAppearsWithoutTakingFocusAndTheLatestReplacesIt) {
    Recording r;
    r.bridge->update(window_of({editor("SELECT 1", 8)}));
    r.events.clear();

    // The announcement becomes a second child of the root, after the editor, and is shown with a
    // single Show event naming its text.
    r.bridge->announce("8 rows, 0.3 ms", Politeness::Polite);
    EXPECT_EQ(r.events, (std::vector<std::string>{"Show 8 rows, 0.3 ms"}));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(r.window.get());
    ASSERT_EQ(root->childCount(), 2);
    QAccessibleInterface* note = root->child(1);
    EXPECT_EQ(note->role(), QAccessible::Notification);
    EXPECT_FALSE(note->state().focused);
    EXPECT_TRUE(root->child(0)->state().focused) << "the editor keeps the focus";

    // The next frame keeps it; a later announcement replaces it.
    r.bridge->update(window_of({editor("SELECT 1", 8)}));
    EXPECT_EQ(root->childCount(), 2);
    r.events.clear();
    // The assertive announcement takes the same slot. The count stays 2 and child 1 now carries
    // the new text.
    r.bridge->announce("no such table: trax", Politeness::Assertive);
    EXPECT_EQ(r.events, (std::vector<std::string>{"Show no such table: trax"}));
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(1)->text(QAccessible::Name), "no such table: trax");
}

// The root interface reports the Window role and takes its name from the name of the tree's root
// node.
TEST(AccessBridgeEvents, TheWindowIsAFrameNamedByItsTree) {
    Recording r;
    r.bridge->update(window_of({}));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(r.window.get());
    EXPECT_EQ(root->role(), QAccessible::Window);
    EXPECT_EQ(root->text(QAccessible::Name), "Database Client");
}

} // namespace
} // namespace dbc::ui::qt
