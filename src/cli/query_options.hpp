#pragma once

// The command line of db-client-query.

#include "engines/engine.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dbc::cli {

enum class Source : std::uint8_t { Sample, Sqlite, Postgres, Mysql };
enum class OutputFormat : std::uint8_t { Table, Csv, Json };

struct QueryOptions {
    Source source = Source::Sample;
    std::string file_path;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> user;
    std::optional<std::string> database;
    // Exactly one of: a statement, the catalog, the sample workspace's default SQL.
    std::optional<std::string> sql;
    bool catalog = false;
    OutputFormat format = OutputFormat::Table;
    // Rows a statement's result takes before it is cut; 0 for all of them.
    std::size_t max_rows = ResultLimits::default_max_rows;
    bool help = false;
};

// Reads the arguments after the program name. The error is a one-line reason; the caller adds
// the usage text.
std::expected<QueryOptions, std::string> parse_query_options(std::span<char const* const> args);

std::string_view query_usage();

// The profile the options describe, without its password.
ConnectionProfile profile_from_options(QueryOptions const& options);

} // namespace dbc::cli
