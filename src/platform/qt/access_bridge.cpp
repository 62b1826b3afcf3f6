/*
 * Mirrors an a11y::AccessNode tree, rebuilt by the application, into Qt accessibility under one
 * window. update flattens the tree into entries keyed by 64-bit keys, taken from node ids where
 * they exist so they last across updates; RootInterface, made by root_factory for the window
 * widget, answers for the root, and NodeInterface objects, created on demand by interface_for and
 * registered with Qt, look their node up by key on every call. Requests from assistive technology
 * become SemanticActions posted to on_action on a later event-loop turn. update compares old and
 * new nodes to send Qt events, and announce adds a short-lived notification node.
 */
#include "platform/qt/access_bridge.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dbc::ui::qt {

namespace {

// Key 0 stands for the window's root: top-level entries have it as parent, hit returns it for no
// hit, and mix_key never yields it.
constexpr std::uint64_t k_root_key = 0;
// How long an announcement's node stays in the tree. A screen reader reads the node when it
// gets to the event, which can be many seconds late while it still echoes typed keys on a busy
// machine: a node already gone by then is never spoken.
constexpr int k_announcement_ms = 60000;

// Several roles share one Qt role (Group and Navigation become Grouping, Button and ToggleButton
// become Button); a value outside the enum also falls back to Grouping.
QAccessible::Role qrole(a11y::Role role) {
    using a11y::Role;
    switch (role) {
    case Role::Application:
        return QAccessible::Client;
    case Role::Window:
        return QAccessible::Window;
    case Role::Dialog:
        return QAccessible::Dialog;
    case Role::Group:
        return QAccessible::Grouping;
    case Role::Navigation:
        return QAccessible::Grouping;
    case Role::List:
        return QAccessible::List;
    case Role::ListItem:
        return QAccessible::ListItem;
    case Role::Button:
        return QAccessible::Button;
    case Role::ToggleButton:
        return QAccessible::Button;
    case Role::MenuButton:
        return QAccessible::ButtonMenu;
    case Role::Menu:
        return QAccessible::PopupMenu;
    case Role::MenuItem:
        return QAccessible::MenuItem;
    case Role::Tree:
        return QAccessible::Tree;
    case Role::TreeItem:
        return QAccessible::TreeItem;
    case Role::TabList:
        return QAccessible::PageTabList;
    case Role::Tab:
        return QAccessible::PageTab;
    case Role::TabPanel:
        return QAccessible::Pane;
    case Role::Toolbar:
        return QAccessible::ToolBar;
    case Role::TextInput:
        return QAccessible::EditableText;
    case Role::Table:
        return QAccessible::Table;
    case Role::Status:
        return QAccessible::StatusBar;
    case Role::Splitter:
        return QAccessible::Splitter;
    case Role::RadioButton:
        return QAccessible::RadioButton;
    case Role::CheckBox:
        return QAccessible::CheckBox;
    case Role::Label:
        return QAccessible::StaticText;
    case Role::Image:
        return QAccessible::Graphic;
    case Role::AlertDialog:
        return QAccessible::AlertMessage;
    case Role::TableRow:
        return QAccessible::Row;
    case Role::TableCell:
        return QAccessible::Cell;
    case Role::ColumnHeader:
        return QAccessible::ColumnHeader;
    case Role::Notification:
        return QAccessible::Notification;
    }
    return QAccessible::Grouping;
}

QString qs(std::string const& s) {
    return QString::fromStdString(s);
}

// Action names as Qt spells them, for each semantic action a node offers.
QString action_name(ActionKind kind) {
    // SetValue has no Qt action name: it yields an empty string, which actionNames leaves out;
    // values arrive through setText and the editable-text calls instead.
    switch (kind) {
    case ActionKind::Activate:
        return QAccessibleActionInterface::pressAction();
    case ActionKind::Focus:
        return QAccessibleActionInterface::setFocusAction();
    case ActionKind::Increment:
        return QAccessibleActionInterface::increaseAction();
    case ActionKind::Decrement:
        return QAccessibleActionInterface::decreaseAction();
    case ActionKind::ShowMenu:
        return QAccessibleActionInterface::showMenuAction();
    case ActionKind::Expand:
        return QStringLiteral("expand");
    case ActionKind::Collapse:
        return QStringLiteral("collapse");
    case ActionKind::SetValue:
        break;
    }
    return {};
}

// UTF-16 offset of the `scalars`-th Unicode scalar value of `text` (clamped to its end).
int utf16_offset(QString const& text, std::size_t scalars) {
    // A surrogate pair is one scalar value but two UTF-16 units: for "a" + U+1F600 + "b", 2
    // scalars end at offset 3. A high surrogate with nothing after it counts as one unit.
    int i = 0;
    for (std::size_t n = 0; n < scalars && i < text.size(); ++n) {
        i += text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    }
    return i;
}

// The node's caret and anchor as UTF-16 offsets into its value.
std::pair<int, int> caret_and_anchor(a11y::AccessNode const& node) {
    // A password field, or a node without caret or value, reports both at 0, so it shows no caret
    // and no selection.
    if (!node.text_caret || !node.value || node.flags.is_protected) {
        return {0, 0};
    }
    QString const text = QString::fromStdString(*node.value);
    return {utf16_offset(text, node.text_caret->caret),
            utf16_offset(text, node.text_caret->anchor)};
}

// Keys for id-less nodes come from the parent's key and the position, so they change when a node
// moves; a result equal to the root key is turned into 1.
std::uint64_t mix_key(std::uint64_t parent, std::size_t index) {
    std::uint64_t h = parent ^ (0x9E3779B97F4A7C15ull + index * 0x100000001B3ull);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return h == k_root_key ? 1 : h;
}

class NodeInterface;
class RootInterface;

} // namespace

