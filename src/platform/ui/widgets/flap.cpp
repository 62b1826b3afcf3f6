/*
 * Eases a panel between hidden (0) and shown (1): step_toward moves progress exponentially toward
 * a target and snaps once it is within 0.001, and slide maps the clamped value through a
 * smoothstep curve.
 */
#include "platform/ui/widgets/flap.hpp"

#include <algorithm>
#include <cmath>

namespace dbc::ui {

double FlapState::reveal() const {
    return std::clamp(progress, 0.0, 1.0);
}

double FlapState::slide() const {
    double const p = reveal();
    return p * p * (3.0 - 2.0 * p);
}

void FlapState::step_toward(double target, double dt) {
    dt = std::clamp(dt, 0.0, 0.1);
    progress += (1.0 - std::exp(-14.0 * dt)) * (target - progress);
    if (std::abs(progress - target) < 0.001) {
        progress = target;
    }
}

bool FlapState::settled(double target) const {
    return std::abs(progress - target) < 0.001;
}

} // namespace dbc::ui
