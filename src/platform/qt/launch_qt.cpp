// launch::run_or_exit: the application object, the window and its frame loop, and the
// offscreen screenshot mode.

#include "platform/qt/access_bridge.hpp"
#include "platform/qt/color_scheme.hpp"
#include "platform/qt/file_dialog.hpp"
#include "platform/qt/folder_watch.hpp"
#include "platform/qt/frame_host.hpp"
#include "platform/qt/traced_application.hpp"
#include "platform/qt/window.hpp"
#include "platform/ui/bound_dispatch.hpp"
#include "platform/ui/launch.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <expected>
#include <fstream>
#include <iterator>

namespace dbc::ui::launch {

namespace {

// The App that the root widgets see: it holds the action registry, the title, the opened document
// or the reason it failed, the workspace path and the frame waker. A title set before the window
// exists is kept, and run_or_exit applies it when it creates the window; later sets go straight to
// the window.
class QtApp final : public App {
public:
    actions::ActionRegistry& action_registry_mut() override { return m_registry; }
    void set_window_title(std::string title) override {
        m_title = std::move(title);
        if (m_window != nullptr) {
            m_window->setWindowTitle(QString::fromStdString(m_title));
        }
    }
    std::string const& window_title() const override { return m_title; }
    persist::StoredDocument* document() override { return m_document.get(); }
    std::string const& document_error() const override { return m_document_error; }
    std::filesystem::path const& workspace() const override { return m_workspace; }
    FrameWaker frame_waker() const override { return m_waker; }
    // Handed out from the start; pointed at the window once it exists.
    FrameWaker& waker() { return m_waker; }

    // On any failure m_document stays null and m_document_error holds the reason, so a null
    // document() is how callers learn the workspace did not open. m_workspace is set first, even
    // on failure, because the folder watch later builds its path from workspace().
    void open_document(DocumentOpener const& opener, std::filesystem::path workspace) {
        m_workspace = std::move(workspace);
        if (!opener) {
            m_document_error = "no document store";
            return;
        }
        std::expected<std::unique_ptr<persist::StoredDocument>, std::string> opened;
        try {
            opened = opener(m_workspace);
        } catch (std::exception const& error) {
            // A hostile file must never take the window down.
            opened = std::unexpected(std::string(error.what()));
        }
        if (!opened) {
            m_document_error = opened.error();
            std::fprintf(stderr, "workspace %s: %s\n", m_workspace.c_str(),
                         m_document_error.c_str());
            return;
        }
        m_document = std::move(*opened);
    }

    // Writes what the frame left in the document's open transaction.
    void commit_document() {
        // Nothing is written when no document is open or the frame left nothing pending. A failed
        // commit is only reported, so the window keeps running.
        if (m_document && m_document->document().has_pending()) {
            if (auto r = m_document->document().commit(); !r) {
                std::fprintf(stderr, "workspace commit failed: %s\n", r.error().c_str());
            }
        }
    }

    // Says what the storage met since the last call (damaged, cut-short or foreign files in
    // the folder, appends that failed) on standard error and through `show` (the window's
    // notice). Each problem is told once.
    void report_document_problems(std::function<void(std::string)> const& show = {}) {
        if (!m_document) {
            return;
        }
        // m_problems_reported persists between calls, so the loop resumes at the first problem not
        // yet told. With 2 told and 5 listed, problems 2, 3 and 4 go out and the counter ends at
        // 5.
        auto const& problems = m_document->problems();
        for (; m_problems_reported < problems.size(); ++m_problems_reported) {
            std::string const& problem = problems[m_problems_reported];
            std::fprintf(stderr, "workspace %s: %s\n", m_workspace.c_str(), problem.c_str());
            if (show)
                show(problem);
        }
    }

