#pragma once

// State of a panel that slides in and out (the navigation flap).

#include <cstdint>
#include <optional>

namespace dbc::ui {

enum class FlapMode : std::uint8_t { Closed = 0, Open = 1, Automatic = 2 };

struct FlapState {
    double progress = 1.0; // 0 hidden … 1 shown
    FlapMode mode = FlapMode::Open;
    std::optional<bool> narrow; // unknown until the first layout
    bool wide_preference_open = true;

    // How much of the panel is shown, 0…1 (progress clamped).
    double reveal() const;
    // Eased reveal for sliding motion, 0…1: slow at both ends.
    double slide() const;

    // One animation step toward `target` after `dt` seconds (capped at 0.1):
    // progress += (1 − e^(−14·dt)) × (target − progress), snapping within 0.001.
    void step_toward(double target, double dt);
    bool settled(double target) const;
};

} // namespace dbc::ui
