/*
 * Tests the connection dialog: port parsing, building a profile, switching engines, keyboard and
 * mouse handling, the drawn layout, the security page and how the password is handled. The pure
 * tests use a standalone ConnectionDialog. The fixture tests drive the harness app's dialog
 * through handle_dialog_event and draw_connection_dialog. Clicks are hit-tested against rectangles
 * recorded by the last draw, so those tests draw before pressing and redraw after the form
 * changes. The layout test calls layout_connection_dialog directly, with both a Qt text renderer
 * and a fixed-metrics one. A saved profile goes into the workspace document and reaches the
 * session's profile list after the next update.
 */
#include "app/ui/connection_dialog.hpp"

#include "dialog_support.hpp"

#include "doc/workspace_document.hpp"
#include "platform/qt/qt_text.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace dbc::view {
namespace {

using testing::AppHarness;
using testing::centre;
using testing::chr;
using testing::key;
using testing::press;

// Only digits, with at most one leading plus, are accepted, for values from 0 to 65535. Leading
// zeros are allowed, so "00080" gives 80. Overflow, even at twenty digits, gives nullopt instead
// of wrapping, and so does any sign, space or stray letter.
TEST(ParsePort, AcceptsAnOptionalPlusAndDigitsUpTo65535) {
    struct Case {
        char const* name;
        char const* text;
        std::optional<std::uint16_t> port;
    } const cases[] = {
        {"plain", "5433", 5433},
        {"leading plus", "+5433", 5433},
        {"zero", "0", 0},
        {"leading zeros", "00080", 80},
        {"largest", "65535", 65535},
        {"overflow by one", "65536", std::nullopt},
        {"far overflow", "99999999999999999999", std::nullopt},
        {"empty", "", std::nullopt},
        {"lone plus", "+", std::nullopt},
        {"negative", "-1", std::nullopt},
        {"trailing letter", "5432a", std::nullopt},
        {"inner space", "54 32", std::nullopt},
        {"leading space", " 5432", std::nullopt},
        {"double plus", "++1", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_port(c.text), c.port);
    }
}

// A port that does not parse falls back to the engine's default: 5432 for PostgreSQL, 3306 for
// MySQL, and 0 for an empty SQLite port. The name is trimmed of spaces, tabs and newlines, and a
// name that ends up empty becomes "Untitled".
TEST(ConnectionDialog, SaveBuildsTheProfileWithTheNameAndPortRules) {
    struct Case {
        char const* name;
        EngineKind engine;
        char const* name_text;
        char const* port_text;
        char const* saved_name;
        std::uint16_t saved_port;
    } const cases[] = {
        {"typed port", EngineKind::Postgres, "Prod", "6543", "Prod", 6543},
        {"plus port", EngineKind::Mysql, "Shop", "+3307", "Shop", 3307},
        {"trailing letter gives the default", EngineKind::Postgres, "A", "5432x", "A", 5432},
        {"negative gives the default", EngineKind::Mysql, "A", "-3306", "A", 3306},
        {"overflow gives the default", EngineKind::Mysql, "A", "70000", "A", 3306},
        {"empty port on SQLite gives 0", EngineKind::Sqlite, "A", "", "A", 0},
        {"blank name", EngineKind::Postgres, "   \t ", "1", "Untitled", 1},
        {"empty name", EngineKind::Postgres, "", "1", "Untitled", 1},
        {"name trimmed", EngineKind::Postgres, "  Staging db \n", "1", "Staging db", 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh dialog, so no engine or text carries over from the previous case.
        ConnectionDialog dialog;
        dialog.open_with_defaults();
        dialog.set_engine(c.engine);
        dialog.input(DialogField::Name).set_text(c.name_text);
        dialog.input(DialogField::Port).set_text(c.port_text);
        dialog.input(DialogField::Password).set_text("pw");
        auto const p = dialog.build_profile();
        EXPECT_EQ(p.name, c.saved_name);
        EXPECT_EQ(p.port, c.saved_port);
        EXPECT_EQ(p.engine, c.engine);
        EXPECT_EQ(p.password, "pw");
        // A built profile never starts connected and is never marked as the sample.
        EXPECT_FALSE(p.connected);
        EXPECT_FALSE(p.is_sample);
    }
}

TEST(ConnectionDialog, OpenResetsTheFormAndEngineSwitchingFillsOnlyAnEmptyPort) {
    ConnectionDialog dialog;
    dialog.open_with_defaults();
    dialog.input(DialogField::Database).set_text("left over");
    dialog.set_engine(EngineKind::Sqlite);
    // Cancel closes the dialog but keeps its engine and typed text. Only open_with_defaults resets
    // them.
    dialog.cancel();
    EXPECT_FALSE(dialog.is_open());
    EXPECT_EQ(dialog.engine(), EngineKind::Sqlite); // survives closing
    EXPECT_EQ(dialog.input(DialogField::Database).text(), "left over");

    dialog.open_with_defaults();
    EXPECT_EQ(dialog.engine(), EngineKind::Postgres);
    EXPECT_EQ(dialog.input(DialogField::Name).text(), "New connection");
    EXPECT_EQ(dialog.input(DialogField::Host).text(), "localhost");
    EXPECT_EQ(dialog.input(DialogField::Port).text(), "5432");
    EXPECT_EQ(dialog.input(DialogField::Database).text(), "");
    EXPECT_EQ(dialog.focused(), DialogField::Name);
    EXPECT_TRUE(dialog.input(DialogField::Name).focused());

    // Switching engine leaves a non-empty port alone. An emptied port gets the new engine's
    // default, except SQLite, which leaves it empty.
    dialog.set_engine(EngineKind::Mysql); // a typed port stays
    EXPECT_EQ(dialog.input(DialogField::Port).text(), "5432");
    dialog.input(DialogField::Port).set_text("");
    dialog.set_engine(EngineKind::Mysql);
    EXPECT_EQ(dialog.input(DialogField::Port).text(), "3306");
    dialog.input(DialogField::Port).set_text("");
    dialog.set_engine(EngineKind::Postgres);
    EXPECT_EQ(dialog.input(DialogField::Port).text(), "5432");
    dialog.input(DialogField::Port).set_text("");
    dialog.set_engine(EngineKind::Sqlite);
    EXPECT_EQ(dialog.input(DialogField::Port).text(), "");
}

// When the new engine hides the focused field, focus moves to Name. Port is visible for both
// server engines, so it keeps focus.
TEST(ConnectionDialog, FocusLeavesAFieldTheNewEngineHides) {
    ConnectionDialog dialog;
    dialog.open_with_defaults();
    dialog.set_focus(DialogField::Host);
    dialog.set_engine(EngineKind::Sqlite);
    EXPECT_EQ(dialog.focused(), DialogField::Name);
    EXPECT_TRUE(dialog.input(DialogField::Name).focused());
    EXPECT_FALSE(dialog.input(DialogField::Host).focused());

    dialog.set_focus(DialogField::FilePath);
    dialog.set_engine(EngineKind::Mysql);
    EXPECT_EQ(dialog.focused(), DialogField::Name);

    dialog.set_focus(DialogField::Port);
    dialog.set_engine(EngineKind::Postgres); // still visible: stays
    EXPECT_EQ(dialog.focused(), DialogField::Port);
}

class DialogWindow : public ::testing::Test {
protected:
    AppHarness h;
    ConnectionDialog& dialog() { return h.app->dialog; }
    // Also checks that the returned flag agrees with ctx.handled for every event.
    bool send(ui::Event const& e) {
        ui::EventContext ctx;
        bool const taken = handle_dialog_event(*h.app, e, ctx);
        EXPECT_EQ(taken, ctx.handled);
        return taken;
    }
    void draw() {
        h.scene.clear();
        draw_connection_dialog(*h.app, h.scene, h.text, h.theme);
    }
    // Looks up the rectangle the last draw recorded for the field. If the field was not drawn, the
    // test fails and an empty rectangle is returned.
    ui::Rect field_rect(DialogField f) {
        for (auto const& r : dialog().field_rects)
            if (r.field == f)
                return r.rect;
        ADD_FAILURE() << "field not drawn";
        return {};
    }
};

// Opening focuses Name, so the first Tab lands on the next field. On a server engine, Password is
// followed by two stops without a field, then Name, then Host again. On SQLite, FilePath is
// followed by the switch, then Name and FilePath again.
TEST_F(DialogWindow, TabWalksTheVisibleFieldsOfEachEngineAndWraps) {
    struct Case {
        char const* name;
        EngineKind engine;
        // none: the engine switch, or for a server engine first the "Security…" button
        std::vector<std::optional<DialogField>> order;
    } const cases[] = {
        {"server",
         EngineKind::Postgres,
         {DialogField::Host, DialogField::Port, DialogField::Database, DialogField::User,
          DialogField::Password, std::nullopt, std::nullopt, DialogField::Name, DialogField::Host}},
        {"mysql",
         EngineKind::Mysql,
         {DialogField::Host, DialogField::Port, DialogField::Database, DialogField::User,
          DialogField::Password, std::nullopt, std::nullopt, DialogField::Name}},
        {"sqlite",
         EngineKind::Sqlite,
         {DialogField::FilePath, std::nullopt, DialogField::Name, DialogField::FilePath}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        dialog().open_with_defaults();
        dialog().set_engine(c.engine);
        for (auto expected : c.order) {
            EXPECT_TRUE(send(key(ui::NamedKey::Tab)));
            EXPECT_EQ(dialog().focused(), expected);
        }
    }
    // Without focus, Tab starts at the first field.
    dialog().set_focus(std::nullopt);
    send(key(ui::NamedKey::Tab));
    EXPECT_EQ(dialog().focused(), DialogField::Name);
}

TEST_F(DialogWindow, TheEngineSwitchTakesArrowsWhenNoFieldHasFocus) {
    dialog().open_with_defaults();
    // Shift+Tab from Name lands on the engine switch, where no field has focus.
    send(key(ui::NamedKey::Tab, {.shift = true}));
    ASSERT_EQ(dialog().focused(), std::nullopt);
    struct Case {
        ui::NamedKey key;
        EngineKind engine;
    };
    // The arrows step through the engines in a fixed order: right goes from PostgreSQL to MySQL to
    // SQLite, and left goes back one.
    Case const cases[] = {{ui::NamedKey::ArrowRight, EngineKind::Mysql},
                          {ui::NamedKey::ArrowRight, EngineKind::Sqlite},
                          {ui::NamedKey::ArrowLeft, EngineKind::Mysql}};
    for (auto const& c : cases) {
        EXPECT_TRUE(send(key(c.key)));
        EXPECT_EQ(dialog().engine(), c.engine);
    }
    auto const tree = dialog_accessibility(*h.app);
    auto const* mysql = tree.find("db.modal.engine:mysql");
    ASSERT_NE(mysql, nullptr);
    EXPECT_TRUE(mysql->flags.focused) << "the chosen engine is the focused node";
    // In a field the arrows move the caret instead.
    send(key(ui::NamedKey::Tab));
    send(key(ui::NamedKey::ArrowLeft));
    EXPECT_EQ(dialog().engine(), EngineKind::Mysql);
}

TEST_F(DialogWindow, ClicksOnChipsFieldsAndEmptySpace) {
    dialog().open_with_defaults();
    draw();
    ASSERT_EQ(dialog().engine_chips.size(), 3u);
    // Chip 2 selects MySQL and, further down, chip 0 selects SQLite.
    EXPECT_TRUE(send(press(centre(dialog().engine_chips[2].rect))));
    EXPECT_EQ(dialog().engine(), EngineKind::Mysql);

    // The engine change alters the form, so it is redrawn before a field is hit-tested.
    draw();
    send(press(centre(field_rect(DialogField::Database))));
    EXPECT_EQ(dialog().focused(), DialogField::Database);

    // Inside the dialog but on no control: focus goes, the dialog stays.
    ui::Point const empty{dialog().dialog_rect.x0 + 5, dialog().dialog_rect.y0 + 5};
    EXPECT_TRUE(send(press(empty)));
    EXPECT_TRUE(dialog().is_open());
    EXPECT_EQ(dialog().focused(), std::nullopt);
    // Outside the dialog too.
    EXPECT_TRUE(send(press({2, 2})));
    EXPECT_TRUE(dialog().is_open());

    send(press(centre(dialog().engine_chips[0].rect)));
    EXPECT_EQ(dialog().engine(), EngineKind::Sqlite);
    draw();
    std::vector<DialogField> drawn;
    for (auto const& r : dialog().field_rects)
        drawn.push_back(r.field);
    // For SQLite only Name and FilePath are drawn, in that order.
    EXPECT_EQ(drawn, (std::vector{DialogField::Name, DialogField::FilePath}));

    // Cancel closes the dialog and clears focus.
    send(press(centre(dialog().cancel_rect)));
    EXPECT_FALSE(dialog().is_open());
    EXPECT_EQ(dialog().focused(), std::nullopt);
}

TEST_F(DialogWindow, TypingGoesToTheFocusedFieldAndEscapeCancels) {
    dialog().open_with_defaults();
    dialog().input(DialogField::Name).set_text("");
    // Open gives Name the focus, so the typed characters land there.
    for (char const* c : {"d", "b", "1"})
        send(chr(c));
    EXPECT_EQ(dialog().input(DialogField::Name).text(), "db1");
    // Shortcuts reach only the dialog.
    EXPECT_TRUE(send(chr("n", ui::Modifiers{.control = true})));
    EXPECT_TRUE(dialog().is_open());
    EXPECT_TRUE(send(key(ui::NamedKey::Escape)));
    EXPECT_FALSE(dialog().is_open());
    // Closed: the dialog takes nothing.
    EXPECT_FALSE(send(chr("x")));
}

// Enter saves straight into the document with the trimmed name. The session lists the new profile
// only after the next update, and then makes it the active profile.
TEST_F(DialogWindow, EnterSavesTheProfileIntoTheSampleStartsDocument) {
    std::size_t const before = h.app->session.profiles.size();
    dialog().open_with_defaults();
    dialog().set_engine(EngineKind::Sqlite);
    dialog().input(DialogField::Name).set_text("  Scratch ");
    dialog().input(DialogField::FilePath).set_text(":memory:");
    EXPECT_TRUE(send(key(ui::NamedKey::Enter)));
    EXPECT_FALSE(dialog().is_open());
    // Kept in the workspace document, listed after the sample's rows from the next frame on.
    auto const stored = read_connections(h.document());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Scratch");
    h.update();
    ASSERT_EQ(h.app->session.profiles.size(), before + 1);
    auto const& saved = h.app->session.profiles.back();
    EXPECT_EQ(saved.name, "Scratch");
    EXPECT_EQ(saved.engine, EngineKind::Sqlite);
    EXPECT_EQ(saved.file_path, ":memory:");
    EXPECT_EQ(h.app->session.active_profile()->id, saved.id);
}

TEST_F(DialogWindow, DrawsTheEightStepsAtTheirPlaces) {
    dialog().open_with_defaults();
    draw();
    ui::Rect const box = dialog().dialog_rect;
    // The 460-wide box is centred, so x0 = (1280 − 460) / 2 = 410, and it is centred vertically by
    // its own height.
    EXPECT_DOUBLE_EQ(box.width(), 460);
    EXPECT_DOUBLE_EQ(box.x0, (1280 - 460) / 2.0);
    EXPECT_DOUBLE_EQ(box.y0, (800 - box.height()) / 2.0);

    auto const* title = h.scene.find_text("New connection");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->origin.x, box.x0 + 24);
    EXPECT_EQ(title->origin.y, box.y0 + 20);

    // Name spans the row; Host and Port share theirs at the first column's share.
    ui::Rect const name = field_rect(DialogField::Name);
    EXPECT_EQ(name.x0, box.x0 + 24);
    EXPECT_EQ(name.x1, box.x1 - 24);
    ui::Rect const host = field_rect(DialogField::Host);
    ui::Rect const port = field_rect(DialogField::Port);
    // The inner width is 460 − 48 = 412. Host ends 280.16 in, which is 0.68 of that width, and
    // Port begins 12 pixels later.
    EXPECT_NEAR(host.x1, box.x0 + 24 + 280.16, 1e-9);
    EXPECT_NEAR(port.x0, host.x1 + 12, 1e-9);
    EXPECT_EQ(port.x1, box.x1 - 24);
    EXPECT_EQ(host.y0, port.y0);
    // Cancel spans 90 pixels and Save 76, with a 10-pixel gap between them and a 24-pixel margin
    // to the right edge.
    EXPECT_EQ(dialog().cancel_rect,
              (ui::Rect{box.x1 - 200, box.y1 - 48, box.x1 - 110, box.y1 - 16}));
    EXPECT_EQ(dialog().save_rect, (ui::Rect{box.x1 - 100, box.y1 - 48, box.x1 - 24, box.y1 - 16}));
    // The second chip starts a third of the 412-pixel inner width in.
    EXPECT_EQ(dialog().engine_chips[1].rect.x0, box.x0 + 24 + 412.0 / 3);

    // The password note sits under the last row, in its fixed words, whole; the keyring box
    // follows it.
    std::string note;
    // The note may be wrapped over several lines, so every text between the Password field and the
    // keyring box is joined with single spaces.
    for (auto const& t : h.scene.texts())
        if (t.origin.y > field_rect(DialogField::Password).y1 &&
            t.origin.y < dialog().keyring_box.rect.y0)
            note += (note.empty() ? "" : " ") + t.text;
    EXPECT_EQ(note,
              "The password is kept in memory for this session only and is never written to disk.");

    // Unfocused fields keep an outline in the field colour, so they read as fields.
    bool outlined = false;
    // Inflating by one pixel lets the outline count whether the stroke sits on the field's edge or
    // just inside it.
    for (auto const& drawn : h.scene.rects())
        outlined |= drawn.stroked &&
                    drawn.rect.inflate(1, 1).contains({host.x0 + 1, host.y0 + 1}) &&
                    drawn.color == h.theme.colors.input_edge;
    EXPECT_TRUE(outlined);

    // The first primitive is the scrim over the window.
    auto const rects = h.scene.rects();
    ASSERT_FALSE(rects.empty());
    // The scrim covers the whole 1280 by 800 window and is drawn before the box.
    EXPECT_EQ(rects.front().rect, (ui::Rect{0, 0, 1280, 800}));
    EXPECT_EQ(rects.front().color, h.theme.colors.scrim);

    // SQLite: shorter, no note.
    double const server_height = box.height();
    dialog().set_engine(EngineKind::Sqlite);
    draw();
    EXPECT_LT(dialog().dialog_rect.height(), server_height);
    for (auto const& t : h.scene.texts())
        EXPECT_FALSE(t.text.starts_with("The password is kept")) << t.text;
}

// Nothing of the dialog overlaps anything else, nothing leaves the dialog and no text is cut,
// at the widths a window takes and at zoom 2 (a window of half the size in layout pixels),
// with the fonts that really draw it.
TEST(DialogLayout, NothingOverlapsOrIsCutAtAnyWidthOrZoom) {
    ui::qt::QtTextRenderer qt_text;
    ui::FixedTextRenderer fixed_text;
    struct Case {
        char const* name;
        double width;
        double height;
    } const cases[] = {
        {"wide", 1280, 800},
        {"800 x 600", 800, 600},
        {"640 x 480", 640, 480},
        {"800 x 600 at zoom 2", 400, 300},
        {"1280 x 800 at zoom 2", 640, 400},
        {"phone-narrow", 340, 700},
        {"narrowest", 300, 700},
    };
    // Strict comparisons mean that rectangles which only touch along an edge do not count as
    // overlapping.
    auto const overlap = [](ui::Rect const& a, ui::Rect const& b) {
        return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
    };
    // The 1e-9 slack absorbs floating-point rounding on shared edges.
    auto const inside = [](ui::Rect const& inner, ui::Rect const& outer) {
        return inner.x0 >= outer.x0 - 1e-9 && inner.x1 <= outer.x1 + 1e-9 &&
               inner.y0 >= outer.y0 - 1e-9 && inner.y1 <= outer.y1 + 1e-9;
    };
    for (ui::TextRenderer* text :
         {static_cast<ui::TextRenderer*>(&qt_text), static_cast<ui::TextRenderer*>(&fixed_text)}) {
        for (auto const engine : {EngineKind::Postgres, EngineKind::Sqlite}) {
            for (auto const& c : cases) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << (text == &qt_text ? ", real fonts" : ", fixed metrics")
                             << (engine == EngineKind::Sqlite ? ", SQLite" : ", server"));
                ui::Rect const window{0, 0, c.width, c.height};
                DialogLayout const l = layout_connection_dialog(engine, window, *text);
                EXPECT_GE(l.box.x0, 0.0);
                EXPECT_LE(l.box.x1, c.width);
                EXPECT_GE(l.box.y0, 0.0);
                // Every piece as a rectangle, with what it is for the message.
                std::vector<std::pair<std::string, ui::Rect>> pieces;
                // Treats the layout point as the text's top-left corner and spans it by the
                // measured size.
                auto const text_rect = [&](std::string_view s, float points, ui::Point at) {
                    ui::TextSize const size = text->measure(s, points);
                    return ui::Rect{at.x, at.y, at.x + size.width, at.y + size.height};
                };
                pieces.emplace_back("title", text_rect("New connection", 18.0f, l.title));
                for (std::size_t i = 0; i < l.chips.size(); ++i)
                    pieces.emplace_back("chip " + std::to_string(i), l.chips[i]);
                for (auto const& f : l.fields) {
                    std::string const name = dialog_field_info(f.field).label;
                    pieces.emplace_back(name + " label", text_rect(dialog_field_info(f.field).label,
                                                                   11.0f, f.label));
                    pieces.emplace_back(name + " input", f.input);
                    // Every input must stay at least 60 pixels wide, even in the 300-pixel window.
                    EXPECT_GE(f.input.width(), 60.0) << name;
                }
                std::string note;
                for (auto const& line : l.note) {
                    pieces.emplace_back("note: " + line.text, text_rect(line.text, 10.5f, line.at));
                    note += (note.empty() ? "" : " ") + line.text;
                }
                // Only the PostgreSQL layout has a note. SQLite gives an empty one.
                if (engine == EngineKind::Postgres) {
                    EXPECT_EQ(note, "The password is kept in memory for this session only and "
                                    "is never written to disk.");
                }
                pieces.emplace_back("Cancel", l.cancel);
                pieces.emplace_back("Save", l.save);
                for (std::size_t i = 0; i < pieces.size(); ++i) {
                    // Each piece must lie inside the box inset by 8 pixels, and no two pieces may
                    // overlap.
                    EXPECT_TRUE(inside(pieces[i].second, l.box.inset(8))) << pieces[i].first;
                    for (std::size_t j = i + 1; j < pieces.size(); ++j)
                        EXPECT_FALSE(overlap(pieces[i].second, pieces[j].second))
                            << pieces[i].first << " and " << pieces[j].first;
                }
            }
        }
    }
}

