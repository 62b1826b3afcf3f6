#pragma once

// A toolkit application object for tests that drive DbClientApp without a window: a real
// workspace document in a temporary folder, a real action registry with the application's
// decoder, a frame waker that only counts. Create a QGuiApplication first when the widgets
// need Qt (text measurement); this object itself does not.

#include "app/db_client_app.hpp"
#include "app/startup.hpp"
#include "doc/workspace_actions.hpp"
#include "doc/workspace_seed.hpp"
#include "platform/ui/launch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace dbc::test {

// A fresh folder under the system's temporary folder, removed at destruction.
class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() /
                 ("dbc-app-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class TestApp final : public ui::App {
public:
    // Opens the workspace document in `folder` (created when missing).
    explicit TestApp(std::filesystem::path folder) : m_folder(std::move(folder)) {
        auto opened = open_workspace_document(m_folder);
        if (!opened)
            throw std::runtime_error(opened.error());
        m_document = std::move(*opened);
        if (auto r = register_db_action_decoder(m_registry); !r)
            throw std::runtime_error(r.error());
    }

    actions::ActionRegistry& action_registry_mut() override { return m_registry; }
    void set_window_title(std::string title) override { m_title = std::move(title); }
    std::string const& window_title() const override { return m_title; }
    persist::StoredDocument* document() override { return m_document.get(); }
    std::string const& document_error() const override { return m_error; }
    std::filesystem::path const& workspace() const override { return m_folder; }
    ui::FrameWaker frame_waker() const override {
        auto wakes = m_wakes;
        return ui::FrameWaker([wakes] { wakes->fetch_add(1); });
    }

    persist::StoredDocument& stored() { return *m_document; }
    doc::Document& doc() { return m_document->document(); }
    std::uint64_t wakes() const { return m_wakes->load(); }
    // Commits what a frame left in the document, as the window does after painting.
    void commit() {
        if (m_document->document().has_pending()) {
            auto r = m_document->document().commit();
            ASSERT_TRUE(r) << r.error();
        }
    }

private:
    std::filesystem::path m_folder;
    actions::ActionRegistry m_registry;
    std::string m_title;
    std::string m_error;
    std::unique_ptr<persist::StoredDocument> m_document;
    std::shared_ptr<std::atomic<std::uint64_t>> m_wakes =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};

// Environment variables for build_sample_app, from a map.
inline EnvReader env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](char const* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

// One frame's update with the test application.
inline void frame(DbClientApp& app, TestApp& host) {
    ui::UpdateContext ctx{ui::Clock::now(), &host};
    app.update(ctx);
    host.poll_live_tasks();
    host.commit();
}

} // namespace dbc::test
