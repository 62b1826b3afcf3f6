#include "app/ui/connection_dialog.hpp"

namespace dbc::view {

void ConnectionDialog::open_with_defaults() {
    m_open = true;
}

void ConnectionDialog::close() {
    m_open = false;
}

} // namespace dbc::view
