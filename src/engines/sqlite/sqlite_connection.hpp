#pragma once

#include "engines/engine.hpp"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace dbc::sqlite {

// A shared, lock-protected reference to a connection's database handle. Usable from any thread;
// the connection clears it when it closes, after which interrupt() does nothing.
class InterruptHandle {
public:
    struct State;
    explicit InterruptHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // Stops the statement the connection is executing, if it is still open.
    void interrupt() const;

private:
    std::shared_ptr<State> m_state;
};

class Connection {
public:
    // Opens profile.file_path (a path or a SQLite URI) read-write, creating it when missing.
    static std::expected<Connection, std::string> open(ConnectionProfile const& profile);
    // The in-memory sample database with its schema and data.
    static std::expected<Connection, std::string> open_sample();

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    std::expected<Catalog, std::string> list_catalog();
    std::expected<QueryResult, std::string> execute(std::string_view sql);
    InterruptHandle interrupt_handle() const;

    struct Impl;

private:
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace dbc::sqlite