// State shared by the bridge and every interface it hands out; interfaces keep a pointer to it and
// a key, never a node.
struct AccessBridge::Impl {
    // One flattened node. `node` points into `tree`, so every entry dangles once `tree` is
    // replaced and must be rebuilt by index right after; `index` is the position among its
    // siblings, which tables use as the column or row number.
    struct Entry {
        a11y::AccessNode const* node = nullptr;
        std::uint64_t parent = k_root_key;
        int index = 0;
        std::vector<std::uint64_t> children;
    };

    // Goes null when the widget is destroyed; every use checks it first.
    QPointer<QWidget> window;
    ActionSink on_action;
    // The last tree given to update, including the announcement node as its last child while one
    // is shown.
    a11y::AccessNode tree;
    std::unordered_map<std::uint64_t, Entry> entries; // every node but the root
    // Keys of the top-level nodes in order, the children of RootInterface.
    std::vector<std::uint64_t> root_children;
    // Qt's ids for the interfaces created so far; the interface is looked up by id each time,
    // since Qt may have deleted it.
    std::unordered_map<std::uint64_t, QAccessible::Id> interfaces;
    // The focused node of the last update, to announce focus only when it moves.
    std::optional<std::uint64_t> last_focus;
    // The latest announcement, kept as the root's last child while it is shown; `show` asks
    // the next update to tell that it appeared.
    std::optional<a11y::AccessNode> announcement;
    // Counts announcements, so the removal timer of an older one can see that a newer one replaced
    // it.
    std::uint64_t announcements = 0;
    bool show_announcement = false;

    void index(a11y::AccessNode const& node, std::uint64_t parent, int position,
               std::vector<std::uint64_t>& siblings) {
        // A node with an id is keyed by its hash, so its key and Qt interface survive moves and
        // reorders; one without is keyed by parent key and position.
        std::uint64_t key = node.id.empty() ? mix_key(parent, position) : node.id_hash();
        if (key == k_root_key || entries.contains(key)) {
            key = mix_key(key, position + 7); // a duplicated id: keep both nodes reachable
        }
        siblings.push_back(key);
        Entry& e = entries[key];
        e.node = &node;
        e.parent = parent;
        e.index = position;
        // Children go into a local vector, not into the entry, because the recursion inserts into
        // `entries`.
        std::vector<std::uint64_t> kids;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            index(node.children[i], key, static_cast<int>(i), kids);
        }
        // Looked up again: the recursive inserts may rehash `entries`, leaving the reference `e`
        // dangling.
        entries[key].children = std::move(kids);
    }

    Entry const* entry(std::uint64_t key) const {
        auto it = entries.find(key);
        return it == entries.end() ? nullptr : &it->second;
    }

    QAccessibleInterface* interface_for(std::uint64_t key);
    QAccessibleInterface* root_interface() const {
        return window ? QAccessible::queryAccessibleInterface(window.data()) : nullptr;
    }

    QRect screen_rect(Rect const& r) const {
        if (!window) {
            return {};
        }
        // Bounds are window-local and fractional; the origin is floored and the size ceiled, so x0
        // 10.4 with width 5.2 gives x 10 and width 6.
        QPoint const origin = window->mapToGlobal(QPoint(0, 0));
        return QRect(origin.x() + int(std::floor(r.x0)), origin.y() + int(std::floor(r.y0)),
                     int(std::ceil(r.width())), int(std::ceil(r.height())));
    }

    // Deepest node whose bounds contain the screen point, among `keys`.
    std::uint64_t hit(std::vector<std::uint64_t> const& keys, QPoint p) const {
        // Back to front, so the last sibling containing the point wins. Only this level is
        // searched: the result is one of `keys`, or the root key for no hit; deeper levels need
        // childAt on that child.
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            Entry const* e = entry(*it);
            if (e != nullptr && screen_rect(e->node->bounds).contains(p)) {
                return *it;
            }
        }
        return k_root_key;
    }

    void post_action(std::string id, SemanticAction action) {
        if (!window) {
            return;
        }
        // A zero-delay timer with the window as context runs the action after the current
        // accessibility call returns and drops it if the window is gone first; the id is moved
        // into the lambda because the node may be replaced by then.
        QTimer::singleShot(0, window.data(), [this, id = std::move(id), action] {
            if (on_action) {
                on_action(id, action);
            }
        });
    }
};

