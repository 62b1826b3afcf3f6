/*
 * Turns the argument vector of db-client-workspace into an Options value: the folder from the
 * first argument and a Command variant chosen by the second. parse_options dispatches on the
 * command word. Commands with plain arguments have their count checked by one lambda, while
 * add-connection, save-query and compact go through split_flags, which separates --name value
 * pairs from positional arguments against a per-command list of accepted names. UUID, engine and
 * port text are checked by small helpers that return the message shown to the user, and every
 * failure comes back as a one-line std::unexpected string.
 */
#include "cli/workspace/options.hpp"

#include "engines/engine.hpp"
#include "engines/uuid.hpp"

#include <fmt/format.h>

#include <charconv>
#include <map>

namespace dbc::workspace_cli {

namespace {

// Parses and re-serialises the id, so the returned text is Uuid's own form of it rather than the
// text as typed; `what` only names the argument in the error, e.g. "--id" or "ID".
std::expected<std::string, std::string> uuid_argument(std::string_view what,
                                                      std::string_view text) {
    auto id = Uuid::parse(text);
    if (!id)
        return std::unexpected(fmt::format("{} must be a UUID, got \"{}\"", what, text));
    return id->to_string();
}

// Only the three exact lower-case names are accepted; "SQLite" or "pg" is an error.
std::expected<EngineKind, std::string> engine_argument(std::string_view text) {
    if (text == "sqlite")
        return EngineKind::Sqlite;
    if (text == "postgres")
        return EngineKind::Postgres;
    if (text == "mysql")
        return EngineKind::Mysql;
    return std::unexpected(
        fmt::format("--engine must be sqlite, postgres or mysql, got \"{}\"", text));
}

std::expected<std::uint16_t, std::string> port_argument(std::string_view text) {
    unsigned value = 0;
    // from_chars into an unsigned rejects a sign, leading spaces and values too large for
    // unsigned; the end check rejects trailing text, so "80x" fails, and the range check rejects
    // 70000, which fits in unsigned but not in 16 bits.
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535)
        return std::unexpected(
            fmt::format("--port must be a number from 0 to 65535, got \"{}\"", text));
    return static_cast<std::uint16_t>(value);
}

// Splits "--flag value" pairs off `args` (from `first` on) into `flags`; anything else is
// positional. Only the names in `known` are accepted.
std::expected<std::vector<std::string>, std::string>
split_flags(std::vector<std::string> const& args, std::size_t first,
            std::initializer_list<std::string_view> known,
            std::map<std::string, std::string, std::less<>>& flags) {
    std::vector<std::string> positional;
    bool options_ended = false;
    for (std::size_t i = first; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Only the first bare "--" is consumed; after it every argument, even another "--" or
        // "--id", is positional, so save-query can take an SQL text that starts with "--".
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
        // A single-dash argument such as "-x" is not an option here and lands among the
        // positionals.
        if (options_ended || !arg.starts_with("--")) {
            positional.push_back(args[i]);
            continue;
        }
        std::string name(arg.substr(2));
        std::string value;
        bool has_value = false;
        // The --name=value form splits at the first '=', so "--name=a=b" gives the name "name" and
        // the value "a=b"; an empty value after '=' still counts as given.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            has_value = true;
        }
        bool is_known = false;
        for (auto k : known)
            is_known = is_known || k == name;
        // The name is checked before its value is looked for, so an unknown option is reported
        // even when it is the last argument.
        if (!is_known)
            return std::unexpected(fmt::format("unknown option --{}", name));
        if (!has_value) {
            if (i + 1 >= args.size())
                return std::unexpected(fmt::format("option --{} needs a value", name));
            // The next argument is taken as the value whatever it looks like, so "--name --host"
            // sets name to "--host".
            value = args[++i];
        }
        // A repeated option is an error rather than last-wins, also across the two spellings, e.g.
        // --port 1 --port=2.
        if (flags.contains(name))
            return std::unexpected(fmt::format("option --{} is given twice", name));
        flags.emplace(std::move(name), std::move(value));
    }
    return positional;
}

