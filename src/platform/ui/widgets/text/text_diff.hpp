#pragma once

#include "platform/ui/widgets/text/text_edit_core.hpp"

#include <QString>

#include <vector>

namespace dbc::ui::text_edit {

// The replacements that turn `before` into `after`, in increasing position order, positions in
// UTF-16 units of `before`, never splitting a surrogate pair. Small edits (up to `max_edits`
// inserted or removed scalar values) come out as separate splices, so text between them — and a
// caret there — is left alone; larger rewrites give one splice between the common prefix and
// suffix.
std::vector<Splice16> diff_text(QString const& before, QString const& after, int max_edits = 256);

} // namespace dbc::ui::text_edit
