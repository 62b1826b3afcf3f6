// db-client-workspace: reads and edits the shared workspace document in a folder, with
// the same decoder, action framework and document layout as the application. Every edit
// is one change appended to this process's own log, so several writers may work on one
// folder at once.

#include "actions/payload_json.hpp"
#include "cli/workspace/options.hpp"
#include "doc/workspace_actions.hpp"
#include "doc/workspace_document.hpp"
#include "doc/workspace_seed.hpp"
#include "platform/actions/dispatch.hpp"
#include "platform/doc/persist.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

namespace {

using namespace dbc;
using namespace dbc::workspace_cli;

// Usage errors exit with 2 and every other failure with 1, so scripts can tell a bad command line
// from a failed command.
constexpr int k_exit_failed = 1;
constexpr int k_exit_usage = 2;

void print_json(nlohmann::ordered_json const& value) {
    // One line per value; replace writes invalid UTF-8 as replacement characters instead of
    // throwing.
    std::cout << value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// Problems found while opening are warnings only; the command still runs.
void report_problems(persist::StoredDocument const& stored) {
    for (auto const& problem : stored.problems())
        std::cerr << "db-client-workspace: warning: " << problem << '\n';
}

int read(persist::StoredDocument const& stored, ReadCommand command) {
    auto const& document = stored.document();
    switch (command) {
    case ReadCommand::Connections: {
        auto out = nlohmann::ordered_json::array();
        for (auto const& p : read_connections(document)) {
            out.push_back({{"id", p.id.to_string()},
                           {"name", p.name},
                           {"engine", engine_name(p.engine)},
                           {"host", p.host},
                           {"port", p.port},
                           {"database", p.database},
                           {"user", p.user},
                           {"file_path", p.file_path},
                           {"is_sample", p.is_sample}});
        }
        print_json(out);
        return 0;
    }
    case ReadCommand::Queries: {
        auto out = nlohmann::ordered_json::array();
        for (auto const& q : read_saved_queries(document))
            out.push_back({{"id", q.id.to_string()}, {"name", q.name}, {"sql", q.sql}});
        print_json(out);
        return 0;
    }
    case ReadCommand::Editor:
        // The editor text is written as stored, with no newline added.
        std::cout << read_editor_text(document);
        return 0;
    case ReadCommand::Stats: {
        std::size_t logs = 0;
        std::size_t snapshots = 0;
        std::uintmax_t bytes = 0;
        std::error_code error;
        // An error from opening or advancing the iterator ends the count quietly, so a missing
        // changes folder reports zero files rather than failing.
        for (std::filesystem::directory_iterator it(stored.folder() / "changes", error), end;
             !error && it != end; it.increment(error)) {
            auto const extension = it->path().extension();
            if (extension != ".log" && extension != ".snap")
                continue;
            (extension == ".log" ? logs : snapshots) += 1;
            std::error_code size_error;
            auto const size = it->file_size(size_error);
            // A file whose size cannot be read counts as a file but adds no bytes.
            bytes += size_error ? 0 : size;
        }
        auto heads = nlohmann::ordered_json::array();
        for (auto const& head : document.heads())
            heads.push_back(head.to_hex());
        print_json({{"changes", document.change_count()},
                    {"waiting_changes", document.waiting_change_count()},
                    {"log_files", logs},
                    {"snapshot_files", snapshots},
                    {"bytes_on_disk", bytes},
                    {"heads", heads}});
        return 0;
    }
    case ReadCommand::Heads: {
        auto out = nlohmann::ordered_json::array();
        for (auto const& head : document.heads())
            out.push_back(head.to_hex());
        print_json(out);
        return 0;
    }
    }
    // Reached only for a value outside the listed commands.
    return 0;
}

// Waits until the change is durable; a failure here is the command's failure.
int settle_storage(persist::StoredDocument& stored) {
    // The edit is already in the document; only a failure to flush it turns the command into a
    // failure.
    if (auto flushed = stored.flush(); !flushed) {
        std::cerr << "db-client-workspace: the change could not be stored: " << flushed.error()
                  << '\n';
        return k_exit_failed;
    }
    return 0;
}

int dispatch(persist::StoredDocument& stored, actions::EncodedAction const& action,
             actions::ActionDescription description) {
    // A fresh registry is built for every dispatch, and the decoder must register before anything
    // can be dispatched.
    actions::ActionRegistry registry;
    if (auto registered = register_db_action_decoder(registry); !registered) {
        std::cerr << "db-client-workspace: " << registered.error() << '\n';
        return k_exit_failed;
    }
    auto& document = stored.document();
    auto const actor = document.actor_id();
    // The context carries this document's actor id and the description, which the change is
    // recorded with.
    auto const context = actions::ActionContext{}.enriched_by(actor.bytes, std::move(description));
    actions::LocalTransport transport(registry, document);
    auto receipt = actions::dispatch_by_with_context(transport, action, context);
    if (!receipt) {
        auto const& error = receipt.error();
        // A decode error is the reader's message as it is.
        std::cerr << "db-client-workspace: "
                  << (error.kind == actions::ActionError::Kind::Decode ? error.message
                                                                       : error.display())
                  << '\n';
        return k_exit_failed;
    }
    return settle_storage(stored);
}

int run(Options const& options) {
    // Reading never creates a folder: a mistyped path is an error, not an empty workspace.
    std::error_code exists_error;
    // Read and compact commands need an existing directory; edits go on to persist::open.
    if ((std::holds_alternative<ReadCommand>(options.command) ||
         std::holds_alternative<Compact>(options.command)) &&
        !std::filesystem::is_directory(options.folder, exists_error)) {
        std::cerr << "db-client-workspace: there is no workspace folder at "
                  << options.folder.string() << '\n';
        return k_exit_failed;
    }
    auto stored = persist::open(options.folder);
    if (!stored) {
        std::cerr << "db-client-workspace: " << stored.error() << '\n';
        return k_exit_failed;
    }
    (*stored)->set_auto_compaction(false); // only on request: the compact command
    report_problems(**stored);
    auto& document = (*stored)->document();

    if (auto const* read_command = std::get_if<ReadCommand>(&options.command))
        return read(**stored, *read_command);

    if (auto const* compact = std::get_if<Compact>(&options.command)) {
        // Changes newer than keep_recent_seconds are kept out of the snapshot; the counts from the
        // result are printed as JSON.
        auto done = (*stored)->compact({std::chrono::seconds(compact->keep_recent_seconds)});
        if (!done) {
            std::cerr << "db-client-workspace: " << done.error() << '\n';
            return k_exit_failed;
        }
        print_json({{"snapshot", done->snapshot},
                    {"changes", done->changes},
                    {"logs_removed", done->logs_removed},
                    {"logs_kept", done->logs_kept},
                    {"snapshots_removed", done->snapshots_removed}});
        return 0;
    }

    // Every writer inserts into the lists of the shared seed change (see workspace_seed).
    // Without it the edit still works: the first edit creates the lists, as in a document
    // that never had a seed.
    if (auto seeded = ensure_workspace_seed(**stored); !seeded)
        std::cerr << "db-client-workspace: warning: " << seeded.error() << '\n';

    if (auto const* apply = std::get_if<ApplyPayload>(&options.command)) {
        // Described from the payload's variant when it decodes; the framework decodes it
        // again and reports the reader's message when it does not.
        auto decoded = decode_action(apply->payload);
        // When the payload does not decode, a generic "Update" description with the raw payload is
        // used; dispatch then fails and prints the decoder's message.
        auto description = decoded ? describe_db_action(*decoded)
                                   : actions::ActionDescription{apply->payload,
                                                                "Update",
                                                                {"org.vask.Database", "Database"}};
        return dispatch(**stored, {std::string(k_action_type_name), apply->payload},
                        std::move(description));
    }

    if (auto const* apply = std::get_if<ApplyAction>(&options.command)) {
        int const status =
            dispatch(**stored, encode_action(apply->action), describe_db_action(apply->action));
        // The id is printed only after the change has been applied and flushed, so a printed id
        // always names a stored change.
        if (status == 0 && !apply->printed_id.empty())
            std::cout << apply->printed_id << '\n';
        return status;
    }

    if (auto const* set = std::get_if<SetEditor>(&options.command)) {
        if (auto replaced = replace_editor_text(document, set->text); !replaced) {
            // The partial edit is undone before the error is reported, so nothing from it gets
            // into a later commit.
            document.rollback();
            std::cerr << "db-client-workspace: " << replaced.error() << '\n';
            return k_exit_failed;
        }
        if (auto committed = document.commit(); !committed) {
            std::cerr << "db-client-workspace: " << committed.error() << '\n';
            return k_exit_failed;
        }
        return settle_storage(**stored);
    }
    // A command of any other kind changes nothing and succeeds.
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The program name is skipped; parse_options sees only the arguments.
    std::vector<std::string> args(argv + 1, argv + argc);
    auto options = parse_options(args);
    if (!options) {
        // A usage error goes to stderr with the usage text after a blank line; the help command
        // prints the same text to stdout and exits with 0.
        std::cerr << "db-client-workspace: " << options.error() << "\n\n" << usage();
        return k_exit_usage;
    }
    if (std::holds_alternative<ShowHelp>(options->command)) {
        std::cout << usage();
        return 0;
    }
    // An exception escaping run is reported on one line and counted as a failed command, not a
    // usage error.
    try {
        return run(*options);
    } catch (std::exception const& error) {
        std::cerr << "db-client-workspace: " << error.what() << '\n';
        return k_exit_failed;
    }
}