std::expected<Command, std::string> add_connection(std::vector<std::string> const& args) {
    std::map<std::string, std::string, std::less<>> flags;
    // Arguments 0 and 1 are DIR and the command word, so flags are sought from index 2.
    auto positional = split_flags(args, 2,
                                  {"id", "name", "engine", "host", "port", "database", "user",
                                   "file-path", "ssh-host", "ssh-port", "ssh-user", "ssh-key-file"},
                                  flags);
    if (!positional)
        return std::unexpected(positional.error());
    if (!positional->empty())
        return std::unexpected(
            fmt::format("add-connection takes only options, got \"{}\"", positional->front()));
    if (!flags.contains("name"))
        return std::unexpected(std::string("add-connection needs --name"));

    // Without --engine the profile is built for Postgres.
    EngineKind kind = EngineKind::Postgres;
    if (auto it = flags.find("engine"); it != flags.end()) {
        auto engine = engine_argument(it->second);
        if (!engine)
            return std::unexpected(engine.error());
        kind = *engine;
    }
    // The profile is created only once the engine is known, since create takes the kind; the flags
    // given below then overwrite its fields.
    auto profile = ConnectionProfile::create(kind);
    if (auto it = flags.find("id"); it != flags.end()) {
        auto id = uuid_argument("--id", it->second);
        if (!id)
            return std::unexpected(id.error());
        // uuid_argument has already shown that the text parses, so dereferencing this second parse
        // does not meet an empty result.
        profile.id = *Uuid::parse(*id);
    }
    if (auto it = flags.find("port"); it != flags.end()) {
        auto port = port_argument(it->second);
        if (!port)
            return std::unexpected(port.error());
        profile.port = *port;
    }
    // operator[] cannot insert here because --name was required above; an empty value such as
    // --name= is still accepted.
    profile.name = flags["name"];
    if (auto it = flags.find("host"); it != flags.end())
        profile.host = it->second;
    if (auto it = flags.find("database"); it != flags.end())
        profile.database = it->second;
    if (auto it = flags.find("user"); it != flags.end())
        profile.user = it->second;
    if (auto it = flags.find("file-path"); it != flags.end())
        profile.file_path = it->second;
    if (auto it = flags.find("ssh-host"); it != flags.end())
        profile.ssh.host = it->second;
    if (auto it = flags.find("ssh-port"); it != flags.end()) {
        auto port = port_argument(it->second);
        if (!port)
            return std::unexpected(port.error());
        profile.ssh.port = *port;
    }
    if (auto it = flags.find("ssh-user"); it != flags.end())
        profile.ssh.user = it->second;
    if (auto it = flags.find("ssh-key-file"); it != flags.end())
        profile.ssh.key_file = it->second;
    // The id printed after applying is read from the profile, so it is the --id given or whatever
    // create put there.
    return ApplyAction{add_connection_action(profile), profile.id.to_string()};
}

std::expected<Command, std::string> save_query(std::vector<std::string> const& args) {
    std::map<std::string, std::string, std::less<>> flags;
    auto positional = split_flags(args, 2, {"id"}, flags);
    if (!positional)
        return std::unexpected(positional.error());
    // Both NAME and SQL must be positional; to pass SQL beginning with "--" the caller puts "--"
    // before them.
    if (positional->size() != 2)
        return std::unexpected(std::string("save-query needs NAME and SQL"));
    // new_saved_query_action returns the DbAction variant; std::get unwraps its SaveQuery
    // alternative so that --id can overwrite its id.
    auto action =
        std::get<db_action::SaveQuery>(new_saved_query_action((*positional)[0], (*positional)[1]));
    if (auto it = flags.find("id"); it != flags.end()) {
        auto id = uuid_argument("--id", it->second);
        if (!id)
            return std::unexpected(id.error());
        action.id = *id;
    }
    // The id is copied out first because the braced initialiser below evaluates left to right, so
    // reading action.id there would see a moved-from string.
    auto id = action.id;
    return ApplyAction{std::move(action), std::move(id)};
}

} // namespace

std::string usage() {
    return R"(Usage: db-client-workspace DIR COMMAND [ARGUMENTS]

Reads and edits the shared workspace document stored in the folder DIR.

Reading:
  connections                 the saved connections as a JSON array
  queries                     the saved queries as a JSON array
  editor                      the SQL editor text, as it is
  heads                       the document heads as a JSON array of change hashes
  stats                       one JSON object: changes, waiting changes, log files,
                              snapshot files, bytes on disk and heads

Editing (each edit is one change, merged with the other writers of DIR):
  apply JSON                  apply a "db_client.action" payload, e.g.
                              '{"RemoveQuery":{"id":"…"}}'
  add-connection --name NAME [--id UUID] [--engine sqlite|postgres|mysql]
                 [--host HOST] [--port PORT] [--database DB] [--user USER]
                 [--file-path PATH] [--ssh-host HOST] [--ssh-port PORT]
                 [--ssh-user USER] [--ssh-key-file PATH]
                              prints the connection's id
  remove-connection ID
  rename-connection ID NAME
  save-query [--id UUID] [--] NAME SQL
                              prints the query's id ("--" ends the options, for
                              an SQL text that starts with "--")
  remove-query ID
  set-editor TEXT

