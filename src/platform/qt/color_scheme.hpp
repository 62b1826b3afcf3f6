#pragma once

// The desktop's colour scheme, read from the XDG desktop portal's Settings interface
// (org.freedesktop.appearance color-scheme: 1 prefers dark, 0 and 2 do not) at start and
// followed through its SettingChanged signal. Without a session bus or a portal the scheme is
// light. DB_CLIENT_COLOR_SCHEME=dark|light overrides the portal (tests, screenshots).

#include "platform/ui/theme.hpp"

#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace dbc::ui::qt {

// The portal's value as a scheme: 1 is dark, anything else light.
ColorScheme scheme_from_portal(std::uint32_t value);
// The override's value: "dark" or "light"; nothing for anything else.
std::optional<ColorScheme> scheme_from_override(std::string_view text);

class ColorSchemeWatch final : public QObject {
    Q_OBJECT
public:
    // `on_change` runs on the UI thread when the desktop's scheme changes after start().
    explicit ColorSchemeWatch(std::function<void(ColorScheme)> on_change);

    // Reads the scheme (waiting at most a moment for the portal) and, unless overridden,
    // subscribes to its changes. `follow` false reads once (screenshots).
    ColorScheme start(bool follow);
    ColorScheme current() const { return m_current; }

private slots:
    void setting_changed(QString const& group, QString const& key, QDBusVariant const& value);

private:
    std::function<void(ColorScheme)> m_on_change;
    ColorScheme m_current = ColorScheme::Light;
};

} // namespace dbc::ui::qt
