#pragma once

#include "engines/engine.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace dbc::mysql {

// The options a connection was opened with and the server's id of that connection: enough to
// open a second connection and send "KILL QUERY {id}". Usable from any thread.
class KillTarget {
public:
    struct State;
    explicit KillTarget(std::shared_ptr<State const> state) : m_state(std::move(state)) {}

    // Opens a connection with the same options and kills the running query. Failures are ignored.
    void kill_query() const;

private:
    std::shared_ptr<State const> m_state;
};

class Connection {
public:
    static std::expected<Connection, std::string> open(ConnectionProfile const& profile);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    std::expected<Catalog, std::string> list_catalog();
    std::expected<QueryResult, std::string> execute(std::string_view sql);
    KillTarget kill_target() const;

    struct Impl;

private:
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace dbc::mysql
