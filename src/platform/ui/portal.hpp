#pragma once

// The file portal: a save or open dialog asked for from the UI thread and answered later, on a
// thread of its own, through a receiver the UI thread polls without blocking.
//
//   auto rx = PickRequest::save("Export query results", "Export CSV", "query-results.csv")
//                 .filter(FileFilter("CSV (comma-separated values)").glob("*.csv"))
//                 .thread_name("db-client-export-csv")
//                 .send();
//   … every frame: auto answer = rx.try_recv();

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace dbc::ui {

struct FileFilter {
    std::string name;
    std::vector<std::string> globs;

    explicit FileFilter(std::string filter_name) : name(std::move(filter_name)) {}
    FileFilter&& glob(std::string pattern) && {
        globs.push_back(std::move(pattern));
        return std::move(*this);
    }
    FileFilter& glob(std::string pattern) & {
        globs.push_back(std::move(pattern));
        return *this;
    }
};

struct PickPending {};
struct PickedPath {
    std::filesystem::path path;
};
struct PickCancelled {};
struct PickError {
    std::string message;
};
// The portal ended without answering.
struct PickDisconnected {};

using PickPoll = std::variant<PickPending, PickedPath, PickCancelled, PickError, PickDisconnected>;

namespace detail {
struct PickChannel;
}

// The UI side of one request. try_recv() gives PickPending until the answer arrives, then the
// answer exactly once, then PickDisconnected.
class PickReceiver {
public:
    explicit PickReceiver(std::shared_ptr<detail::PickChannel> channel);
    PickPoll try_recv();

private:
    std::shared_ptr<detail::PickChannel> m_channel;
};

// The portal side: answer once. Destroying it unanswered disconnects the receiver.
class PickReply {
public:
    explicit PickReply(std::shared_ptr<detail::PickChannel> channel);
    PickReply(PickReply&&) noexcept = default;
    PickReply& operator=(PickReply&&) noexcept = default;
    PickReply(PickReply const&) = delete;
    PickReply& operator=(PickReply const&) = delete;
    ~PickReply();

    void path(std::filesystem::path chosen);
    void cancelled();
    void error(std::string message);

private:
    void answer(PickPoll value);
    std::shared_ptr<detail::PickChannel> m_channel;
};

class PickRequest {
public:
    enum class Kind : std::uint8_t { Save, Open };

    static PickRequest save(std::string title, std::string accept_label,
                            std::string suggested_name);
    // An existing file to open; nothing is created.
    static PickRequest open(std::string title, std::string accept_label);
    PickRequest&& filter(FileFilter f) &&;
    PickRequest&& thread_name(std::string name) &&;
    // Starts the portal thread and returns the receiver. UI thread.
    PickReceiver send() &&;

    Kind kind() const { return m_kind; }
    std::string const& title() const { return m_title; }
    std::string const& accept_label() const { return m_accept_label; }
    std::string const& suggested_name() const { return m_suggested_name; }
    std::vector<FileFilter> const& filters() const { return m_filters; }
    std::string const& thread() const { return m_thread; }

private:
    Kind m_kind = Kind::Save;
    std::string m_title;
    std::string m_accept_label;
    std::string m_suggested_name;
    std::vector<FileFilter> m_filters;
    std::string m_thread = "portal";
};

// Shows the dialog. Called on the request's portal thread; may answer at once or later from
// any thread.
class PortalBackend {
public:
    virtual ~PortalBackend() = default;
    virtual void pick(PickRequest const& request, PickReply reply) = 0;
};

// Replaces the backend (the window installs its file dialog; tests install their own).
// Without one, every request fails with "no file dialog is available".
void set_portal_backend(std::shared_ptr<PortalBackend> backend);
std::shared_ptr<PortalBackend> portal_backend();

} // namespace dbc::ui