    void close_document() { m_document.reset(); }
    void set_window(QWidget* w) { m_window = w; }

private:
    actions::ActionRegistry m_registry;
    std::string m_title;
    std::unique_ptr<persist::StoredDocument> m_document;
    std::string m_document_error;
    std::size_t m_problems_reported = 0;
    std::filesystem::path m_workspace;
    QWidget* m_window = nullptr;
    // Starts as a waker that does nothing, so wakes before a window or screenshot target exists
    // are dropped.
    FrameWaker m_waker{[] {}};
};

// Rebuilds the arguments from /proc/self/cmdline, where each argument ends in a NUL byte. An
// argument is pushed only when its NUL is met, so trailing bytes without one are dropped, and an
// unreadable file gives an empty list.
std::vector<std::string> self_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    return args;
}

// Renders frames offscreen until the root stops asking for more (or 20 s pass), then
// writes the last frame.
int run_screenshot(qt::FrameHost& host, FrameWaker& waker, WindowSize size,
                   std::filesystem::path const& file) {
    // The flag is atomic and shared-owned so the waker's callback can keep it alive and set it.
    // exchange(false) reads and clears it in one step, so a wake that lands during a frame is
    // counted at the next check.
    auto woken = std::make_shared<std::atomic<bool>>(false);
    waker.retarget([woken] { woken->store(true); });
    QImage image(int(size.width), int(size.height), QImage::Format_ARGB32_Premultiplied);
    auto const start = Clock::now();
    int frames = 0;
    for (;;) {
        // Lets queued Qt events be handled for up to 10 ms before each frame is prepared.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        host.prepare({double(size.width), double(size.height)}, Clock::now());
        {
            QPainter painter(&image);
            host.paint(painter);
        }
        ++frames;
        bool const busy = host.wants_frame() || woken->exchange(false);
        // At least three frames are drawn, and the loop stops at the first quiet one after that. A
        // root that keeps asking is cut off after 20 s, and whatever the last frame showed is
        // saved.
        if ((!busy && frames >= 3) || Clock::now() - start > std::chrono::seconds(20)) {
            break;
        }
        // Roughly one 60 Hz frame passes between frames, so pending work has time to advance.
        QThread::msleep(16);
    }
    // Detaches the waker before returning, so later wakes no longer reach this loop's flag.
    waker.disconnect();
    if (!image.save(QString::fromStdString(file.string()), "PNG")) {
        std::fprintf(stderr, "could not write the screenshot %s\n", file.c_str());
        return 1;
    }
    return 0;
}

// An argument error: the text, then the usage, on standard error; exit status 2.
[[noreturn]] void fail(std::string const& message, std::string const& usage = {}) {
    std::fprintf(stderr, "%s\n", message.c_str());
    if (!usage.empty())
        std::fprintf(stderr, "\n%s", usage.c_str());
    std::exit(2);
}

} // namespace

// The overload for callers without argc and argv: it rebuilds them from /proc so the same parsing
// applies. The strings in args back the char pointers for the whole call, and the array ends with
// a null pointer as C expects.
void run_or_exit(Descriptor descriptor) {
    auto args = self_arguments();
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    run_or_exit(std::move(descriptor), int(args.size()), argv.data());
}

