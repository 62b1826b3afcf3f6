#pragma once

// What a text widget knows about other people editing the same text while it draws. The
// toolkit does not show remote carets yet, so the only context is the empty one.

namespace dbc::ui {

struct PresenceCtx {
    static PresenceCtx empty() { return {}; }
};

} // namespace dbc::ui