namespace {

// The first focused node in tree order, if any.
std::optional<std::uint64_t> focused_key(AccessBridge::Impl const& d,
                                         std::vector<std::uint64_t> const& keys) {
    // Depth first in tree order, a node before its children, so a focused parent wins over a
    // focused descendant.
    for (auto key : keys) {
        auto const* e = d.entry(key);
        if (e == nullptr) {
            continue;
        }
        if (e->node->flags.focused) {
            return key;
        }
        if (auto inner = focused_key(d, e->children)) {
            return inner;
        }
    }
    return std::nullopt;
}

class NodeInterface final : public QAccessibleInterface,
                            public QAccessibleActionInterface,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface,
                            public QAccessibleTableInterface,
                            public QAccessibleTableCellInterface {
public:
    // Holds only the bridge and a key; every query resolves the node anew, so one interface keeps
    // serving the same key across updates.
    NodeInterface(AccessBridge::Impl* bridge, std::uint64_t key) : m_bridge(bridge), m_key(key) {}

    AccessBridge::Impl::Entry const* entry() const { return m_bridge->entry(m_key); }
    a11y::AccessNode const* node() const {
        auto const* e = entry();
        return e != nullptr ? e->node : nullptr;
    }

    // Invalid once an update drops the key or the window is gone.
    bool isValid() const override { return node() != nullptr && m_bridge->window; }
    // A virtual child: there is no QObject behind it.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_bridge->window ? m_bridge->window->windowHandle() : nullptr;
    }
    // Only direct children are looked at, unlike RootInterface::focusChild, which searches the
    // whole subtree.
    QAccessibleInterface* focusChild() const override {
        auto const* e = entry();
        if (e == nullptr) {
            return nullptr;
        }
        for (auto key : e->children) {
            auto const* c = m_bridge->entry(key);
            if (c != nullptr && c->node->flags.focused) {
                return m_bridge->interface_for(key);
            }
        }
        return nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        auto const* e = entry();
        if (e == nullptr) {
            return nullptr;
        }
        auto const key = m_bridge->hit(e->children, QPoint(x, y));
        return key == k_root_key ? nullptr : m_bridge->interface_for(key);
    }
    QAccessibleInterface* parent() const override {
        auto const* e = entry();
        if (e == nullptr) {
            return nullptr;
        }
        // A top-level node's parent is the window's own interface.
        return e->parent == k_root_key ? m_bridge->root_interface()
                                       : m_bridge->interface_for(e->parent);
    }
    QAccessibleInterface* child(int index) const override {
        auto const* e = entry();
        if (e == nullptr || index < 0 || index >= int(e->children.size())) {
            return nullptr;
        }
        return m_bridge->interface_for(e->children[std::size_t(index)]);
    }
    int childCount() const override {
        auto const* e = entry();
        return e == nullptr ? 0 : int(e->children.size());
    }
    int indexOfChild(QAccessibleInterface const* child) const override {
        auto const* e = entry();
        // A child that is not one of these interfaces, such as the window's, is never found.
        auto const* n = dynamic_cast<NodeInterface const*>(child);
        if (e == nullptr || n == nullptr) {
            return -1;
        }
        for (std::size_t i = 0; i < e->children.size(); ++i) {
            if (e->children[i] == n->m_key) {
                return int(i);
            }
        }
        return -1;
    }
    QString text(QAccessible::Text t) const override {
        auto const* n = node();
        if (n == nullptr) {
            return {};
        }
        switch (t) {
        case QAccessible::Name:
            return qs(n->label);
        case QAccessible::Description:
            return n->hint ? qs(*n->hint) : QString();
        case QAccessible::Value:
            // A protected node's value is never given out.
            return n->value && !n->flags.is_protected ? qs(*n->value) : QString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text t, QString const& text) override {
        auto const* n = node();
        // Only text inputs take a value, and not directly: it becomes a SetValue action, and the
        // node changes when the application's next tree arrives.
        if (n != nullptr && t == QAccessible::Value && n->role == a11y::Role::TextInput) {
            m_bridge->post_action(n->id, SemanticAction::set_value(text.toStdString()));
        }
    }
    QRect rect() const override {
        auto const* n = node();
        return n == nullptr ? QRect() : m_bridge->screen_rect(n->bounds);
    }
    QAccessible::Role role() const override {
        auto const* n = node();
        return n == nullptr ? QAccessible::NoRole : qrole(n->role);
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        auto const* n = node();
        if (n == nullptr) {
            s.invalid = true;
            return s;
        }
        auto const& f = n->flags;
        s.selected = f.selected;
        // Selectable for these five roles only; other nodes still report selected from the flag.
        s.selectable = n->role == a11y::Role::Tab || n->role == a11y::Role::ListItem ||
                       n->role == a11y::Role::TreeItem || n->role == a11y::Role::RadioButton ||
                       n->role == a11y::Role::TableCell;
        s.expandable = f.expanded.has_value();
        s.expanded = f.expanded.value_or(false);
        s.collapsed = f.expanded.has_value() && !*f.expanded;
        s.focused = f.focused;
        // Focusable when focused now or of an interactive role listed here; a Label or a Group is
        // not.
        s.focusable = f.focused || n->role == a11y::Role::TextInput ||
                      n->role == a11y::Role::Splitter || n->role == a11y::Role::Button ||
                      n->role == a11y::Role::ToggleButton || n->role == a11y::Role::MenuButton ||
                      n->role == a11y::Role::RadioButton || n->role == a11y::Role::Tab ||
                      n->role == a11y::Role::TreeItem || n->role == a11y::Role::ColumnHeader ||
                      n->role == a11y::Role::ListItem || n->role == a11y::Role::MenuItem ||
                      n->role == a11y::Role::TableCell || n->role == a11y::Role::CheckBox;
        s.disabled = f.disabled;
        s.busy = f.busy;
        s.multiLine = f.multi_line;
        s.editable = n->role == a11y::Role::TextInput;
        s.passwordEdit = f.is_protected;
        // A node with empty bounds reads as invisible, though it stays in the tree and counts as a
        // child.
        s.invisible = n->bounds.is_empty();
        // An option is checked when it is the selected one; a toggle when it is expanded.
        s.checkable = n->role == a11y::Role::ToggleButton || n->role == a11y::Role::RadioButton ||
                      n->role == a11y::Role::CheckBox;
        s.checked =
            (n->role == a11y::Role::ToggleButton && f.expanded.value_or(false)) ||
            ((n->role == a11y::Role::RadioButton || n->role == a11y::Role::CheckBox) && f.selected);
        s.hasPopup = n->role == a11y::Role::MenuButton;
        s.modal = n->role == a11y::Role::Dialog || n->role == a11y::Role::AlertDialog;
        return s;
    }
    // The action interface is offered for every node; text only for text inputs, editing only for
    // enabled ones, and the table interfaces by role.
    void* interface_cast(QAccessible::InterfaceType type) override {
        auto const* n = node();
        switch (type) {
        case QAccessible::ActionInterface:
            return static_cast<QAccessibleActionInterface*>(this);
        case QAccessible::TextInterface:
            return n != nullptr && n->role == a11y::Role::TextInput
                       ? static_cast<QAccessibleTextInterface*>(this)
                       : nullptr;
        case QAccessible::EditableTextInterface:
            return n != nullptr && n->role == a11y::Role::TextInput && !n->flags.disabled
                       ? static_cast<QAccessibleEditableTextInterface*>(this)
                       : nullptr;
        case QAccessible::TableInterface:
            return n != nullptr && n->role == a11y::Role::Table
                       ? static_cast<QAccessibleTableInterface*>(this)
                       : nullptr;
        case QAccessible::TableCellInterface:
            return n != nullptr && n->role == a11y::Role::TableCell
                       ? static_cast<QAccessibleTableCellInterface*>(this)
                       : nullptr;
        default:
            return nullptr;
        }
    }

    // ---- actions
    QStringList actionNames() const override {
        QStringList names;
        auto const* n = node();
        if (n == nullptr || n->id.empty()) {
            return names;
        }
        // Several kinds may share a Qt name or have none; each name is listed once and empty ones
        // are left out.
        for (ActionKind kind : widget::actions_for(*n)) {
            QString const name = action_name(kind);
            if (!name.isEmpty() && !names.contains(name)) {
                names << name;
            }
        }
        return names;
    }
    void doAction(QString const& name) override {
        auto const* n = node();
        if (n == nullptr || n->id.empty()) {
            return;
        }
        // The first kind whose Qt name matches is posted with an empty payload; an unknown name
        // does nothing.
        for (ActionKind kind : widget::actions_for(*n)) {
            if (action_name(kind) == name) {
                m_bridge->post_action(n->id, SemanticAction{kind, {}});
                return;
            }
        }
    }
    QStringList keyBindingsForAction(QString const&) const override { return {}; }

    // ---- text (text inputs only): the node's value is the text
    QString current() const {
        auto const* n = node();
        // Empty for a protected node, so text reads and characterCount give nothing away.
        return n != nullptr && n->value && !n->flags.is_protected ? qs(*n->value) : QString();
    }
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        auto const* n = node();
        if (n == nullptr || index != 0) {
            return;
        }
        // Only selection 0 exists; start and end are ordered, since the anchor may lie after the
        // caret.
        auto const [caret, anchor] = caret_and_anchor(*n);
        if (caret != anchor) {
            *start = std::min(caret, anchor);
            *end = std::max(caret, anchor);
        }
    }
    int selectionCount() const override {
        auto const* n = node();
        if (n == nullptr) {
            return 0;
        }
        auto const [caret, anchor] = caret_and_anchor(*n);
        return caret != anchor ? 1 : 0;
    }
    // The caret and the selection follow the user's editing only; assistive technology
    // reads them but does not move them.
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override {
        auto const* n = node();
        return n == nullptr ? 0 : caret_and_anchor(*n).first;
    }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        QString const t = current();
        start = std::clamp(start, 0, int(t.size()));
        // A negative end means the end of the text; both ends are clamped, so text(2, -1) on
        // "hello" gives "llo".
        end = std::clamp(end < 0 ? int(t.size()) : end, start, int(t.size()));
        return t.mid(start, end - start);
    }
    // Counted in UTF-16 units, the same units as the caret offsets.
    int characterCount() const override { return int(current().size()); }
    // No geometry per character: an empty rect for any offset and -1 for any point.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(QPoint const&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = 0;
        return {};
    }

    // ---- editing: every edit becomes one SetValue with the whole new text
    void deleteText(int start, int end) override {
        // Builds on the pending text, so two edits before the next update combine: inserting "a"
        // then "b" at the end of "x" sends "xa" then "xab".
        QString t = pending_or_current();
        start = std::clamp(start, 0, int(t.size()));
        end = std::clamp(end, start, int(t.size()));
        t.remove(start, end - start);
        send_value(t);
    }
    void insertText(int offset, QString const& text) override {
        QString t = pending_or_current();
        t.insert(std::clamp(offset, 0, int(t.size())), text);
        send_value(t);
    }
    void replaceText(int start, int end, QString const& text) override {
        QString t = pending_or_current();
        start = std::clamp(start, 0, int(t.size()));
        end = std::clamp(end, start, int(t.size()));
        t.replace(start, end - start, text);
        send_value(t);
    }

    // ---- tables: the first child row holds the column headers, the others the visible rows
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Row numbers skip the header row at child 0: row 0 is child 1, so row + 1 must be a valid
    // child index.
    QAccessibleInterface* cellAt(int row, int column) const override {
        auto const* e = entry();
        if (e == nullptr || row < 0 || column < 0 || row + 1 >= int(e->children.size())) {
            return nullptr;
        }
        auto const* r = m_bridge->entry(e->children[std::size_t(row) + 1]);
        if (r == nullptr || column >= int(r->children.size())) {
            return nullptr;
        }
        return m_bridge->interface_for(r->children[std::size_t(column)]);
    }
    int rowCount() const override {
        auto const* e = entry();
        // The header row is not counted: a table with 4 children has 3 rows.
        return e == nullptr || e->children.empty() ? 0 : int(e->children.size()) - 1;
    }
    int columnCount() const override {
        auto const* header = header_row();
        // Columns are the header row's cells; body rows with more cells are not counted.
        return header == nullptr ? 0 : int(header->children.size());
    }
    QString columnDescription(int column) const override {
        auto const* header = header_row();
        if (header == nullptr || column < 0 || column >= int(header->children.size())) {
            return {};
        }
        auto const* h = m_bridge->entry(header->children[std::size_t(column)]);
        return h == nullptr ? QString() : qs(h->node->label);
    }
    QString rowDescription(int row) const override {
        auto const* e = entry();
        if (e == nullptr || row < 0 || row + 1 >= int(e->children.size())) {
            return {};
        }
        auto const* r = m_bridge->entry(e->children[std::size_t(row) + 1]);
        return r == nullptr ? QString() : qs(r->node->label);
    }
    // The selected cells among the rows the tree holds (the visible ones).
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> out;
        auto const* e = entry();
        if (e == nullptr)
            return out;
        // From 1: the header row's cells are never reported as selected cells.
        for (std::size_t r = 1; r < e->children.size(); ++r) {
            auto const* row = m_bridge->entry(e->children[r]);
            if (row == nullptr)
                continue;
            for (auto key : row->children) {
                auto const* cell = m_bridge->entry(key);
                if (cell != nullptr && cell->node->flags.selected)
                    out.push_back(m_bridge->interface_for(key));
            }
        }
        return out;
    }
    // Row and column selection is not offered: these report none and refuse every request.
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    // ---- table cells
    bool isSelected() const override {
        auto const* n = node();
        return n != nullptr && n->flags.selected;
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        // The table is this cell's grandparent and its first child the header row; the header cell
        // shares this cell's index.
        auto const* t = table_entry();
        auto const* e = entry();
        if (t == nullptr || e == nullptr || t->children.empty()) {
            return {};
        }
        auto const* header = m_bridge->entry(t->children.front());
        if (header == nullptr || e->index >= int(header->children.size())) {
            return {};
        }
        return {m_bridge->interface_for(header->children[std::size_t(e->index)])};
    }
    // No row headers: rows name themselves through their label, read by rowDescription.
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override {
        auto const* e = entry();
        return e == nullptr ? -1 : e->index;
    }
    int rowIndex() const override {
        auto const* e = entry();
        auto const* r = e == nullptr ? nullptr : m_bridge->entry(e->parent);
        // The row's index minus the header row, so a cell of the header row gets -1 and one of the
        // first body row 0.
        return r == nullptr ? -1 : r->index - 1;
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override {
        auto const* e = entry();
        auto const* r = e == nullptr ? nullptr : m_bridge->entry(e->parent);
        // The grandparent: cell, row, table.
        return r == nullptr ? nullptr : m_bridge->interface_for(r->parent);
    }

private:
    AccessBridge::Impl::Entry const* header_row() const {
        auto const* e = entry();
        return e == nullptr || e->children.empty() ? nullptr : m_bridge->entry(e->children.front());
    }
    AccessBridge::Impl::Entry const* table_entry() const {
        auto const* e = entry();
        auto const* r = e == nullptr ? nullptr : m_bridge->entry(e->parent);
        return r == nullptr ? nullptr : m_bridge->entry(r->parent);
    }

    // Several edits may arrive before the next frame updates the node's value.
    QString pending_or_current() const { return m_pending ? *m_pending : current(); }
    // Remembers the text it sent until an update that rebuilds the entries calls clear_pending.
    void send_value(QString const& t) {
        auto const* n = node();
        if (n == nullptr) {
            return;
        }
        m_pending = t;
        m_bridge->post_action(n->id, SemanticAction::set_value(t.toStdString()));
    }

public:
    void clear_pending() { m_pending.reset(); }

private:
    AccessBridge::Impl* m_bridge;
    std::uint64_t m_key;
    // The last text this interface posted, not yet replaced by an update.
    std::optional<QString> m_pending;
};

