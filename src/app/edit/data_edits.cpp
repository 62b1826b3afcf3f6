/*
 * Connects the Data tab's session state to the edit stage, the planner and the worker.
 * data_edit_target and ensure_data_stage set up the stage for the selected relation, and
 * data_row_key gives a row's key. review_staged_edits puts the plan's review text into
 * pending_confirmation; once the user confirms, send_staged_edits plans again and sends the
 * statements tagged with a new apply number. apply_edits_applied accepts only the answer for that
 * number and then empties the stage or marks the conflicting row. view.applying (0 when nothing is
 * in flight) and view.applying_keys, which run parallel to the sent statements, carry the state
 * between sending and answering.
 */
#include "app/edit/data_edits.hpp"

#include "app/connection_loss.hpp"
#include "app/data_view.hpp"
#include "app/session.hpp"

#include <fmt/format.h>

namespace dbc {

namespace {

// Pairs key column names with values up to the shorter list, e.g. key {id, region} with {7, 'eu'}
// gives "id = 7, region = eu" as cell_display_text shows them.
std::string key_text(EditTarget const& target, std::vector<Cell> const& key) {
    std::string out;
    for (std::size_t i = 0; i < target.key.size() && i < key.size(); ++i)
        out += fmt::format("{}{} = {}", i ? ", " : "", target.key[i], cell_display_text(key[i]));
    return out;
}

// "name = 'x', qty = 3" of a row read again; "the row is gone" when it was not found.
std::string current_text(std::optional<QueryResult> const& current) {
    // No result means the re-read itself failed; an empty one means the key no longer matches any
    // row.
    if (!current)
        return "its current values could not be read";
    if (current->rows.empty())
        return "the row no longer exists";
    std::string out = "now ";
    auto const& row = current->rows.front();
    for (std::size_t i = 0; i < row.size() && i < current->columns.size(); ++i)
        out +=
            fmt::format("{}{} = {}", i ? ", " : "", current->columns[i], cell_display_text(row[i]));
    return out;
}

} // namespace

std::expected<EditTarget, std::string> data_edit_target(DbSession const& session) {
    auto const* profile = session.active_profile();
    auto const* info = selected_info(session);
    // Refuses unless there is a profile, a selected relation with catalog details, and loaded
    // rows.
    if (!profile || !info || !session.table_rows)
        return std::unexpected(std::string("Select a table and wait for its rows to edit them."));
    return edit_target(dialect_of(*profile), session.selected_table->schema, *info,
                       session.table_rows->columns);
}

std::expected<EditTarget, std::string> ensure_data_stage(DbSession& session) {
    auto target = data_edit_target(session);
    if (!target)
        return target;
    EditStage& stage = session.data_view.stage;
    // A target that differs only in its catalog details (not in schema, table or columns) keeps a
    // non-empty stage together with its old target, so staged keys stay in the form they were
    // built with; an empty stage simply takes the new target.
    if (stage.target() != *target) {
        bool const same_relation = stage.target().schema == target->schema &&
                                   stage.target().table == target->table &&
                                   stage.target().columns == target->columns;
        // The catalog's details can arrive after the first change: the same relation keeps it.
        if (same_relation && !stage.empty())
            return stage.target();
        // reset also drops the undo history and any conflict.
        stage.reset(*target);
    }
    return target;
}

std::optional<std::vector<Cell>> data_row_key(DbSession const& session, std::size_t row) {
    if (!session.table_rows || row >= session.table_rows->rows.size())
        return std::nullopt;
    EditTarget const& target = session.data_view.stage.target();
    std::optional<Cell> rowid;
    // A row without a stored rowid passes nothing, which row_key refuses for a rowid target.
    if (row < session.data_view.row_ids.size())
        rowid = session.data_view.row_ids[row];
    return row_key(target, session.table_rows->rows[row], rowid);
}

std::string change_count_text(std::size_t count) {
    if (count == 0)
        return {};
    // For example, 1 gives "1 change" and 3 gives "3 changes".
    return fmt::format("{} {}", count, count == 1 ? "change" : "changes");
}

std::expected<void, std::string> review_staged_edits(DbSession& session) {
    auto const* profile = session.active_profile();
    if (!profile || !may_use_server(session))
        return std::unexpected(std::string(no_live_connection_message));
    EditStage const& stage = session.data_view.stage;
    if (stage.empty())
        return std::unexpected(std::string("There are no changes to apply."));
    // applying holds the number of the apply in flight and is 0 otherwise.
    if (session.data_view.applying)
        return std::unexpected(std::string("The changes are being applied."));
    // This plan only produces the review text; send_staged_edits plans again from the stage as it
    // stands when sent.
    EditPlan const plan = plan_edits(stage);
    session.pending_confirmation = HeldStatement{edit_review_text(plan, stage.target().dialect),
                                                 profile->id, RunSource::DataEdits};
    return {};
}

void send_staged_edits(DbSession& session) {
    auto const* profile = session.active_profile();
    if (!profile)
        return;
    DataView& view = session.data_view;
    EditPlan plan = plan_edits(view.stage);
    if (plan.statements.empty())
        return;
    // A new attempt clears the previous conflict mark.
    view.stage.set_conflict(std::nullopt);
    // Each apply gets a fresh number; apply_edits_applied drops any answer whose number differs
    // from view.applying.
    ApplyEditsRequest request{std::move(plan.statements), profile->id, ++view.applies,
                              reconnect_profile(session)};
    view.applying = view.applies;
    view.applying_keys = std::move(plan.keys);
    // The stage still holds its changes until the answer, so the count is the one being sent.
    session.status = AppStatus::working(
        fmt::format("Applying {}…", change_count_text(view.stage.change_count())));
    session.worker.send(std::move(request));
}

void apply_edits_applied(DbSession& session, EditsApplied response) {
    auto const* profile = session.active_profile();
    // Answers for a connection other than the active one are ignored entirely.
    if (!profile || profile->id != response.connection_id)
        return;
    // The link bookkeeping gets the apply's outcome in the shape of a query outcome: an empty
    // result on success, the error otherwise.
    Outcome const link_outcome =
        response.outcome ? Outcome(QueryResult{}) : std::unexpected(response.outcome.error().error);
    bool const lost = apply_link_change(session, response.link, link_outcome);
    // Link and transaction state are updated before the apply-number check, so even a stale answer
    // updates them.
    session.transaction = lost ? TransactionState::None : response.transaction;
    DataView& view = session.data_view;
    if (view.applying != response.apply)
        return;
    view.applying = 0;
    // keys[i] is the key of statement i; empty for an INSERT.
    std::vector<std::vector<Cell>> keys = std::exchange(view.applying_keys, {});
    if (response.outcome) {
        // Read before reset empties the stage.
        std::size_t const count = view.stage.change_count();
        view.stage.reset(view.stage.target());
        session.status = AppStatus::done(fmt::format("Applied {}", change_count_text(count)));
        request_rows(session);
        return;
    }
    // On a lost connection the stage keeps its changes and no status is set here.
    if (lost)
        return;
    ApplyFailure& failure = response.outcome.error();
    // A conflict is marked only when the failing statement has a key, i.e. an UPDATE or DELETE;
    // any other failure gets the plain message.
    if (failure.conflict && failure.statement < keys.size() && !keys[failure.statement].empty()) {
        auto const& key = keys[failure.statement];
        // Records what the re-read found: the first row, or nothing when the row is gone or could
        // not be read.
        view.stage.set_conflict(
            RowConflict{key, failure.current && !failure.current->rows.empty()
                                 ? std::optional<Row>(failure.current->rows.front())
                                 : std::nullopt});
        session.status = AppStatus::failed(fmt::format(
            "Nothing was applied: the row {} was {} ({})", key_text(view.stage.target(), key),
            k_changed_by_someone_else, current_text(failure.current)));
        return;
    }
    session.status = AppStatus::failed(fmt::format("Nothing was applied: {}", failure.error));
}

} // namespace dbc
