#pragma once

// The modal form that describes a new connection: name, engine, and either the server's
// host, port, database, user and password or an SQLite file path.

#include "engines/engine.hpp"
#include "platform/ui/events.hpp"
#include "platform/ui/scene.hpp"
#include "platform/ui/text_renderer.hpp"
#include "platform/ui/theme.hpp"

#include <optional>

namespace dbc::view {

class ConnectionDialog {
public:
    // Opens on a new connection with the default values.
    void open_with_defaults();
    void close();
    bool is_open() const { return m_open; }

private:
    bool m_open = false;
};

} // namespace dbc::view
