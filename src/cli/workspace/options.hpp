#pragma once

// Command line of db-client-workspace: DIR, a command and its arguments.

#include "actions/model.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace dbc::workspace_cli {

enum class ReadCommand { Connections, Queries, Editor, Heads, Stats };

// Decode a payload and dispatch it; `payload` is the JSON text as given.
struct ApplyPayload {
    std::string payload;
};

// One of the convenience forms, already built; `printed_id` is written to standard
// output after the action was applied (the new connection's or query's id).
struct ApplyAction {
    DbAction action;
    std::string printed_id;
};

struct SetEditor {
    std::string text;
};

// Write a snapshot and remove the files it replaces; logs written to within the last
// `keep_recent_seconds` are kept.
struct Compact {
    std::uint32_t keep_recent_seconds = 600;
};

struct ShowHelp {};

using Command = std::variant<ReadCommand, ApplyPayload, ApplyAction, SetEditor, Compact, ShowHelp>;

struct Options {
    std::filesystem::path folder;
    Command command;
};

// The usage text printed by --help and after a usage error.
std::string usage();

// Parses argv[1…]; the error is a one-line usage message.
std::expected<Options, std::string> parse_options(std::vector<std::string> const& args);

} // namespace dbc::workspace_cli
