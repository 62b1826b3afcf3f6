/*
 * Keeps one process-wide announcement callback that the window or tests install, and passes
 * non-empty texts to it.
 */
#include "platform/ui/announce.hpp"

namespace dbc::ui {

namespace {
AnnounceBackend& backend() {
    // A function-local static, so the backend is built on first use.
    static AnnounceBackend installed;
    return installed;
}
} // namespace

void announce(std::string text, Politeness politeness) {
    if (backend() && !text.empty())
        backend()(text, politeness);
}

void set_announce_backend(AnnounceBackend b) {
    backend() = std::move(b);
}

} // namespace dbc::ui
