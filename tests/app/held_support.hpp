#pragma once

// Statements held for confirmation, as the tests set and read them.

#include "app/session.hpp"

#include <optional>
#include <string>

namespace dbc::test {

// Holds `sql` for the active connection, as the confirmation check does; nullopt holds nothing.
inline void hold(DbSession& session, std::optional<std::string> sql) {
    auto const* active = session.active_profile();
    if (!sql || active == nullptr) {
        session.pending_confirmation.reset();
        return;
    }
    session.pending_confirmation = HeldStatement{std::move(*sql), active->id};
}

// The held statement's SQL; nullopt when nothing is held.
inline std::optional<std::string> held_sql(DbSession const& session) {
    if (!session.pending_confirmation)
        return std::nullopt;
    return session.pending_confirmation->sql;
}

} // namespace dbc::test
