// The window's desktop habits that need no window: its own keys, the zoom ladder and where
// the zoom is kept, wrapping, and the sheets (shortcuts, the question before closing, storage
// notices) driven by events.

#include "platform/ui/recording_scene.hpp"
#include "platform/ui/text_wrap.hpp"
#include "platform/ui/window_keys.hpp"
#include "platform/ui/window_sheets.hpp"
#include "platform/ui/zoom.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>

using namespace dbc::ui;

namespace {

// Builds a Control chord for a typed character, optionally with Shift. Every other field keeps
// KeyEvent's defaults, and the "a release" case below has to change pressed to get a release.
KeyEvent chord(std::string c, bool shift = false) {
    KeyEvent k;
    k.character = std::move(c);
    k.modifiers.control = true;
    k.modifiers.shift = shift;
    return k;
}

// Builds a named key, optionally with Control. The sheet tests also pass it where an Event is
// expected.
KeyEvent named(NamedKey key, bool control = false) {
    KeyEvent k;
    k.key = key;
    k.modifiers.control = control;
    return k;
}

// Control with a shifted plus or question mark still maps to a command, but Control+Shift with a
// capital Q or W maps to none. So Quit and Close answer only the unshifted lowercase letter. Any
// Alt, a release, a missing Control, or Control on F1 gives no command, and Control+K is left
// unclaimed.
TEST(WindowKeys, CommandsAndWhatIsNotOne) {
    KeyEvent released = chord("q");
    released.pressed = false;
    KeyEvent with_alt = chord("q");
    with_alt.modifiers.alt = true;
    KeyEvent plain_q;
    plain_q.character = "q";
    struct Case {
        char const* name;
        KeyEvent key;
        std::optional<WindowCommand> command;
    } const cases[] = {
        {"Control+plus, shifted", chord("+", true), WindowCommand::ZoomIn},
        {"Control+plus on the keypad", chord("+"), WindowCommand::ZoomIn},
        {"Control+equals", chord("="), WindowCommand::ZoomIn},
        {"Control+minus", chord("-"), WindowCommand::ZoomOut},
        {"Control+0", chord("0"), WindowCommand::ZoomReset},
        {"Control+Q", chord("q"), WindowCommand::Quit},
        {"Control+W", chord("w"), WindowCommand::Close},
        {"F1", named(NamedKey::F1), WindowCommand::ShowShortcuts},
        {"Control+?", chord("?", true), WindowCommand::ShowShortcuts},
        {"Control+Shift+Q is not Quit", chord("Q", true), std::nullopt},
        {"Control+Shift+W is not Close", chord("W", true), std::nullopt},
        {"a release", released, std::nullopt},
        {"with Alt", with_alt, std::nullopt},
        {"plain q types", plain_q, std::nullopt},
        {"Control+F1", named(NamedKey::F1, true), std::nullopt},
        {"Control+K belongs to the palette", chord("k"), std::nullopt},
    };
    // Every case shares one EXPECT line, so SCOPED_TRACE tags any failure with the case name.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window_command(c.key), c.command);
    }
}

// The cases pin the ladder steps 0.5, 0.67, 0.9, 1.0, 1.1, 1.25, 1.5, 2.5 and 3.0. A factor
// between steps moves to the neighbour on either side: 1.2 zooms in to 1.25 and out to 1.1. A
// factor a hair off a step counts as on it, so 1.2501 zooms in to 1.5. At the ends a step stays
// put. 9.0 is clamped to 3.0 first, so in stays at 3.0 and out gives 2.5.
TEST(Zoom, StepsAlongTheLadderAndStopsAtItsEnds) {
    struct Case {
        char const* name;
        double from;
        double in;
        double out;
    } const cases[] = {
        {"actual size", 1.0, 1.1, 0.9},      {"between steps", 1.2, 1.25, 1.1},
        {"nearly a step", 1.2501, 1.5, 1.1}, {"largest", 3.0, 3.0, 2.5},
        {"smallest", 0.5, 0.67, 0.5},        {"beyond the ends is clamped", 9.0, 3.0, 2.5},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(Zoom(c.from).in().factor(), c.in);
        EXPECT_DOUBLE_EQ(Zoom(c.from).out().factor(), c.out);
    }
    // A NaN factor falls back to actual size instead of being clamped to either end. The percent
    // text is the whole percentage followed by a space and the sign.
    EXPECT_DOUBLE_EQ(Zoom(std::nan("")).factor(), 1.0);
    EXPECT_EQ(Zoom(1.25).percent_text(), "125 %");
}