// The window's own interface: a Window role (a frame on AT-SPI, which screen readers follow as
// the active window) over the root node, with its children virtual. Not Application: the
// bridge would take it for the application object and recurse.
class RootInterface final : public QAccessibleWidget {
public:
    explicit RootInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}

    // Finds the bridge registered for the widget and reaches its Impl through m_impl_of, a
    // function pointer set by the AccessBridge constructor.
    AccessBridge::Impl* bridge() const {
        auto* b = AccessBridge::of(widget());
        return b == nullptr ? nullptr : m_impl_of(b);
    }

    // Set by each AccessBridge constructor; a bridge found by `of` has been constructed, so it is
    // set whenever `bridge` calls it.
    static AccessBridge::Impl* (*m_impl_of)(AccessBridge*);

    QAccessible::Role role() const override { return QAccessible::Window; }
    QString text(QAccessible::Text t) const override {
        auto const* b = bridge();
        if (b != nullptr) {
            if (t == QAccessible::Name) {
                return qs(b->tree.label);
            }
            if (t == QAccessible::Description && b->tree.hint) {
                return qs(*b->tree.hint);
            }
        }
        // Other kinds of text, or no bridge, fall back to the widget's own.
        return QAccessibleWidget::text(t);
    }
    int childCount() const override {
        auto const* b = bridge();
        return b == nullptr ? 0 : int(b->root_children.size());
    }
    QAccessibleInterface* child(int index) const override {
        auto* b = bridge();
        if (b == nullptr || index < 0 || index >= int(b->root_children.size())) {
            return nullptr;
        }
        return b->interface_for(b->root_children[std::size_t(index)]);
    }
    int indexOfChild(QAccessibleInterface const* child) const override {
        auto const* b = bridge();
        if (b == nullptr || child == nullptr) {
            return -1;
        }
        // Matched by the registered interface object, so a top-level child whose interface was
        // never created is not found.
        for (int i = 0; i < int(b->root_children.size()); ++i) {
            if (b->interfaces.contains(b->root_children[std::size_t(i)]) &&
                QAccessible::accessibleInterface(
                    b->interfaces.at(b->root_children[std::size_t(i)])) == child) {
                return i;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        auto* b = bridge();
        if (b == nullptr) {
            return nullptr;
        }
        auto const key = b->hit(b->root_children, QPoint(x, y));
        return key == k_root_key ? nullptr : b->interface_for(key);
    }
    QAccessibleInterface* focusChild() const override {
        auto* b = bridge();
        if (b == nullptr) {
            return nullptr;
        }
        // Searches the whole tree, so asking the window for its focus reaches a focused node at
        // any depth.
        auto const key = focused_key(*b, b->root_children);
        return key ? b->interface_for(*key) : nullptr;
    }
};

AccessBridge::Impl* (*RootInterface::m_impl_of)(AccessBridge*) = nullptr;

// Qt asks this for each object; only the widget named k_root_object_name gets a RootInterface, and
// null leaves every other object to Qt's default.
QAccessibleInterface* root_factory(QString const&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w != nullptr && w->objectName() == QLatin1String(k_root_object_name)) {
        return new RootInterface(w);
    }
    return nullptr;
}

