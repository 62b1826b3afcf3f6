#pragma once

// Starting the application: the launch descriptor, the launch arguments and the application
// object handed to the register callback. run_or_exit is implemented by the Qt backend
// (link dbc_platform_qt).
//
// Platform options understood besides the descriptor's switches:
//   --workspace DIR       the workspace document's folder
//                         (default $XDG_DATA_HOME/<application id>/workspace)
//   --size WxH            the initial window size; its width is the launch's initial width
//   --screenshot FILE.png render offscreen until the first screen has settled, write a PNG
//                         and exit 0
//   --help, -h            print the usage and exit 0
//   --version             print the name and version and exit 0
//   PATH or file: URI     a file to open, when the descriptor accepts files ("--" ends the
//                         options: every later argument is a file)

#include "platform/actions/invocation.hpp"
#include "platform/actions/registry.hpp"
#include "platform/actions/tasks.hpp"
#include "platform/doc/persist.hpp"
#include "platform/search/provider.hpp"
#include "platform/ui/frame_waker.hpp"
#include "platform/ui/widget.hpp"
#include "platform/ui/window_keys.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::ui {

class LaunchArgs {
public:
    LaunchArgs() = default;
    LaunchArgs(std::vector<std::string> switches, std::optional<std::uint32_t> initial_width,
               std::vector<std::filesystem::path> files = {})
        : m_switches(std::move(switches)), m_initial_width(initial_width),
          m_files(std::move(files)) {}

    // Whether the switch (one of the descriptor's switch list, e.g. "--empty") was given.
    bool has(std::string_view name) const;
    // The initial window width when the command line set one (--size).
    std::optional<std::uint32_t> initial_width() const { return m_initial_width; }
    std::vector<std::string> const& switches() const { return m_switches; }
    // The files named on the command line (URIs already turned into paths), in order; only
    // when the descriptor accepts files.
    std::vector<std::filesystem::path> const& files() const { return m_files; }

private:
    std::vector<std::string> m_switches;
    std::optional<std::uint32_t> m_initial_width;
    std::vector<std::filesystem::path> m_files;
};

// The toolkit's application object. UI thread only, except frame_waker().
class App {
public:
    virtual ~App() = default;

    virtual actions::ActionRegistry& action_registry_mut() = 0;
    virtual void set_window_title(std::string title) = 0;
    virtual std::string const& window_title() const = 0;
    // The workspace document; null when it could not be opened (the reason is in
    // document_error()).
    virtual persist::StoredDocument* document() = 0;
    virtual std::string const& document_error() const = 0;
    virtual std::filesystem::path const& workspace() const = 0;
    // Thread-safe: asks for another frame (worker answers, portal answers).
    virtual FrameWaker frame_waker() const = 0;

    // Typed invocations (a click in the platform's surfaces, automation) go through the
    // router to the handlers the application added.
    actions::InvocationRouter& invocation_router() { return m_router; }

    // Tracked tasks: the application names the handler that starts and polls them (null to
    // withdraw it; the handler must outlive its registration). The platform starts tasks
    // through task_runner() and the frame loop polls every live task once per frame after
    // the update step. task_runner() is null without a handler.
    void set_task_handler(actions::TaskHandler* handler);
    actions::TaskRunner* task_runner() { return m_tasks ? &*m_tasks : nullptr; }
    // Polls every live tracked task once (without cancelling); keeps the last final answer.
    void poll_live_tasks();
    // The answer of the last task that ended while polled by the frame loop.
    std::optional<actions::TaskAnswer> const& last_task_answer() const { return m_last_answer; }

    // The application's published resources and their search (null to withdraw them).
    void set_resource_provider(search::ResourceProvider const* provider) { m_provider = provider; }
    search::ResourceProvider const* resource_provider() const { return m_provider; }

    // Where the platform's surfaces (the command palette) hand an action whose type has a
    // decoder in the action registry: the application dispatches it through the framework
    // (document edits that replicate). Empty to withdraw it; the sink must not outlive what it
    // captures. Actions of other types go to task_runner() or the invocation router.
    using ActionSink = std::function<void(actions::EncodedAction const&)>;
    void set_action_sink(ActionSink sink) { m_action_sink = std::move(sink); }
    ActionSink const& action_sink() const { return m_action_sink; }

private:
    actions::InvocationRouter m_router;
    std::optional<actions::TaskRunner> m_tasks;
    std::optional<actions::TaskAnswer> m_last_answer;
    search::ResourceProvider const* m_provider = nullptr;
    ActionSink m_action_sink;
};

namespace launch {

struct WindowSize {
    std::uint32_t width = 1280;
    std::uint32_t height = 800;
};

using DocumentOpener =
    std::function<std::expected<std::unique_ptr<persist::StoredDocument>, std::string>(
        std::filesystem::path const&)>;

struct Descriptor {
    std::string application_id;
    // The application's own start-up switches, recognised on the command line.
    std::vector<std::string> switches;
    // Builds the root widget without looking at the arguments; used when there is no build
    // callback.
    std::function<std::unique_ptr<Widget>()> plain_factory;
    std::function<std::unique_ptr<Widget>(LaunchArgs const&)> build;
    // Runs once before the root is built: register action types, set the title.
    std::function<void(App&)> register_actions;
    std::function<WindowSize()> default_size;
    // How many windows the application may have open at once (only 1 is supported).
    std::function<int()> max_windows;
    DocumentOpener open_document;
    // The four flags.
    bool resizable = true;
    bool transparent = false;
    bool decorated = true;
    bool accessible = true;
    // Further optional entries.
    std::vector<std::filesystem::path> font_files;
    std::optional<std::filesystem::path> icon;
    // The application's keys, listed before the window's own by F1.
    std::vector<ShortcutHint> shortcuts;
    // What --help prints (a full text ending in a newline; it also follows an argument error
    // on standard error) and the line --version prints.
    std::string usage;
    std::string version;
    // Whether arguments that are not options name files to open (LaunchArgs::files);
    // otherwise each is an unknown argument.
    bool accepts_files = false;
};

// Parsed command line: platform options apart, the descriptor's switches found.
struct CommandLine {
    std::vector<std::string> switches;
    std::optional<std::filesystem::path> workspace;
    std::optional<WindowSize> size;
    std::optional<std::filesystem::path> screenshot;
    // Arguments that are not options, in order: paths, or file: URIs turned into paths.
    std::vector<std::filesystem::path> files;
    bool help = false;
    bool version = false;
};

// A local file: URI ("file:///home/a%20b.db", "file://localhost/…", "file:/…") as a path; the
// error is the user's text. Other hosts are refused: only local files can be opened.
std::expected<std::filesystem::path, std::string> path_from_file_uri(std::string_view uri);

// Fails with a text for the user on a malformed platform option or an unknown argument.
std::expected<CommandLine, std::string> parse_command_line(std::vector<std::string> const& args,
                                                           std::vector<std::string> const& known);

// $XDG_DATA_HOME (or ~/.local/share, the home folder taken from the account when $HOME is
// unset) / application id / workspace; empty when there is no home folder.
std::filesystem::path default_workspace(std::string_view application_id);

// Creates the window, opens the workspace document, calls the callbacks and runs the frame
// loop until the window closes; then exits the process. Bad arguments exit with status 2.
[[noreturn]] void run_or_exit(Descriptor descriptor);
[[noreturn]] void run_or_exit(Descriptor descriptor, int argc, char** argv);

} // namespace launch

} // namespace dbc::ui
