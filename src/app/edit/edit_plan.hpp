#pragma once

// The statements that apply a stage, written whole with quoted identifiers and every value
// bound: UPDATEs of edited rows, then DELETEs, then INSERTs of new rows. An UPDATE finds its row
// by the key and by the values the user saw in the columns it changes (NULL as IS NULL), so a
// row changed meanwhile is not found; a DELETE by its key.

#include "app/edit/edit_stage.hpp"
#include "worker/apply_edits.hpp"

#include <string>
#include <vector>

namespace dbc {

struct EditPlan {
    std::vector<EditStatement> statements;
    // Per statement: the key of the row it changes; empty for an INSERT.
    std::vector<std::vector<Cell>> keys;
};

EditPlan plan_edits(EditStage const& stage);

// The statements as the review shows them: each on its line(s), followed by its parameters
// ("-- $1 = 'it''s', $2 = 42, $3 = NULL"; "?1", "?2" … where the dialect writes "?").
std::string edit_review_text(EditPlan const& plan, EngineKind dialect);

} // namespace dbc