// Each test gets a fresh directory under the system temp folder. XDG_STATE_HOME is put back
// exactly as it was found, set or unset, so a test that changes it does not affect later ones.
class StateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name comes from two random_device draws, so parallel or leftover runs are
        // unlikely to share it.
        std::random_device rd;
        m_base = std::filesystem::temp_directory_path() /
                 ("dbc-state-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_base);
        char const* old = std::getenv("XDG_STATE_HOME");
        m_old = old ? std::optional<std::string>(old) : std::nullopt;
    }
    // remove_all takes an error_code so that a failed cleanup does not throw out of TearDown.
    void TearDown() override {
        if (m_old)
            setenv("XDG_STATE_HOME", m_old->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        std::error_code ec;
        std::filesystem::remove_all(m_base, ec);
    }
    // Keeps only the permission bits. A failed stat is reported as a test failure together with
    // the path, and the zeroed struct then yields 0.
    static unsigned mode_of(std::filesystem::path const& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 0777u;
    }
    std::filesystem::path m_base;
    std::optional<std::string> m_old;
};

// With an absolute XDG_STATE_HOME, the state folder is the application id joined onto it. A
// missing zoom file loads as the default Zoom.
TEST_F(StateFolder, ZoomIsKeptPrivatelyUnderTheStateHome) {
    setenv("XDG_STATE_HOME", m_base.c_str(), 1);
    auto const folder = local_state_folder("so.vask.db-client");
    EXPECT_EQ(folder, m_base / "so.vask.db-client");
    EXPECT_EQ(load_zoom(folder), Zoom()) << "nothing kept yet";
    ::umask(0);
    // The umask is zeroed around this call, so the 0700 folder and 0600 file checked next must
    // come from save_zoom's own modes and not from masking. Afterwards it is set to 022.
    auto const saved = save_zoom(folder, Zoom(1.5));
    ::umask(022);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "zoom"), 0600u);
    EXPECT_EQ(load_zoom(folder), Zoom(1.5));
    // A second save must overwrite the first value, and no zoom.new may be left beside the file.
    ASSERT_TRUE(save_zoom(folder, Zoom(0.9)));
    EXPECT_EQ(load_zoom(folder), Zoom(0.9)) << "replaced, not appended";
    EXPECT_FALSE(std::filesystem::exists(folder / "zoom.new"));

    // A relative XDG_STATE_HOME is ignored, as the base directory rules say.
    setenv("XDG_STATE_HOME", "relative/state", 1);
    // rfind with position 0 can only match at the start, so this checks that the folder does not
    // begin with the relative value.
    EXPECT_NE(local_state_folder("so.vask.db-client").string().rfind("relative", 0), 0u);
}

// Each text is written over the same zoom file and read back. Empty or non-numeric content gives
// actual size, while numbers out of range are clamped to k_max or k_min instead of being rejected.
TEST_F(StateFolder, DamagedOrHostileZoomFilesReadAsActualSizeOrClamped) {
    struct Case {
        char const* name;
        char const* text;
        double factor;
    } const cases[] = {
        {"empty", "", 1.0},
        {"words", "large\n", 1.0},
        {"huge", "1e300\n", Zoom::k_max},
        {"negative", "-2\n", Zoom::k_min},
        {"plain", "2\n", 2.0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is destroyed at the end of the statement, which flushes the
        // truncated file before load_zoom reads it.
        std::ofstream(m_base / "zoom", std::ios::trunc) << c.text;
        EXPECT_DOUBLE_EQ(load_zoom(m_base).factor(), c.factor);
    }
    // A state folder that is a file cannot hold the zoom: the error says where.
    std::ofstream(m_base / "blocked") << "x";
    // blocked is a regular file, so no folder can be made there; save_zoom returns an error whose
    // text names the place.
    auto const failed = save_zoom(m_base / "blocked", Zoom(2.0));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("could not keep the zoom in"), std::string::npos);
}

// At 6 px per code point, width 48 holds 8 code points. "one two" is 7 (42 px) and fits, but
// adding " three" makes 13, so "three" starts a new line. At width 36, which is 6 code points, an
// over-long word is cut to five letters plus the ellipsis, exactly 36 px. Empty input gives no
// lines, not one empty line.
TEST(WrapLines, BreaksAtSpacesWithinTheWidth) {
    FixedTextRenderer text; // 10 pt: 6 px per code point
    Font const font{10.0f};
    struct Case {
        char const* name;
        char const* in;
        double width;
        std::vector<std::string> lines;
    } const cases[] = {
        {"fits", "one two", 60, {"one two"}},
        {"breaks", "one two three", 48, {"one two", "three"}},
        {"spaces collapse", "one   two", 60, {"one two"}},
        {"long word is elided", "abcdefghijkl x", 36, {"abcde…", "x"}},
        {"empty", "", 60, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap_lines(text, c.in, font, c.width), c.lines);
    }
}

