#pragma once

// The save portal's Qt backend: a non-blocking QFileDialog over the window.
//
// A save never replaces a file (the application creates the chosen file exclusively), so the
// dialog never offers to: choosing an existing file keeps the dialog open and says why.

#include "platform/ui/portal.hpp"

#include <memory>

class QFileDialog;
class QString;
class QWidget;

namespace dbc::ui::qt {

std::shared_ptr<PortalBackend> make_file_dialog_backend(QWidget* parent);

// The text shown when the chosen file already exists.
QString existing_file_message(QString const& file_name);

// Builds the dialog for one request, answering `reply` when it closes (a path or a
// cancellation). UI thread. The dialog deletes itself when closed.
QFileDialog* make_save_dialog(PickRequest const& request, QWidget* parent,
                              std::shared_ptr<PickReply> reply);
// The same for an existing file to open.
QFileDialog* make_open_dialog(PickRequest const& request, QWidget* parent,
                              std::shared_ptr<PickReply> reply);

} // namespace dbc::ui::qt
