// The CSV import as a person reaches it in the window: the catalog tree's menu opens the file
// chooser, the dialog comes up with the file's format and the mapping by name, its controls are
// named in the accessibility tree, keys change them, and Enter imports into the sample's genres.

#include "app/ui/confirmation_export.hpp"
#include "app/ui/csv_import_dialog.hpp"
#include "dialog_support.hpp"

#include "app/responses.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace dbc::view {
namespace {

using namespace dbc::testing;

// Answers every open request with one path.
class OnePathPortal final : public ui::PortalBackend {
public:
    explicit OnePathPortal(std::filesystem::path path) : m_path(std::move(path)) {}
    void pick(ui::PickRequest const& request, ui::PickReply reply) override {
        m_title = request.title();
        reply.path(m_path);
        m_done.set_value();
    }
    void wait() { m_done.get_future().wait(); }
    std::string m_title;

private:
    std::filesystem::path m_path;
    std::promise<void> m_done;
};

ui::a11y::AccessNode const* find(ui::a11y::AccessNode const& node, std::string_view id) {
    if (node.id == id)
        return &node;
    for (auto const& child : node.children)
        if (auto const* found = find(child, id))
            return found;
    return nullptr;
}

void run(AppHarness& h, std::string const& sql) {
    auto const id = h.app->session.active_profile()->id.to_string();
    ASSERT_TRUE(h.app->carry_out(db_operation::RunQuery{id, sql}));
    // A statement that changes the schema waits for its confirmation first.
    if (h.app->session.pending_confirmation)
        confirm_pending(*h.app);
    settle_and_apply(h.app->session);
    ASSERT_NE(h.app->session.status.kind(), AppStatus::Kind::Failed)
        << sql << ": " << h.app->session.status.text();
}

TEST(CsvImportDialog, ImportsFromTheTreeMenuWithTheKeyboard) {
    AppHarness h;
    settle_and_apply(h.app->session);
    h.update();
    auto const csv = h.dir.path() / "people.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        out << "NAME;genre_id;extra\n\"a\nb\";101;x\nc;102;y\n";
    }
    auto portal = std::make_shared<OnePathPortal>(csv);
    ui::set_portal_backend(portal);

    // The tree's menu on the table, from the keyboard.
    h.app->tree.expanded_schemas.insert("main");
    rebuild_tree_rows(h.app->tree, h.app->session.catalog);
    auto const& rows = h.app->tree.rows;
    auto const& catalog = h.app->session.catalog;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == TreeRowKind::Relation &&
            catalog[rows[i].schema].tables[rows[i].relation].name == "genres")
            h.app->tree.cursor = i;
    ASSERT_TRUE(open_tree_menu_at_cursor(*h.app));
    auto& menu = h.app->tree_menu.menu();
    ASSERT_EQ(menu.item_count(), 3u);
    EXPECT_EQ(menu.item_id(1), "db.tree-menu.import-csv");
    // The first item has the focus; Down and Enter choose the import.
    h.send(key(ui::NamedKey::ArrowDown));
    h.send(key(ui::NamedKey::Enter));
    h.update();
    portal->wait();
    EXPECT_EQ(portal->m_title, "Import CSV into table");
    h.update();
    ASSERT_TRUE(h.app->csv_import.is_open()) << h.app->session.status.text();

    // What a screen reader finds: the dialog, its format, the preview and the mapping.
    auto tree = csv_import_accessibility(*h.app);
    EXPECT_EQ(tree.role, ui::a11y::Role::Dialog);
    EXPECT_EQ(tree.label, "Import CSV into genres");
    h.draw();
    tree = csv_import_accessibility(*h.app);
    struct Named {
        char const* id;
        char const* label;
    };
    Named const named[] = {
        {"db.import.delimiter", "Delimiter: Semicolon"},
        {"db.import.header", "First line is a header"},
        {"db.import.map.0", "Column genre_id: from file column genre_id"},
        {"db.import.map.1", "Column name: from file column NAME"},
        {"db.import.import", "Import"},
    };
    for (auto const& n : named) {
        SCOPED_TRACE(n.id);
        auto const* node = find(tree, n.id);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->label, n.label);
        EXPECT_FALSE(node->bounds.is_empty());
    }
    auto const* preview = find(tree, "db.import.preview");
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->children.size(), 3u); // the columns, then two records
    EXPECT_EQ(preview->children[1].children[0].label, "a\nb");
    EXPECT_TRUE(find(tree, "db.import.delimiter")->flags.focused);

    // Keys: the delimiter steps to Tab and back, Tab reaches the name's mapping, which steps
    // to the next file column and back again.
    h.send(key(ui::NamedKey::ArrowRight));
    EXPECT_EQ(h.app->csv_import.form()->delimiter_label(), "Tab");
    h.send(key(ui::NamedKey::ArrowLeft));
    EXPECT_EQ(h.app->csv_import.form()->delimiter_label(), "Semicolon");
    for (int i = 0; i < 4; ++i)
        h.send(key(ui::NamedKey::Tab));
    EXPECT_EQ(h.app->csv_import.controls()[h.app->csv_import.focus()], "map.1");
    h.send(key(ui::NamedKey::ArrowRight));
    EXPECT_EQ(h.app->csv_import.form()->mapped(1), 1u);
    h.send(key(ui::NamedKey::ArrowLeft));
    EXPECT_EQ(h.app->csv_import.form()->mapped(1), 0u);

    // Enter imports and closes; the worker's answer reports the rows.
    h.send(key(ui::NamedKey::Enter));
    EXPECT_FALSE(h.app->csv_import.is_open());
    settle_and_apply(h.app->session);
    EXPECT_EQ(h.app->session.status.text(), "Imported 2 rows into genres");
    run(h, "SELECT genre_id, name FROM genres WHERE genre_id > 100 ORDER BY genre_id");
    auto const& result = *h.app->session.query_result;
    ASSERT_EQ(result.rows.size(), 2u);
    EXPECT_EQ(cell_display_text(result.rows[0][1]), "a\nb");
    EXPECT_EQ(cell_display_text(result.rows[1][1]), "c");
    ui::set_portal_backend(nullptr);
}

} // namespace
} // namespace dbc::view