TEST(DialogPassword, NeverAppearsInDrawnTextNorInTheWorkspace) {
    constexpr char const* k_secret = "s3cret-Passw0rd";
    AppHarness h(AppHarness::Mode::Empty);
    auto& dialog = h.app->dialog;
    dialog.open_with_defaults();
    dialog.set_engine(EngineKind::Sqlite);
    dialog.set_engine(EngineKind::Postgres);
    dialog.input(DialogField::Name).set_text("Secretive");
    // The password is typed key by key through the event handler, the way a user would enter it.
    dialog.set_focus(DialogField::Password);
    for (char const* c :
         {"s", "3", "c", "r", "e", "t", "-", "P", "a", "s", "s", "w", "0", "r", "d"}) {
        ui::EventContext ctx;
        handle_dialog_event(*h.app, chr(c), ctx);
    }
    ASSERT_EQ(dialog.input(DialogField::Password).text(), k_secret);

    h.scene.clear();
    draw_connection_dialog(*h.app, h.scene, h.text, h.theme);
    // Nothing drawn contains the password, not even in part.
    for (auto const& t : h.scene.texts())
        EXPECT_EQ(t.text.find("s3cret"), std::string::npos) << t.text;

    ui::EventContext ctx;
    handle_dialog_event(*h.app, key(ui::NamedKey::Enter), ctx);
    EXPECT_FALSE(dialog.is_open());
    auto const profiles = read_connections(h.document());
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].name, "Secretive");
    // The saved profile, as read back from the document, has an empty password.
    EXPECT_TRUE(profiles[0].password.empty());

    // The app is destroyed and the document closed before the directory's files are read.
    h.app.reset();
    h.platform.close_document();
    std::size_t files = 0;
    bool stored_name = false;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(h.dir.path())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string const bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes.find("s3cret"), std::string::npos) << entry.path();
        stored_name = stored_name || bytes.find("Secretive") != std::string::npos;
    }
    // Finding at least one file, and the profile name inside one of them, shows the scan really
    // covered the workspace's stored data.
    EXPECT_GT(files, 0u);
    EXPECT_TRUE(stored_name) << "the profile itself reached the workspace files";
}

} // namespace
} // namespace dbc::view

