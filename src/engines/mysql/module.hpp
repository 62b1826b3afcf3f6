#pragma once

// The table of functions the MySQL engine module (libdbc_engine_mysql.so, linked with MariaDB
// Connector/C) hands out; the Connection and KillTarget of mysql_connection.hpp forward through
// it. Module and program are built together from one tree, so the records cross as they are.

#include "engines/mysql/mysql_connection.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dbc::mysql {

struct Session;
struct KillState;

// Raised whenever the table or the records crossing it change shape.
inline constexpr std::uint32_t k_module_abi = 5;

struct ModuleApi {
    std::uint32_t abi = k_module_abi;
    std::expected<Session*, std::string> (*open)(ConnectionProfile const& profile,
                                                 PasswordNeed* need);
    void (*close)(Session* session);
    std::expected<Catalog, std::string> (*list_catalog)(Session& session, CountLimits limits);
    std::expected<Catalog, std::string> (*list_catalog_per_table)(Session& session);
    std::expected<Catalog, std::string> (*list_relations)(Session& session);
    std::expected<Catalog, std::string> (*list_details_of)(Session& session,
                                                           std::span<RelationRef const> only);
    BatchCounts (*count_relations)(Session& session, std::span<RelationRef const> relations,
                                   CountBatchLimits limits);
    std::expected<QueryResult, std::string> (*execute)(Session& session, std::string_view sql,
                                                       ResultLimits const& limits);
    std::expected<QueryResult, std::string> (*execute_with_parameters)(
        Session& session, std::string_view sql, std::span<Cell const> parameters,
        ResultLimits const& limits);
    KillState* (*kill_state)(Session const& session);
    void (*free_kill_state)(KillState* state);
    void (*kill_query)(KillState const& state);
    bool (*kill_in_flight)(KillState const& state);
    std::uint32_t (*connection_id)(KillState const& state);
    std::optional<std::string> (*connection_lost)(Session& session);
    TransactionState (*transaction_state)(Session& session);
    LinkSecurity (*link_security)(Session const& session);
};

inline constexpr char const* k_module_file = "libdbc_engine_mysql.so";
inline constexpr char const* k_module_entry = "dbc_mysql_engine_module";

} // namespace dbc::mysql
