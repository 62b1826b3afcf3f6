#pragma once

// Support for the window tests of the dialog, the confirmation, the export and the
// accessibility tree: a toolkit application object over a workspace in a temporary folder,
// the sample or empty application attached to it, and events built as the Qt backend makes
// them.

#include "app/db_client_app.hpp"
#include "app/startup.hpp"
#include "doc/workspace_seed.hpp"
#include "platform/ui/launch.hpp"
#include "platform/ui/recording_scene.hpp"
#include "platform/ui/text_renderer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace dbc::testing {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() /
                 ("dbc-dialog-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class TestApp final : public ui::App {
public:
    explicit TestApp(std::filesystem::path const& workspace) : m_workspace(workspace) {
        auto opened = open_workspace_document(workspace / "ws");
        if (opened)
            m_document = std::move(*opened);
        else
            m_error = opened.error();
        make_descriptor().register_actions(*this);
    }
    actions::ActionRegistry& action_registry_mut() override { return m_registry; }
    void set_window_title(std::string title) override { m_title = std::move(title); }
    std::string const& window_title() const override { return m_title; }
    persist::StoredDocument* document() override { return m_document.get(); }
    std::string const& document_error() const override { return m_error; }
    std::filesystem::path const& workspace() const override { return m_workspace; }
    ui::FrameWaker frame_waker() const override { return m_waker; }
    // Commits what is pending and closes the store, so everything is on disk.
    void close_document() {
        if (m_document && m_document->document().has_pending())
            (void)m_document->document().commit(); // a failed commit shows in the file scan
        m_document.reset();
    }

private:
    actions::ActionRegistry m_registry;
    std::string m_title;
    std::string m_error;
    std::filesystem::path m_workspace;
    std::unique_ptr<persist::StoredDocument> m_document;
    ui::FrameWaker m_waker;
};

inline std::optional<std::string> no_env(char const*) {
    return std::nullopt;
}

// One application on a temporary workspace, attached and past its first update.
struct AppHarness {
    TempDir dir;
    TestApp platform{dir.path()};
    std::unique_ptr<DbClientApp> app;
    ui::RecordingScene scene;
    ui::FixedTextRenderer text;
    ui::Theme theme = ui::Theme::light();

    enum class Mode { Sample, Empty };

    // Without a keyring service unless `desktop_keyring`: the window's tests then do not depend
    // on the machine's D-Bus session (the keyring's own tests run a throwaway one).
    explicit AppHarness(Mode mode = Mode::Sample, double width = 1280, double height = 800,
                        bool desktop_keyring = false) {
        auto session = new_session();
        EXPECT_TRUE(session.has_value());
        app = mode == Mode::Sample ? build_sample_app(std::move(*session), width, no_env)
                                   : build_empty_app(std::move(*session), width);
        if (!desktop_keyring)
            app->keyring = KeyringPasswords(nullptr);
        app->attach(platform);
        app->layout.layout.window = {0, 0, width, height};
        update();
    }

    void update() {
        ui::UpdateContext ctx;
        ctx.app = &platform;
        app->update(ctx);
    }

    // Draws one frame into a fresh recording.
    void draw() {
        scene.clear();
        app->draw(scene, text, theme);
    }

    bool send(ui::Event const& event) {
        ui::EventContext ctx;
        app->handle_event(event, ctx);
        return ctx.handled;
    }

    doc::Document& document() { return platform.document()->document(); }
};

inline ui::Event key(ui::NamedKey k, ui::Modifiers mods = {}) {
    return ui::KeyEvent{
        .key = k, .character = {}, .pressed = true, .repeat = false, .modifiers = mods};
}

inline ui::Event chr(std::string_view c, ui::Modifiers mods = {}) {
    return ui::KeyEvent{.key = std::nullopt,
                        .character = std::string(c),
                        .pressed = true,
                        .repeat = false,
                        .modifiers = mods};
}

inline ui::Event press(ui::Point at) {
    ui::ButtonEvent e;
    e.physical = at;
    return e;
}

inline ui::Event release(ui::Point at) {
    ui::ButtonEvent e;
    e.pressed = false;
    e.physical = at;
    return e;
}

inline ui::Event move_to(ui::Point at) {
    ui::PointerMoved e;
    e.physical = at;
    return e;
}

inline ui::Point centre(ui::Rect const& r) {
    return {(r.x0 + r.x1) / 2.0, (r.y0 + r.y1) / 2.0};
}

} // namespace dbc::testing