// The order matters. Parsing, help, version and the file check all exit before Qt starts. The
// QApplication, fonts, document, actions and root are set up next. Then either the screenshot loop
// or the window's event loop runs, and both end by dropping the root before the journal and the
// document, then exit instead of returning.
void run_or_exit(Descriptor descriptor, int argc, char** argv) {
    std::vector<std::string> args;
    // argv[0] is the program name and is left out of parsing.
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    auto command = parse_command_line(args, descriptor.switches);
    if (!command) {
        fail(command.error(), descriptor.usage);
    }
    if (command->help) {
        std::fputs(descriptor.usage.c_str(), stdout);
        std::exit(0);
    }
    if (command->version) {
        std::printf("%s\n", descriptor.version.c_str());
        std::exit(0);
    }
    if (!command->files.empty() && !descriptor.accepts_files) {
        fail(fmt::format("unknown argument \"{}\"", command->files.front().string()),
             descriptor.usage);
    }
    if (command->screenshot) {
        // A screenshot never needs a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Qt keeps argc by reference: it must outlive the application.
    static int qt_argc = 1;
    // Only the program name reaches Qt, so Qt never sees or consumes the application's own
    // switches.
    static char* qt_argv[] = {argv[0], nullptr};
    qt::TracedApplication qapp(qt_argc, qt_argv);
    if (descriptor.accessible) {
        // Factories installed later are asked first: this one must follow QApplication's own.
        qt::AccessBridge::install_factory();
    }
    QApplication::setApplicationName(QString::fromStdString(descriptor.application_id));
    QGuiApplication::setDesktopFileName(QString::fromStdString(descriptor.application_id));
    for (auto const& font : descriptor.font_files) {
        QFontDatabase::addApplicationFont(QString::fromStdString(font.string()));
    }

    QtApp app;
    set_global_frame_waker(app.waker());
    bound_dispatch::ActionJournal journal;
    bound_dispatch::install_journal(&journal);
    app.open_document(descriptor.open_document, command->workspace
                                                    ? *command->workspace
                                                    : default_workspace(descriptor.application_id));
    // Problems met while opening are shown once the window exists.
    std::vector<std::string> opening_problems;
    app.report_document_problems([&opening_problems](std::string problem) {
        opening_problems.push_back(std::move(problem));
    });
    if (descriptor.register_actions) {
        descriptor.register_actions(app);
    }
    // The zoom kept for this user: the root is laid out for the window's size divided by it.
    std::filesystem::path const state_folder = local_state_folder(descriptor.application_id);
    // Without a state folder the default zoom applies and nothing is loaded.
    Zoom const zoom = state_folder.empty() ? Zoom() : load_zoom(state_folder);
    WindowSize size = descriptor.default_size ? descriptor.default_size() : WindowSize{};
    std::optional<std::uint32_t> initial_width;
    if (command->size) {
        size = *command->size;
        // A size from the command line is the window's; the root's starting width is that size
        // divided by the zoom, so 1200 pixels at zoom 1.5 gives 800. Without a size on the command
        // line, no initial width is passed.
        initial_width = static_cast<std::uint32_t>(size.width / zoom.factor());
    }
    LaunchArgs const launch_args(command->switches, initial_width, command->files);
    std::unique_ptr<Widget> root;
    if (descriptor.build) {
        root = descriptor.build(launch_args);
    } else if (descriptor.plain_factory) {
        root = descriptor.plain_factory();
    }
    if (!root) {
        fail("the application built no root widget");
    }
    qt::FrameHost host(std::move(root), &app);
    // The hook runs after each painted frame, so edits a frame leaves pending are committed
    // promptly.
    host.set_after_paint([&app] { app.commit_document(); });
    std::vector<ShortcutHint> shortcuts = descriptor.shortcuts;
    for (auto& hint : window_shortcut_hints())
        shortcuts.push_back(std::move(hint));
    host.sheets().set_shortcuts(std::move(shortcuts));
    for (auto& problem : opening_problems)
        host.sheets().add_notice(std::move(problem));
    host.set_zoom(zoom);
    // Changes arrive only once the window exists (below); the screenshot reads once.
    std::function<void(ColorScheme)> on_scheme;
    // on_scheme starts empty, so changes reported before the window exists are ignored. The lambda
    // captures it by reference, so assigning it later takes effect.
    qt::ColorSchemeWatch scheme_watch([&on_scheme](ColorScheme scheme) {
        if (on_scheme)
            on_scheme(scheme);
    });
    // The argument to start is false for a screenshot, and its return value picks the theme for
    // the first frame.
    host.set_theme(Theme::for_scheme(scheme_watch.start(!command->screenshot)));

    if (command->screenshot) {
        int const rc = run_screenshot(host, app.waker(), size, *command->screenshot);
        host.reset();
        bound_dispatch::install_journal(nullptr);
        app.close_document();
        std::exit(rc);
    }

    int rc = 0;
    {
        qt::RootWindow window(host, descriptor.accessible);
        app.set_window(&window);
        window.setWindowTitle(QString::fromStdString(
            app.window_title().empty() ? descriptor.application_id : app.window_title()));
        window.resize(int(size.width), int(size.height));
        if (!descriptor.resizable) {
            window.setFixedSize(int(size.width), int(size.height));
        }
        if (!descriptor.decorated) {
            window.setWindowFlag(Qt::FramelessWindowHint, true);
        }
        if (descriptor.transparent) {
            window.setAttribute(Qt::WA_TranslucentBackground, true);
        }
        if (descriptor.icon) {
            window.setWindowIcon(QIcon(QString::fromStdString(descriptor.icon->string())));
        }
        // From here on, wakes through the app's waker reach the window.
        app.waker().retarget([target = window.waker()] { target.wake(); });
        on_scheme = [&host, &window](ColorScheme scheme) {
            host.set_theme(Theme::for_scheme(scheme));
            window.request_frame();
        };
        window.set_on_zoom([state_folder](Zoom zoom) {
            if (auto saved = save_zoom(state_folder, zoom); !saved)
                std::fprintf(stderr, "%s\n", saved.error().c_str());
        });
        set_portal_backend(qt::make_file_dialog_backend(&window));

        // Collaborators' changes are merged as they reach the folder (and the window woken);
        // the window's own appends wake nothing.
        qt::FolderWatch folder_watch([&app] { return app.document(); }, app.workspace() / "changes",
                                     [&window] { window.request_frame(); });
        folder_watch.set_after_look([&app, &host, &window] {
            app.report_document_problems([&host, &window](std::string problem) {
                host.sheets().add_notice(std::move(problem));
                window.request_frame();
            });
        });
        folder_watch.start();

        // The document is committed after each frame that left edits in it.
        QObject::connect(&qapp, &QCoreApplication::aboutToQuit, &window,
                         [&] { app.commit_document(); });
        window.show();
        window.request_frame();
        rc = qapp.exec();
        app.commit_document();
        // Teardown happens before the window's scope ends: the waker, the file dialog backend, the
        // title target and the scheme callback stop pointing at the window, which is destroyed at
        // the closing brace.
        app.waker().disconnect();
        set_portal_backend(nullptr);
        app.set_window(nullptr);
        on_scheme = nullptr;
    }
    // The root goes before the journal and the document, so its destructor, which may wait for its
    // threads, runs while both are still in place.
    host.reset();
    bound_dispatch::install_journal(nullptr);
    app.close_document();
    // Ends the process with the event loop's status; run_or_exit never returns to its caller.
    std::exit(rc);
}

} // namespace dbc::ui::launch