namespace dbc::view {
namespace {

// Unlike DialogWindow, send here does not compare the result with ctx.handled.
class SecurityPage : public ::testing::Test {
protected:
    testing::AppHarness h;
    ConnectionDialog& dialog() { return h.app->dialog; }
    bool send(ui::Event const& e) {
        ui::EventContext ctx;
        return handle_dialog_event(*h.app, e, ctx);
    }
};

// A new PostgreSQL profile checks the server's name unless it is on this machine; MariaDB's
// library always checks the name once it verifies, so it starts at prefer.
TEST(SecurityDefaults, VerifyFullForARemotePostgresHostOnly) {
    // Loopback names, the IPv6 loopback and a socket directory give Prefer. "localhost.example" is
    // matched as a whole name, so it counts as remote. MySQL gives Prefer even for a remote host.
    struct Case {
        EngineKind engine;
        char const* host;
        TlsMode mode;
    };
    Case const cases[] = {
        {EngineKind::Postgres, "db.example.org", TlsMode::VerifyFull},
        {EngineKind::Postgres, "10.0.0.1", TlsMode::VerifyFull},
        {EngineKind::Postgres, "localhost.example", TlsMode::VerifyFull},
        {EngineKind::Postgres, "localhost", TlsMode::Prefer},
        {EngineKind::Postgres, "127.0.0.1", TlsMode::Prefer},
        {EngineKind::Postgres, "::1", TlsMode::Prefer},
        {EngineKind::Postgres, "/run/postgresql", TlsMode::Prefer},
        {EngineKind::Mysql, "db.example.org", TlsMode::Prefer},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(default_tls_mode(c.engine, c.host), c.mode);
    }
}

TEST_F(SecurityPage, KeyboardReachesEverySettingAndTheProfileCarriesThem) {
    dialog().open_with_defaults();
    // The mode follows the host text: setting a remote host alone already gives VerifyFull.
    dialog().input(DialogField::Host).set_text("db.example.org");
    // A remote PostgreSQL host starts at verify-full; loopback at prefer.
    EXPECT_EQ(dialog().tls_mode(), TlsMode::VerifyFull);
    dialog().set_focus(DialogField::Password);
    // Tab past Password reaches the page button, and Enter on it opens the Security page.
    send(testing::key(ui::NamedKey::Tab));
    EXPECT_TRUE(dialog().page_button_focused());
    send(testing::key(ui::NamedKey::Enter));
    EXPECT_EQ(dialog().page(), DialogPage::Security);
    EXPECT_FALSE(dialog().focused()) << "the TLS switch has the keyboard";
    // ArrowLeft on the TLS switch steps from VerifyFull to VerifyCa.
    send(testing::key(ui::NamedKey::ArrowLeft));
    EXPECT_EQ(dialog().tls_mode(), TlsMode::VerifyCa);
    std::vector<DialogField> seen;
    // Seven Tabs visit the seven settings fields. Each one is filled with its own key text, so the
    // built profile shows which field fed which setting.
    for (int i = 0; i < 7; ++i) {
        send(testing::key(ui::NamedKey::Tab));
        ASSERT_TRUE(dialog().focused());
        seen.push_back(*dialog().focused());
        dialog().input(*dialog().focused()).set_text(dialog_field_info(*dialog().focused()).key);
    }
    EXPECT_EQ(seen, (std::vector<DialogField>{DialogField::TlsCaFile, DialogField::TlsCertFile,
                                              DialogField::TlsKeyFile, DialogField::SshHost,
                                              DialogField::SshPort, DialogField::SshUser,
                                              DialogField::SshKeyFile}));
    // The SSH port's key text would not parse as a port, so a number is typed over it.
    dialog().input(DialogField::SshPort).set_text("2222");
    // One more Tab after the last field reaches the Back button.
    send(testing::key(ui::NamedKey::Tab));
    EXPECT_TRUE(dialog().page_button_focused()) << "Back";
    send(testing::key(ui::NamedKey::Enter));
    EXPECT_EQ(dialog().page(), DialogPage::Connection);

    ConnectionProfile const p = dialog().build_profile();
    EXPECT_EQ(p.tls,
              (TlsSettings{TlsMode::VerifyCa, "tls-ca-file", "tls-cert-file", "tls-key-file"}));
    EXPECT_EQ(p.ssh, (SshTunnelSettings{"ssh-host", 2222, "ssh-user", "ssh-key-file"}));

    // SQLite has no security page, and its profile carries none of it.
    dialog().set_engine(EngineKind::Sqlite);
    dialog().set_page(DialogPage::Security);
    EXPECT_EQ(dialog().page(), DialogPage::Connection);
    EXPECT_FALSE(dialog().build_profile().ssh.enabled());
}

TEST_F(SecurityPage, AUriInTheHostFieldFillsTheForm) {
    struct Case {
        char const* name;
        char const* uri;
        EngineKind engine;
        char const* host;
        char const* port;
        char const* database;
        char const* user;
        char const* password;
        TlsMode mode;
        bool error;
    };
    Case const cases[] = {
        {"postgres", "postgres://ada:pw@db.example.org:6543/app?sslmode=require",
         EngineKind::Postgres, "db.example.org", "6543", "app", "ada", "pw", TlsMode::Require,
         false},
        {"mariadb without port", "mariadb://root@127.0.0.1/shop", EngineKind::Mysql, "127.0.0.1",
         "3306", "shop", "root", "", TlsMode::Prefer, false},
        {"unreadable stays for correction", "postgres://h:99999/d", EngineKind::Postgres,
         "postgres://h:99999/d", "5432", "", "", "", TlsMode::Prefer, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        dialog().open_with_defaults();
        // The status is reset for each case, so a Failed status can only come from this case's
        // URI.
        h.app->session.status = AppStatus::ready();
        dialog().set_focus(DialogField::Host);
        dialog().input(DialogField::Host).set_text(c.uri);
        // The fields are filled from the URI when focus leaves the Host field. A MariaDB URI
        // without a port gets 3306, and sslmode=require becomes Require.
        send(testing::key(ui::NamedKey::Tab)); // leaving the field reads it
        EXPECT_EQ(dialog().engine(), c.engine);
        EXPECT_EQ(dialog().input(DialogField::Host).text(), c.host);
        EXPECT_EQ(dialog().input(DialogField::Port).text(), c.port);
        EXPECT_EQ(dialog().input(DialogField::Database).text(), c.database);
        EXPECT_EQ(dialog().input(DialogField::User).text(), c.user);
        EXPECT_EQ(dialog().input(DialogField::Password).text(), c.password);
        // In the error case the TLS mode is not checked. The port 99999 cannot be read, so the URI
        // stays in Host for correction and the other fields keep their defaults.
        if (!c.error) {
            EXPECT_EQ(dialog().tls_mode(), c.mode);
        }
        EXPECT_EQ(h.app->session.status.kind() == AppStatus::Kind::Failed, c.error);
    }
}

} // namespace
} // namespace dbc::view