// Window to bridge, filled by the constructor and emptied by the destructor; `of` and
// RootInterface read it.
std::map<QWidget*, AccessBridge*>& bridges() {
    static std::map<QWidget*, AccessBridge*> all;
    return all;
}

} // namespace

// Returns null for a key not in the current tree. An interface Qt still knows is reused; otherwise
// a new one is registered, and it is deleted through deleteAccessibleInterface when its key
// vanishes or the bridge goes.
QAccessibleInterface* AccessBridge::Impl::interface_for(std::uint64_t key) {
    if (!entries.contains(key)) {
        return nullptr;
    }
    if (auto it = interfaces.find(key); it != interfaces.end()) {
        if (auto* iface = QAccessible::accessibleInterface(it->second)) {
            return iface;
        }
    }
    auto* iface = new NodeInterface(this, key);
    interfaces[key] = QAccessible::registerAccessibleInterface(iface);
    return iface;
}

AccessBridge::AccessBridge(QWidget* window, ActionSink on_action)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->window = window;
    m_impl->on_action = std::move(on_action);
    // The same converter every time; it lets RootInterface, which only has the widget, reach this
    // Impl.
    RootInterface::m_impl_of = [](AccessBridge* b) { return b->m_impl.get(); };
    bridges()[window] = this;
    watch_for_reader(0);
}

