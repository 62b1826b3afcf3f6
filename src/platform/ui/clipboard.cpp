/*
 * Reads and writes the system clipboard through Qt, converting between UTF-8 and QString.
 */
#include "platform/ui/clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace dbc::ui {

void set_clipboard_text(std::string_view text) {
    // Without a QGuiApplication there is no clipboard to reach, so the call returns without
    // effect.
    if (!QGuiApplication::instance())
        return;
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::string clipboard_text() {
    if (!QGuiApplication::instance())
        return {};
    // toStdString yields UTF-8.
    return QGuiApplication::clipboard()->text().toStdString();
}

} // namespace dbc::ui
