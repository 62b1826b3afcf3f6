#pragma once

// Fixtures of the command palette tests: a resource provider over the real search catalog with
// resources shaped like a database workspace's, a task handler that records what it was asked,
// and a toolkit application object around them.

#include "platform/actions/registry.hpp"
#include "platform/search/provider.hpp"
#include "platform/ui/launch.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dbc::ui::testing {

inline constexpr std::string_view k_edit_type = "test.edit";
inline constexpr std::string_view k_operation_type = "test.operation";

actions::EncodedAction operation(std::string text);
actions::EncodedAction edit(std::string text);

// Resources with their search entries, published like an application does: the catalog is
// replaced as a whole, and lookups return copies.
class FakeProvider final : public search::ResourceProvider {
public:
    struct Published {
        actions::Resource resource;
        std::string opens;
        std::string title;
        std::string subtitle;
        std::string search_text;
    };

    void publish(std::vector<Published> resources);
    void set_listed(std::vector<actions::Resource> listed) { m_listed = std::move(listed); }
    std::size_t lookups() const { return m_lookups; }

    std::vector<actions::Resource> list_resources(std::optional<std::string> const& cursor,
                                                  std::size_t limit) const override;
    std::optional<actions::Resource> lookup_resource(std::string_view id) const override;
    std::expected<search::SearchPage, std::string>
    search_page(std::string_view query, std::size_t limit,
                std::optional<search::SearchCursor> const& cursor) const override;
    search::SearchStats search_stats() const override;
    bool search_cursor_is_current(search::SearchCursor const& cursor) const override;

private:
    std::map<std::string, actions::Resource, std::less<>> m_resources;
    std::vector<actions::Resource> m_listed;
    search::SearchCatalog m_catalog;
    mutable std::size_t m_lookups = 0;
};

// A small database workspace: two connections (connect, remove, rename), a table "tracks"
// with two columns, a current query result (show, export), the transaction (begin; commit and
// roll back destructive) and a saved query (run and remove, destructive); listed: the
// workspace resource with "Run SQL" (a destructive tracked text action, unavailable unless
// `connected`) and "Save current query" (a text edit).
std::vector<FakeProvider::Published> workspace_resources();
actions::Resource workspace_resource(bool connected);

// Records every start and poll; answers what it is told.
class RecordingTasks final : public actions::TaskHandler {
public:
    struct Start {
        actions::EncodedAction action;
        actions::TaskMode mode;
    };
    std::vector<Start> starts;
    std::vector<std::pair<actions::TaskId, bool>> polls;
    // The answer to a tracked start (an untracked one succeeds unless refused).
    std::optional<std::string> refuse_with;
    bool finished = false;

    actions::TaskAnswer start_task(actions::TaskId const& id, actions::EncodedAction const& action,
                                   actions::TaskMode mode) override;
    actions::TaskAnswer poll_task(actions::TaskId const& id, bool cancel) override;

private:
    std::optional<actions::TaskId> m_tracked;
};

class TestApp final : public App {
public:
    TestApp();
    actions::ActionRegistry& action_registry_mut() override { return m_registry; }
    void set_window_title(std::string title) override { m_title = std::move(title); }
    std::string const& window_title() const override { return m_title; }
    persist::StoredDocument* document() override { return nullptr; }
    std::string const& document_error() const override { return m_error; }
    std::filesystem::path const& workspace() const override { return m_workspace; }
    FrameWaker frame_waker() const override { return {}; }

    std::vector<actions::EncodedAction> sunk;

private:
    actions::ActionRegistry m_registry;
    std::string m_title;
    std::string m_error;
    std::filesystem::path m_workspace;
};

} // namespace dbc::ui::testing
