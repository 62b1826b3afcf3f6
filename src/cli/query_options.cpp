/*
 * Parses db-client-query's command line into QueryOptions and turns those into a connection
 * profile. Parsing walks the arguments once and counts sources and actions as it goes. Parser
 * supplies each option's value from "--name=value" or from the next argument. The checks that need
 * the whole line run after the loop: exactly one source, exactly one action, and server options
 * only with a server. A help request skips those checks. profile_from_options then starts from the
 * engine's defaults and overrides only the fields that were given.
 */
#include "cli/query_options.hpp"

#include "doc/sample.hpp"

#include <fmt/format.h>

#include <charconv>

namespace dbc::cli {

namespace {

constexpr std::string_view k_usage =
    R"(Usage: db-client-query SOURCE (-c SQL | --catalog | --sample-sql) [--format table|csv|json]

Sources (exactly one):
  --sample              the built-in in-memory sample database
  --sqlite PATH         a SQLite database file or file: URI (created when missing)
  --postgres            a PostgreSQL server
  --mysql               a MySQL or MariaDB server
Server options (with --postgres or --mysql):
  --host HOST           default localhost
  --port PORT           default 5432 or 3306
  --user USER
  --database NAME
  The password is read from DB_CLIENT_PASSWORD, or asked for on the terminal.
What to run (exactly one):
  -c SQL, --command SQL one SQL statement
  --catalog             the schemas, tables and views with columns, keys, indexes and row counts
  --sample-sql          the sample workspace's default query
Output:
  --format FORMAT       table (default), csv or json
  --max-rows N          stop after N rows (default 1000); 0 for every row. CSV and JSON are
                        written as the rows arrive; the table holds them to align them
  -h, --help            this text
)";

struct Parser {
    std::span<char const* const> args;
    std::size_t next = 0;