// The window is often shown and activated before Qt's AT-SPI adaptor has reached the bus and
// learnt which events a screen reader listens to, and then its activation is never told: the
// screen reader stays silent until something else happens. So, once accessibility is active and
// the window is the active one, focus is told once more, on the focused node or the window.
void AccessBridge::watch_for_reader(int tries) {
    constexpr int k_poll_ms = 200;
    constexpr int k_tries = 100;     // about 20 s after the window was made
    constexpr int k_settle_ms = 500; // for the adaptor to read the listeners
    // Stops when the window is gone; tries > k_tries allows 101 polls in all, counting from 0.
    if (!m_impl->window || tries > k_tries) {
        return;
    }
    // Polls until accessibility is active and this window is the active one.
    if (!QAccessible::isActive() || !m_impl->window->isActiveWindow()) {
        QTimer::singleShot(k_poll_ms, m_impl->window.data(),
                           [this, tries] { watch_for_reader(tries + 1); });
        return;
    }
    // After the settle delay a focus event is sent once; if accessibility went off meanwhile,
    // nothing is sent.
    QTimer::singleShot(k_settle_ms, m_impl->window.data(), [this] {
        Impl& d = *m_impl;
        if (!d.window || !QAccessible::isActive()) {
            return;
        }
        // The focused node of the last update, or the window when there is none or its key is
        // gone.
        QAccessibleInterface* iface = d.last_focus ? d.interface_for(*d.last_focus) : nullptr;
        if (iface == nullptr) {
            iface = d.root_interface();
        }
        if (iface != nullptr) {
            QAccessibleEvent focus(iface, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    });
}

AccessBridge::~AccessBridge() {
    // Every interface handed to Qt is deleted here, and the window leaves the registry so `of` no
    // longer finds this bridge.
    for (auto const& [key, id] : m_impl->interfaces) {
        QAccessible::deleteAccessibleInterface(id);
    }
    bridges().erase(m_impl->window.data());
}

namespace {

// Announces a text node's edit as the smallest replaced run, then its caret and selection.
void announce_text(QAccessibleInterface* iface, a11y::AccessNode const& before,
                   a11y::AccessNode const& after) {
    if (after.flags.is_protected || before.flags.is_protected) {
        return; // a password's edits and caret are not told
    }
    // A missing value counts as empty text.
    QString const old_text = QString::fromStdString(before.value.value_or(std::string()));
    QString const new_text = QString::fromStdString(after.value.value_or(std::string()));
    if (old_text != new_text) {
        // Common prefix and suffix in UTF-16 units: "cat" to "cart" gives prefix 2 and suffix 1,
        // nothing removed and "r" inserted at 2, so one insert event.
        int prefix = 0;
        int const shortest = int(std::min(old_text.size(), new_text.size()));
        while (prefix < shortest && old_text.at(prefix) == new_text.at(prefix)) {
            ++prefix;
        }
        int suffix = 0;
        // Bounded by shortest - prefix, so the suffix never overlaps the prefix.
        while (suffix < shortest - prefix && old_text.at(old_text.size() - 1 - suffix) ==
                                                 new_text.at(new_text.size() - 1 - suffix)) {
            ++suffix;
        }
        QString const removed = old_text.mid(prefix, old_text.size() - prefix - suffix);
        QString const inserted = new_text.mid(prefix, new_text.size() - prefix - suffix);
        if (removed.isEmpty()) {
            QAccessibleTextInsertEvent e(iface, prefix, inserted);
            QAccessible::updateAccessibility(&e);
        } else if (inserted.isEmpty()) {
            QAccessibleTextRemoveEvent e(iface, prefix, removed);
            QAccessible::updateAccessibility(&e);
        } else {
            QAccessibleTextUpdateEvent e(iface, prefix, removed, inserted);
            QAccessible::updateAccessibility(&e);
        }
    }
    auto const [old_caret, old_anchor] = caret_and_anchor(before);
    auto const [caret, anchor] = caret_and_anchor(after);
    // Told on any text change even when the caret offset stayed, as well as on a caret move.
    if (caret != old_caret || old_text != new_text) {
        QAccessibleTextCursorEvent e(iface, caret);
        QAccessible::updateAccessibility(&e);
    }
    // A caret that moves without a selection before or after changes no selection: telling it
    // would cost a screen reader one more event per typed character.
    bool const had_selection = old_caret != old_anchor;
    bool const has_selection = caret != anchor;
    // Only a change of the selected range is told, compared as ordered pairs, so swapping caret
    // and anchor over the same range sends nothing.
    if ((had_selection || has_selection) &&
        std::minmax(caret, anchor) != std::minmax(old_caret, old_anchor)) {
        QAccessibleTextSelectionEvent e(iface, std::min(caret, anchor), std::max(caret, anchor));
        e.setCursorPosition(caret);
        QAccessible::updateAccessibility(&e);
    }
}

} // namespace

namespace {

// Tells what changed in a node's states, one event per state: the AT-SPI adaptor reads one
// changed state from each event. Focus is told by the focus event; selection by selection
// events, which the adaptor turns into the selected state.
void announce_states(QAccessibleInterface* iface, a11y::AccessNode const& before,
                     a11y::AccessNode const& now) {
    // Builds a state with only the flags `set` marks and sends it as one change event.
    auto const send = [iface](auto set) {
        QAccessible::State changed;
        set(changed);
        QAccessibleStateChangeEvent e(iface, changed);
        QAccessible::updateAccessibility(&e);
    };
    auto const& was = before.flags;
    auto const& is = now.flags;
    if (is.disabled != was.disabled)
        send([](QAccessible::State& c) { c.disabled = true; });
    // Checked follows the same rule as state(): selected for radio buttons and check boxes,
    // expanded for toggle buttons.
    bool const by_selection =
        now.role == a11y::Role::RadioButton || now.role == a11y::Role::CheckBox;
    bool const toggles = by_selection || now.role == a11y::Role::ToggleButton;
    bool const checked_before = by_selection ? was.selected : was.expanded.value_or(false);
    bool const checked_now = by_selection ? is.selected : is.expanded.value_or(false);
    if (toggles && checked_before != checked_now)
        send([](QAccessible::State& c) { c.checked = true; });
    // Expanded and collapsed are marked together in one event, since one change flips both.
    if (is.expanded != was.expanded)
        send([](QAccessible::State& c) {
            c.expanded = true;
            c.collapsed = true;
        });
    if (is.busy != was.busy)
        send([](QAccessible::State& c) { c.busy = true; });
    if (is.selected != was.selected) {
        QAccessibleEvent e(iface,
                           is.selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
        QAccessible::updateAccessibility(&e);
    }
}

} // namespace

void AccessBridge::update(a11y::AccessNode tree) {
    Impl& d = *m_impl;
    // The shown announcement is added as the last top-level node, so an application update keeps
    // it and the comparison below counts it.
    if (d.announcement) {
        tree.children.push_back(*d.announcement);
    }
    // show_announcement forces a full pass even when the tree equals the last one.
    if (d.tree == tree && !d.show_announcement) {
        return; // the common case: nothing changed at all
    }
    // Kept to tell below whether the top-level nodes or the node count changed.
    std::vector<std::uint64_t> const old_root_children = d.root_children;
    std::size_t const old_count = d.entries.size();
    // What assistive technology may have cached, to announce what changed.
    std::unordered_map<std::uint64_t, a11y::AccessNode> seen;
    // Only nodes with an interface are copied, each without its children, and before the tree is
    // replaced, since `e.node` points into the old tree.
    for (auto const& [key, e] : d.entries) {
        if (d.interfaces.contains(key)) {
            seen.emplace(key, e.node->without_children());
        }
    }
    d.tree = std::move(tree);
    // Every old entry points into the old tree, now moved from; they are cleared and rebuilt from
    // the new one.
    d.entries.clear();
    d.root_children.clear();
    for (std::size_t i = 0; i < d.tree.children.size(); ++i) {
        d.index(d.tree.children[i], k_root_key, static_cast<int>(i), d.root_children);
    }
    // Interfaces of vanished nodes go; the others now read the new nodes.
    for (auto it = d.interfaces.begin(); it != d.interfaces.end();) {
        if (!d.entries.contains(it->first)) {
            QAccessible::deleteAccessibleInterface(it->second);
            it = d.interfaces.erase(it);
        } else {
            if (auto* iface =
                    dynamic_cast<NodeInterface*>(QAccessible::accessibleInterface(it->second))) {
                // The new node carries the application's latest value, so later edits start from
                // it, not from text posted before.
                iface->clear_pending();
            }
            ++it;
        }
    }
    // Focus and the announcement flag are updated even when no events follow, so the next update
    // compares with this one.
    auto const focus = focused_key(d, d.root_children);
    bool const focus_moved = focus != d.last_focus;
    auto const lost_focus = d.last_focus;
    d.last_focus = focus;
    bool const show = std::exchange(d.show_announcement, false);
    if (!QAccessible::isActive() || !d.window) {
        return;
    }
    // One reorder event on the window when the top-level keys or the number of nodes changed.
    if (old_root_children != d.root_children || old_count != d.entries.size()) {
        QAccessibleEvent reorder(d.window.data(), QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }
    // Each node that had an interface and is still in the tree is compared with its copy: name,
    // description, text and states.
    for (auto const& [key, before] : seen) {
        auto const* e = d.entry(key);
        auto* iface = d.interfaces.contains(key)
                          ? QAccessible::accessibleInterface(d.interfaces.at(key))
                          : nullptr;
        if (e == nullptr || iface == nullptr) {
            continue;
        }
        a11y::AccessNode const& now = *e->node;
        if (now.label != before.label) {
            QAccessibleEvent changed(iface, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&changed);
        }
        if (now.hint != before.hint) {
            QAccessibleEvent changed(iface, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&changed);
        }
        if (now.role == a11y::Role::TextInput) {
            announce_text(iface, before, now);
        }
        if (!(now.flags == before.flags)) {
            announce_states(iface, before, now);
        }
    }
    // The focused node expanded or collapsed in place (a tree item, a menu button): Qt 6.4's
    // AT-SPI adaptor drops expanded-state events, so the change is announced instead.
    std::optional<std::string> expansion;
    // Only when focus stayed on the same node and both its old and new states have an expanded
    // value.
    if (!focus_moved && focus && seen.contains(*focus)) {
        auto const& was = seen.at(*focus).flags.expanded;
        auto const& is = d.entry(*focus)->node->flags.expanded;
        if (was && is && *was != *is) {
            expansion = *is ? "expanded" : "collapsed";
        }
    }
    // Focus is announced when it moves, not on every change elsewhere in the tree. Focus that
    // goes nowhere is told as the old node's lost focus.
    if (focus_moved && focus) {
        if (auto* iface = d.interface_for(*focus)) {
            QAccessibleEvent moved(iface, QAccessible::Focus);
            QAccessible::updateAccessibility(&moved);
        }
    } else if (focus_moved && lost_focus && d.interfaces.contains(*lost_focus)) {
        if (auto* iface = QAccessible::accessibleInterface(d.interfaces.at(*lost_focus))) {
            QAccessible::State changed;
            changed.focused = true;
            QAccessibleStateChangeEvent e(iface, changed);
            QAccessible::updateAccessibility(&e);
        }
    }
    if (show && d.announcement) {
        // Looked up by its id hash, the key index gives a node with an id when no other node took
        // that key.
        if (auto* iface = d.interface_for(d.announcement->id_hash())) {
            QAccessibleEvent shown(iface, QAccessible::ObjectShow);
            QAccessible::updateAccessibility(&shown);
        }
    }
    if (expansion) {
        // Runs after all events of this update; announce calls update again, which adds the node
        // and shows it.
        announce(*expansion, Politeness::Polite);
    }
}

void AccessBridge::announce(std::string const& text, Politeness) {
    Impl& d = *m_impl;
    // The tree as the application last gave it: without the previous announcement.
    a11y::AccessNode tree = d.tree;
    // The last top-level node is the current announcement, as update appended it.
    if (d.announcement && !tree.children.empty()) {
        tree.children.pop_back();
    }
    // Numbers from 1; the same number identifies this announcement to its removal timer.
    std::uint64_t const number = ++d.announcements;
    // A new id each time: screen readers tell a node that appears, not one whose name changes.
    // A small box at the window's corner keeps it showing without covering anything a pointer
    // or a hit test looks for.
    d.announcement = a11y::AccessNode(a11y::Role::Notification, text)
                         .with_id("dbc.announcement:" + std::to_string(number))
                         .with_bounds({0.0, 0.0, 1.0, 1.0});
    d.show_announcement = true;
    // show_announcement makes this update send ObjectShow for the new node.
    update(std::move(tree));
    if (d.window) {
        // Gone after a while, unless a newer announcement replaced it already.
        QTimer::singleShot(k_announcement_ms, d.window.data(), [this, number] {
            Impl& impl = *m_impl;
            // A newer announcement, or none left, means this timer has nothing to remove.
            if (!impl.announcement || impl.announcements != number) {
                return;
            }
            // Drops the announcement as the last top-level node and updates without showing
            // anything.
            a11y::AccessNode current = impl.tree;
            if (!current.children.empty()) {
                current.children.pop_back();
            }
            impl.announcement.reset();
            update(std::move(current));
        });
    }
}

// Reads the focused node of the last update; false when nothing had focus.
bool AccessBridge::focus_is_protected() const {
    auto const* e = m_impl->last_focus ? m_impl->entry(*m_impl->last_focus) : nullptr;
    return e != nullptr && e->node->flags.is_protected;
}

// Includes the announcement node as its last child while one is shown.
a11y::AccessNode const& AccessBridge::tree() const {
    return m_impl->tree;
}

// The factory is installed once per process, however many bridges are made.
void AccessBridge::install_factory() {
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(root_factory);
        installed = true;
    }
}

// Null for a window without a bridge.
AccessBridge* AccessBridge::of(QWidget* window) {
    auto it = bridges().find(window);
    return it == bridges().end() ? nullptr : it->second;
}

} // namespace dbc::ui::qt