// ---- the sheets

struct Sheets {
    // The harness has the shortcuts preset and is laid out in an 800 by 600 window. closed counts
    // calls of the callback that ask passes in.
    WindowSheets sheets;
    FixedTextRenderer text;
    int closed = 0;

    Sheets() {
        sheets.set_shortcuts({{"Ctrl+↵", "Run"}, {"F1", "Keyboard shortcuts"}});
        sheets.layout({800, 600}, text);
    }
    // Mirrors the window's routing: the sheets see the event first, and only an event nobody
    // handled reaches handle_leftover. The layout is redone after every event, so bounds read
    // later match the current sheets. Returns whether either step handled the event.
    bool send(Event const& e) {
        EventContext ctx;
        sheets.handle_event(e, ctx);
        if (!ctx.handled)
            sheets.handle_leftover(e, ctx);
        sheets.layout({800, 600}, text);
        return ctx.handled;
    }
    // Opens the close question with a callback that counts confirmations, then lays out so its
    // buttons have bounds to click.
    void ask() {
        sheets.ask_close("A transaction is open.", [this] { ++closed; });
        sheets.layout({800, 600}, text);
    }
    // Searches each top-level accessibility node, and its descendants, for the id. The tree is
    // copied into one static vector, so a returned pointer is only good until the next call of
    // node on any Sheets.
    a11y::AccessNode const* node(std::string_view id) const {
        static std::vector<a11y::AccessNode> kept;
        kept = sheets.accessibility();
        for (auto const& n : kept)
            if (auto const* found = n.id == id ? &n : n.find(id))
                return found;
        return nullptr;
    }
};

// Focus starts on Cancel. Escape, or Enter on Cancel, dismisses the question without calling back.
// Tab moves to Close anyway, so Enter then closes. Right then Left returns to Cancel, so Space
// answers Cancel. In every case the question is gone afterwards.
TEST(WindowSheets, CloseQuestionAnswersOnlyWhatWasChosen) {
    struct Case {
        char const* name;
        std::vector<Event> keys;
        int closed;
    } const cases[] = {
        {"Escape keeps the window", {named(NamedKey::Escape)}, 0},
        {"Enter on the focused Cancel keeps it", {named(NamedKey::Enter)}, 0},
        {"Tab to Close anyway, Enter closes", {named(NamedKey::Tab), named(NamedKey::Enter)}, 1},
        {"there and back again",
         {named(NamedKey::ArrowRight), named(NamedKey::ArrowLeft), named(NamedKey::Space)},
         0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Sheets s;
        s.ask();
        ASSERT_TRUE(s.sheets.modal_open());
        for (auto const& key : c.keys)
            EXPECT_TRUE(s.send(key)) << "the question takes every key";
        EXPECT_EQ(s.closed, c.closed);
        EXPECT_FALSE(s.sheets.close_question_open());
    }
    // Read as an alert with its title and both answers; the pointer and the reader answer too.
    Sheets s;
    s.ask();
    auto const* dialog = s.node("window_close_question");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->role, a11y::Role::AlertDialog);
    EXPECT_EQ(dialog->label, k_close_title);
    auto const* cancel = s.node(k_close_cancel_id);
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->flags.focused);
    auto const* confirm = s.node(k_close_confirm_id);
    ASSERT_NE(confirm, nullptr);
    // The click lands at the centre of the bounds the last layout gave Close anyway, so the
    // pointer path confirms once.
    ButtonEvent click;
    click.physical = confirm->bounds.center();
    EXPECT_TRUE(s.send(click));
    EXPECT_EQ(s.closed, 1);
    // A second question is answered by the screen reader's activate on Cancel. That action is
    // handled without calling back, so closed stays at 1.
    s.ask();
    EXPECT_EQ(s.sheets.semantic_action(k_close_cancel_id, SemanticAction::activate()),
              ActionResult::Handled);
    EXPECT_EQ(s.closed, 1);
}