    // The value of an option: "--name=value" or the following argument.
    std::expected<std::string, std::string> value(std::string_view name,
                                                  std::optional<std::string_view> inline_value) {
        if (inline_value)
            return std::string(*inline_value);
        if (next >= args.size())
            return std::unexpected(fmt::format("{} needs a value", name));
        // A following argument that looks like an option is still taken as the value, so "--user
        // --host" makes "--host" the user name.
        return std::string(args[next++]);
    }
};

std::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
    unsigned value = 0;
    auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, trailing characters, zero and anything above 65535. from_chars also
    // fails on a leading blank or sign, so " 80" and "+80" are invalid.
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::unexpected(fmt::format("invalid port: {}", text));
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::string_view query_usage() {
    return k_usage;
}

std::expected<QueryOptions, std::string> parse_query_options(std::span<char const* const> args) {
    QueryOptions options;
    Parser parser{args};
    int sources = 0;
    int actions = 0;
    bool sample_sql = false;
    while (parser.next < args.size()) {
        std::string_view arg = args[parser.next++];
        std::optional<std::string_view> inline_value;
        // Only long options may carry "=value". "-c=x" stays whole and is reported as an unknown
        // argument.
        if (arg.starts_with("--")) {
            if (auto const equals = arg.find('='); equals != std::string_view::npos) {
                inline_value = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
            }
        }
        // flag makes an inline value on a valueless option an error, so "--sample=1" is rejected
        // rather than ignored.
        auto flag = [&]() -> std::expected<void, std::string> {
            if (inline_value)
                return std::unexpected(fmt::format("{} takes no value", arg));
            return {};
        };
        // take moves the option's value into the given field, a string or an optional string, and
        // reports a missing value.
        auto take = [&](auto& field) -> std::expected<void, std::string> {
            auto v = parser.value(arg, inline_value);
            if (!v)
                return std::unexpected(v.error());
            field = std::move(*v);
            return {};
        };
        std::expected<void, std::string> ok;
        if (arg == "-h" || arg == "--help") {
            ok = flag();
            options.help = true;
        } else if (arg == "--sample") {
            ok = flag();
            options.source = Source::Sample;
            // Every source option adds to the count, even when repeated, so two of them fail the
            // check after the loop.
            ++sources;
        } else if (arg == "--postgres") {
            ok = flag();
            options.source = Source::Postgres;
            ++sources;
        } else if (arg == "--mysql") {
            ok = flag();
            options.source = Source::Mysql;
            ++sources;
        } else if (arg == "--sqlite") {
            ok = take(options.file_path);
            options.source = Source::Sqlite;
            ++sources;
        } else if (arg == "--host") {
            ok = take(options.host);
        } else if (arg == "--user") {
            ok = take(options.user);
        } else if (arg == "--database") {
            ok = take(options.database);
        } else if (arg == "--port") {
            std::string text;
            ok = take(text);
            if (ok) {
                auto port = parse_port(text);
                if (!port)
                    return std::unexpected(port.error());
                options.port = *port;
            }
        } else if (arg == "-c" || arg == "--command") {
            ok = take(options.sql);
            ++actions;
        } else if (arg == "--catalog") {
            ok = flag();
            options.catalog = true;
            ++actions;
        } else if (arg == "--sample-sql") {
            ok = flag();
            sample_sql = true;
            ++actions;
        } else if (arg == "--max-rows") {
            std::string text;
            ok = take(text);
            if (ok) {
                std::size_t value = 0;
                auto const [end, ec] =
                    std::from_chars(text.data(), text.data() + text.size(), value);
                // Zero is accepted and, per the usage text, means every row. A negative number
                // fails because from_chars reads an unsigned value without a sign.
                if (ec != std::errc() || end != text.data() + text.size() || text.empty())
                    return std::unexpected(fmt::format("invalid row count: {}", text));
                options.max_rows = value;
            }
        } else if (arg == "--format") {
            std::string format;
            ok = take(format);
            if (ok) {
                if (format == "table")
                    options.format = OutputFormat::Table;
                else if (format == "csv")
                    options.format = OutputFormat::Csv;
                else if (format == "json")
                    options.format = OutputFormat::Json;
                else
                    return std::unexpected(fmt::format("unknown format: {}", format));
            }
        } else {
            // Anything unrecognised, including a bare positional argument, stops the parse and
            // names that argument.
            return std::unexpected(fmt::format("unknown argument: {}", arg));
        }
        if (!ok)
            return std::unexpected(ok.error());
    }
    // Help is returned before the source and action checks, so "-h" alone is valid. Errors found
    // during the loop still come first.
    if (options.help)
        return options;
    if (sources != 1)
        return std::unexpected(
            std::string("choose exactly one of --sample, --sqlite, --postgres, --mysql"));
    if (actions != 1)
        return std::unexpected(std::string("choose exactly one of -c, --catalog, --sample-sql"));
    bool const network = options.source == Source::Postgres || options.source == Source::Mysql;
    // These fields are optionals, so giving any of them, even with an empty value, counts as
    // given.
    if (!network && (options.host || options.port || options.user || options.database))
        return std::unexpected(
            std::string("--host, --port, --user and --database need --postgres or --mysql"));
    // The default query is filled in only after the checks, so "-c" together with "--sample-sql"
    // has already failed as two actions.
    if (sample_sql)
        options.sql = std::string(default_sql);
    return options;
}

ConnectionProfile profile_from_options(QueryOptions const& options) {
    switch (options.source) {
    case Source::Sample: {
        ConnectionProfile profile = ConnectionProfile::create(EngineKind::Sqlite);
        profile.host.clear();
        // ":memory:" is SQLite's name for a private in-memory database, so the sample touches no
        // file.
        profile.file_path = ":memory:";
        profile.is_sample = true;
        return profile;
    }
    case Source::Sqlite: {
        ConnectionProfile profile = ConnectionProfile::create(EngineKind::Sqlite);
        profile.host.clear();
        profile.file_path = options.file_path;
        return profile;
    }
    case Source::Postgres:
    case Source::Mysql:
        break;
    }
    // An omitted option keeps whatever create set for the engine, so only the given host, port,
    // user and database override the defaults.
    ConnectionProfile profile = ConnectionProfile::create(
        options.source == Source::Postgres ? EngineKind::Postgres : EngineKind::Mysql);
    if (options.host)
        profile.host = *options.host;
    if (options.port)
        profile.port = *options.port;
    if (options.user)
        profile.user = *options.user;
    if (options.database)
        profile.database = *options.database;
    return profile;
}

} // namespace dbc::cli
