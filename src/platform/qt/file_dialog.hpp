#pragma once

// The save portal's Qt backend: a non-blocking QFileDialog over the window.

#include "platform/ui/portal.hpp"

#include <memory>

class QWidget;

namespace dbc::ui::qt {

std::shared_ptr<PortalBackend> make_file_dialog_backend(QWidget* parent);

} // namespace dbc::ui::qt
