/*
 * Computes relative luminance from clamped, linearised sRGB channels, and the contrast ratio of
 * two colours from it.
 */
#include "platform/ui/geometry.hpp"

namespace dbc::ui {

namespace {
double linear(float channel) {
    double const c = std::clamp(static_cast<double>(channel), 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
} // namespace

double Color::luminance() const {
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

double contrast_ratio(Color a, Color b) {
    double const la = a.luminance(), lb = b.luminance();
    // Order does not matter: white against black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace dbc::ui
