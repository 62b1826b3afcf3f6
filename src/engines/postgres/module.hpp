#pragma once

// The table of functions the PostgreSQL engine module (libdbc_engine_postgres.so, linked with
// libpq) hands out; the Connection and CancelToken of postgres_connection.hpp forward through it.
// Module and program are built together from one tree, so the records cross as they are.

#include "engines/postgres/postgres_connection.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dbc::postgres {

struct Session;
struct CancelState;

// Raised whenever the table or the records crossing it change shape.
inline constexpr std::uint32_t k_module_abi = 5;

struct ModuleApi {
    std::uint32_t abi = k_module_abi;
    std::expected<Session*, std::string> (*open)(ConnectionProfile const& profile,
                                                 PasswordNeed* need);
    void (*close)(Session* session);
    std::expected<Catalog, std::string> (*list_catalog)(Session& session);
    std::expected<Catalog, std::string> (*list_relations)(Session& session);
    std::expected<Catalog, std::string> (*list_details)(Session& session);
    std::expected<Catalog, std::string> (*list_details_of)(Session& session,
                                                           std::span<RelationRef const> only);
    BatchCounts (*count_relations)(Session& session, std::span<RelationRef const> relations,
                                   CountBatchLimits limits);
    std::expected<QueryResult, std::string> (*execute)(Session& session, std::string_view sql,
                                                       ResultLimits const& limits);
    std::expected<QueryResult, std::string> (*execute_with_parameters)(
        Session& session, std::string_view sql, std::span<Cell const> parameters,
        ResultLimits const& limits);
    std::expected<std::optional<QueryResult>, std::string> (*execute_if_read_only)(
        Session& session, std::string_view sql, ResultLimits const& limits);
    pg_conn* (*native_handle)(Session const& session);
    // Null when the connection cannot hand out a token.
    CancelState* (*cancel_state)(Session const& session);
    void (*free_cancel_state)(CancelState* state);
    void (*send_cancel)(CancelState const& state);
    bool (*cancel_in_flight)(CancelState const& state);
    std::optional<std::string> (*connection_lost)(Session& session);
    TransactionState (*transaction_state)(Session& session);
    LinkSecurity (*link_security)(Session const& session);
    std::optional<std::size_t> (*error_offset)(Session const& session);
};

inline constexpr char const* k_module_file = "libdbc_engine_postgres.so";
inline constexpr char const* k_module_entry = "dbc_postgres_engine_module";

} // namespace dbc::postgres