Maintenance:
  compact [--keep-recent SECONDS]
                              write one snapshot of every change and remove the logs
                              and snapshots it replaces; a log is kept while its
                              writer holds it or was written to in the last SECONDS
                              (default 600); prints a JSON summary

Passwords are never stored; there is no option for one.
Exit status: 0 done, 1 the edit or the folder failed, 2 usage error.
)";
}

std::expected<Options, std::string> parse_options(std::vector<std::string> const& args) {
    // Help is recognised only in the first two positions, so both "--help" and "DIR --help" show
    // it, while a --help after the command word is treated as an ordinary argument of that
    // command.
    for (std::size_t i = 0; i < args.size() && i < 2; ++i) {
        if (args[i] == "--help" || args[i] == "-h")
            return Options{{}, ShowHelp{}};
    }
    if (args.size() < 2)
        return std::unexpected(std::string("expected a folder and a command"));
    Options options;
    options.folder = args[0];
    std::string const& command = args[1];
    // rest counts the command's own arguments; exactly turns a wrong count into "COMMAND needs
    // WHAT", e.g. "heads needs no arguments".
    auto const rest = args.size() - 2;
    auto exactly = [&](std::size_t n, std::string_view what) -> std::expected<void, std::string> {
        if (rest != n)
            return std::unexpected(fmt::format("{} needs {}", command, what));
        return {};
    };

    static std::map<std::string, ReadCommand, std::less<>> const reads = {
        {"connections", ReadCommand::Connections},
        {"queries", ReadCommand::Queries},
        {"editor", ReadCommand::Editor},
        {"heads", ReadCommand::Heads},
        {"stats", ReadCommand::Stats},
    };
    if (auto it = reads.find(command); it != reads.end()) {
        if (auto r = exactly(0, "no arguments"); !r)
            return std::unexpected(r.error());
        options.command = it->second;
        return options;
    }
    if (command == "apply") {
        if (auto r = exactly(1, "one JSON payload"); !r)
            return std::unexpected(r.error());
        options.command = ApplyPayload{args[2]};
        return options;
    }
    if (command == "add-connection") {
        auto built = add_connection(args);
        if (!built)
            return std::unexpected(built.error());
        options.command = std::move(*built);
        return options;
    }
    if (command == "save-query") {
        auto built = save_query(args);
        if (!built)
            return std::unexpected(built.error());
        options.command = std::move(*built);
        return options;
    }
    if (command == "compact") {
        std::map<std::string, std::string, std::less<>> flags;
        auto positional = split_flags(args, 2, {"keep-recent"}, flags);
        if (!positional)
            return std::unexpected(positional.error());
        if (!positional->empty())
            return std::unexpected(
                fmt::format("compact takes only options, got \"{}\"", positional->front()));
        Compact compact;
        if (auto it = flags.find("keep-recent"); it != flags.end()) {
            std::string_view const text = it->second;
            // Parsed straight into the uint32 field, so the default 600 stays when the option is
            // absent, and a negative, over-large or partly numeric value fails here as a usage
            // error.
            auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(),
                                                      compact.keep_recent_seconds);
            if (error != std::errc() || end != text.data() + text.size())
                return std::unexpected(
                    fmt::format("--keep-recent must be a number of seconds, got \"{}\"", text));
        }
        options.command = compact;
        return options;
    }
    if (command == "set-editor") {
        if (auto r = exactly(1, "TEXT"); !r)
            return std::unexpected(r.error());
        options.command = SetEditor{args[2]};
        return options;
    }
    // Both remove commands share the count and UUID checks; printed_id stays empty, so nothing
    // extra is printed after applying.
    if (command == "remove-connection" || command == "remove-query") {
        if (auto r = exactly(1, "ID"); !r)
            return std::unexpected(r.error());
        auto id = uuid_argument("ID", args[2]);
        if (!id)
            return std::unexpected(id.error());
        if (command == "remove-connection")
            options.command = ApplyAction{db_action::RemoveConnection{*id}, {}};
        else
            options.command = ApplyAction{db_action::RemoveQuery{*id}, {}};
        return options;
    }
    if (command == "rename-connection") {
        if (auto r = exactly(2, "ID and NAME"); !r)
            return std::unexpected(r.error());
        auto id = uuid_argument("ID", args[2]);
        if (!id)
            return std::unexpected(id.error());
        options.command = ApplyAction{db_action::RenameConnection{*id, args[3]}, {}};
        return options;
    }
    return std::unexpected(fmt::format("unknown command \"{}\"", command));
}

} // namespace dbc::workspace_cli
