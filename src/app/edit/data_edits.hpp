#pragma once

// The Data tab's editing on the session: whether the selected relation's rows can be changed,
// the key of a row on screen, and applying the stage (DataView::stage) through the worker after
// the user saw the statements. UI thread only.

#include "app/edit/edit_plan.hpp"
#include "app/edit/edit_stage.hpp"
#include "worker/messages.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace dbc {

struct DbSession;

// The edit target of the selected relation with the columns on screen, or why its rows are
// read-only ("read-only: no primary key", "read-only: view"). Also refused while its rows are
// not loaded.
std::expected<EditTarget, std::string> data_edit_target(DbSession const& session);

// The stage made ready for the selected relation: kept while it is for the same relation and
// columns, else started afresh. The target, or why the rows are read-only.
std::expected<EditTarget, std::string> ensure_data_stage(DbSession& session);

// The key of the row at `row` (the stored index) of the rows on screen; nothing when it has no
// key that can be bound again.
std::optional<std::vector<Cell>> data_row_key(DbSession const& session, std::size_t row);

// "3 changes", "1 change"; empty for none.
std::string change_count_text(std::size_t count);

// The statements of the stage held for the user's confirmation (HeldStatement with
// RunSource::DataEdits and the review text). Refused with the user's text when there is
// nothing to apply or no connection.
std::expected<void, std::string> review_staged_edits(DbSession& session);

// Sends the stage's statements to the worker (after the confirmation).
void send_staged_edits(DbSession& session);

// The worker's answer: on success the stage empties and the page is loaded again; a conflict
// marks its row with what the server holds now; nothing was applied on any failure.
void apply_edits_applied(DbSession& session, EditsApplied response);

} // namespace dbc
