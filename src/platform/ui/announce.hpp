#pragma once

// Announcements: a text told to assistive technology without moving focus (a query's summary,
// an error, a cancellation). The window's backend decides how; on AT-SPI a short-lived
// notification node appears, which screen readers speak when it shows.

#include <functional>
#include <string>

namespace dbc::ui {

enum class Politeness : unsigned char {
    Polite,    // after what is being spoken
    Assertive, // errors: as soon as possible
};

// UI thread only. Without a backend (no window, or accessibility off) the text is dropped.
void announce(std::string text, Politeness politeness = Politeness::Polite);

using AnnounceBackend = std::function<void(std::string const& text, Politeness politeness)>;
// Replaces the backend (the window installs its accessibility bridge; tests record). An empty
// function removes it.
void set_announce_backend(AnnounceBackend backend);

} // namespace dbc::ui
