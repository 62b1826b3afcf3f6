/*
 * Reads the desktop colour scheme once and can keep following it. start() first honours the
 * DB_CLIENT_COLOR_SCHEME override, then asks the portal on the session bus with ReadOne, falling
 * back to Read. The variant-wrapped reply is unwrapped into a number, and scheme_from_portal maps
 * that number to dark or light. When following, SettingChanged signals reach setting_changed,
 * which keeps only the appearance key and calls the change callback when the scheme differs from
 * m_current, the state both paths share.
 */
#include "platform/qt/color_scheme.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

#include <cstdlib>

namespace dbc::ui::qt {

namespace {

constexpr char const* k_service = "org.freedesktop.portal.Desktop";
constexpr char const* k_path = "/org/freedesktop/portal/desktop";
constexpr char const* k_interface = "org.freedesktop.portal.Settings";
constexpr char const* k_group = "org.freedesktop.appearance";
constexpr char const* k_key = "color-scheme";
// A portal that is slow to answer leaves the window light rather than late.
constexpr int k_read_timeout_ms = 500;

// The number inside the variants the portal wraps it in (Read wraps twice, ReadOne once).
std::optional<std::uint32_t> unwrap(QVariant value) {
    // Peels at most four wrapper layers; a reply nested deeper, or one that never reaches a
    // number, gives nothing.
    for (int depth = 0; depth < 4; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
            continue;
        }
        // A value still marshalled as a QDBusArgument is demarshalled into a QDBusVariant so the
        // next pass can look inside it.
        if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            QDBusVariant inner;
            value.value<QDBusArgument>() >> inner;
            value = inner.variant();
            continue;
        }
        // At the innermost layer the value must convert to an unsigned number; a string there
        // gives nothing. Example: Read's variant(variant(1)) takes two unwrapping passes, then
        // returns 1.
        bool ok = false;
        uint const n = value.toUInt(&ok);
        return ok ? std::optional<std::uint32_t>(n) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> read(QDBusConnection& bus, char const* method) {
    QDBusMessage call = QDBusMessage::createMethodCall(k_service, k_path, k_interface, method);
    call << QString::fromLatin1(k_group) << QString::fromLatin1(k_key);
    // Blocks the calling thread for at most k_read_timeout_ms; an error reply, a timeout or an
    // empty argument list all give nothing.
    QDBusMessage const reply = bus.call(call, QDBus::Block, k_read_timeout_ms);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrap(reply.arguments().constFirst());
}

} // namespace

// Only 1 is dark: 0, 2 or any other number falls to light.
ColorScheme scheme_from_portal(std::uint32_t value) {
    return value == 1 ? ColorScheme::Dark : ColorScheme::Light;
}

std::optional<ColorScheme> scheme_from_override(std::string_view text) {
    if (text == "dark")
        return ColorScheme::Dark;
    if (text == "light")
        return ColorScheme::Light;
    return std::nullopt;
}

ColorSchemeWatch::ColorSchemeWatch(std::function<void(ColorScheme)> on_change)
    : m_on_change(std::move(on_change)) {}

ColorScheme ColorSchemeWatch::start(bool follow) {
    // A value other than dark or light is ignored and the portal is asked as usual; a recognised
    // one returns before subscribing, so `follow` then has no effect.
    if (char const* forced = std::getenv("DB_CLIENT_COLOR_SCHEME")) {
        if (auto scheme = scheme_from_override(forced)) {
            m_current = *scheme;
            return m_current;
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the scheme stays at its initial light.
    if (!bus.isConnected())
        return m_current;
    // ReadOne is the current method; portals before version 2 have only Read.
    auto value = read(bus, "ReadOne");
    if (!value)
        value = read(bus, "Read");
    // If both reads fail, m_current keeps its previous value.
    if (value)
        m_current = scheme_from_portal(*value);
    if (follow) {
        // The empty service name accepts the signal from any sender on this path and interface;
        // the SLOT string must match setting_changed's signature or the connection is not made.
        bus.connect(QString(), QString::fromLatin1(k_path), QString::fromLatin1(k_interface),
                    QStringLiteral("SettingChanged"), this,
                    SLOT(setting_changed(QString, QString, QDBusVariant)));
    }
    return m_current;
}

void ColorSchemeWatch::setting_changed(QString const& group, QString const& key,
                                       QDBusVariant const& value) {
    if (group != QLatin1String(k_group) || key != QLatin1String(k_key))
        return;
    auto const number = unwrap(value.variant());
    if (!number)
        return;
    ColorScheme const scheme = scheme_from_portal(*number);
    // Repeated signals carrying the same scheme are dropped, so on_change fires only on a real
    // change.
    if (scheme == m_current)
        return;
    m_current = scheme;
    if (m_on_change)
        m_on_change(scheme);
}

} // namespace dbc::ui::qt