// Each of Escape, Enter and F1 closes the list, and each key gets a fresh Sheets so one key's
// result cannot hide another's. The dialog's first child holds one row per shortcut set in the
// constructor, labelled as the key, a colon, then the description.
TEST(WindowSheets, ShortcutsListIsADialogClosedByItsKeys) {
    for (auto const key : {NamedKey::Escape, NamedKey::Enter, NamedKey::F1}) {
        Sheets s;
        s.sheets.show_shortcuts();
        s.sheets.layout({800, 600}, s.text);
        auto const* dialog = s.node("window_shortcuts");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->role, a11y::Role::Dialog);
        EXPECT_EQ(dialog->label, k_shortcuts_title);
        ASSERT_EQ(dialog->children.size(), 2u);
        ASSERT_EQ(dialog->children[0].children.size(), 2u);
        EXPECT_EQ(dialog->children[0].children[0].label, "Ctrl+↵: Run");
        // Control+X is reported handled while the list stays open: the modal list keeps keys from
        // reaching the window.
        EXPECT_TRUE(s.send(chord("x"))) << "other keys stay with the list";
        EXPECT_TRUE(s.sheets.shortcuts_open());
        EXPECT_TRUE(s.send(named(key)));
        EXPECT_FALSE(s.sheets.shortcuts_open());
        EXPECT_EQ(s.node("window_shortcuts"), nullptr);
    }
}

// The identical second text is dropped, leaving two notices. Their hint carries every text, while
// the label is a fixed title.
TEST(WindowSheets, NoticesGatherAndLeaveOnEscapeOnlyWhenNothingElseTookIt) {
    Sheets s;
    s.sheets.add_notice("changes/a.log: incomplete record at byte 40");
    s.sheets.add_notice("changes/a.log: incomplete record at byte 40");
    s.sheets.add_notice("changes/b.log: damaged");
    s.sheets.layout({800, 600}, s.text);
    EXPECT_EQ(s.sheets.notices().size(), 2u) << "a problem told twice shows once";
    EXPECT_FALSE(s.sheets.modal_open()) << "a notice does not block the window";
    auto const* notice = s.node("window_notice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->label, "Problem in the workspace folder");
    ASSERT_TRUE(notice->hint);
    EXPECT_NE(notice->hint->find("incomplete record at byte 40"), std::string::npos);
    EXPECT_NE(notice->hint->find("b.log: damaged"), std::string::npos);

    // The application took Escape (closing a menu, say): the notice stays.
    EventContext taken;
    // handle_leftover is called directly, with a context already marked handled and without
    // handle_event, so only its check of ctx.handled is exercised.
    taken.set_handled();
    s.sheets.handle_leftover(named(NamedKey::Escape), taken);
    EXPECT_EQ(s.sheets.notices().size(), 2u);
    // Nothing took it: the notice goes.
    EXPECT_FALSE(s.send(chord("a"))) << "other keys pass by";
    EXPECT_TRUE(s.send(named(NamedKey::Escape)));
    EXPECT_TRUE(s.sheets.notices().empty());

    // Its button, by pointer and by the screen reader.
    s.sheets.add_notice("changes/c.log: damaged");
    s.sheets.layout({800, 600}, s.text);
    // The dismiss button's bounds come from the layout just done, and clicking its centre empties
    // the notices.
    ButtonEvent click;
    click.physical = s.node(k_notice_dismiss_id)->bounds.center();
    EXPECT_TRUE(s.send(click));
    EXPECT_TRUE(s.sheets.notices().empty());
    // No layout is done before the semantic action, which finds the button by id.
    s.sheets.add_notice("changes/d.log: damaged");
    EXPECT_EQ(s.sheets.semantic_action(k_notice_dismiss_id, SemanticAction::activate()),
              ActionResult::Handled);
    EXPECT_TRUE(s.sheets.notices().empty());
}

// A 400-character word plus the shortcuts list are laid out at three window sizes. Every text the
// draw records must end within the window width, allowing 1e-9 for floating-point error.
TEST(WindowSheets, SheetsStayInsideSmallWindows) {
    for (Size window : {Size{800, 600}, Size{400, 300}, Size{320, 240}}) {
        SCOPED_TRACE(window.width);
        Sheets s;
        s.sheets.add_notice(std::string(400, 'x') + " and a long tail of words to wrap");
        s.sheets.show_shortcuts();
        s.sheets.layout(window, s.text);
        RecordingScene scene;
        s.sheets.draw(scene, s.text, Theme::light());
        for (auto const& t : scene.texts())
            EXPECT_LE(t.origin.x + s.text.measure(t.text, t.font).width, window.width + 1e-9)
                << t.text;
    }
}

} // namespace
