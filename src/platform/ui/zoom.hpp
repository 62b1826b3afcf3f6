#pragma once

// The window's zoom: a factor on all text and geometry, chosen with Control+plus/minus/0 and
// kept per user in the local state folder ($XDG_STATE_HOME/<application id>, never the shared
// workspace folder), so that it follows the user and not the documents.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace dbc::ui {

class Zoom {
public:
    static constexpr double k_min = 0.5;
    static constexpr double k_max = 3.0;

    Zoom() = default;
    // Clamped to [k_min, k_max]; anything not finite is 1.
    explicit Zoom(double factor);

    double factor() const { return m_factor; }
    // The next step up or down of the usual ladder (…, 90 %, 100 %, 110 %, 125 %, …); a factor
    // between steps moves to the neighbouring step. Stays put at either end.
    Zoom in() const;
    Zoom out() const;
    // "125 %".
    std::string percent_text() const;

    friend bool operator==(Zoom, Zoom) = default;

private:
    double m_factor = 1.0;
};

// $XDG_STATE_HOME (or ~/.local/state) / application id; empty without a home folder.
std::filesystem::path local_state_folder(std::string_view application_id);

// Reads the zoom kept in `folder`; 1 when there is no file or it holds no number.
Zoom load_zoom(std::filesystem::path const& folder);
// Writes the zoom into `folder` (created 0700 when missing) as a 0600 file, replacing the old
// one atomically. The text is the user's: "could not keep the zoom in DIR: reason".
std::expected<void, std::string> save_zoom(std::filesystem::path const& folder, Zoom zoom);

} // namespace dbc::ui
