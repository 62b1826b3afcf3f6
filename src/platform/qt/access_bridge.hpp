#pragma once

// Exports the root widget's accessibility tree through QAccessible (and so to AT-SPI).
// The window is one painted surface; its nodes become virtual children of the window's
// interface. Actions arriving from assistive technology are handed back as semantic actions.
//
// install_factory() must run after QApplication is created (factories installed later are
// asked first) and before the window exists; the window's object name must be
// k_root_object_name before anything asks for its interface.

#include "platform/ui/a11y.hpp"
#include "platform/ui/announce.hpp"
#include "platform/ui/semantic.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;
class QAccessibleInterface;

namespace dbc::ui::qt {

inline constexpr char const* k_root_object_name = "dbc-root-window";

class AccessBridge {
public:
    using ActionSink = std::function<void(std::string const& id, SemanticAction const& action)>;

    // `on_action` runs later on the UI thread, never inside the assistive technology's call.
    AccessBridge(QWidget* window, ActionSink on_action);
    ~AccessBridge();
    AccessBridge(AccessBridge const&) = delete;
    AccessBridge& operator=(AccessBridge const&) = delete;

    // Replaces the exported tree. UI thread, after each frame.
    void update(a11y::AccessNode tree);
    // Shows `text` as a notification node for a while and tells that it appeared, without
    // moving focus. On this platform (Qt 6.4's AT-SPI adaptor, Orca 43) a notification that
    // shows is what a screen reader speaks unasked; both politeness levels use it. UI thread.
    void announce(std::string const& text, Politeness politeness);
    a11y::AccessNode const& tree() const;
    // Whether the focused node is a password: input methods must not learn or suggest it.
    bool focus_is_protected() const;

    // Registers the factory that gives windows named k_root_object_name their interface.
    static void install_factory();
    // The bridge of a window, if it has one.
    static AccessBridge* of(QWidget* window);

    struct Impl;

private:
    void watch_for_reader(int tries);

    std::unique_ptr<Impl> m_impl;
};

} // namespace dbc::ui::qt
