#pragma once

// The one serialised form of both payload families: compact UTF-8 JSON text, a single
// member named after the variant whose value holds the fields in declaration order, e.g.
//   {"RemoveConnection":{"id":"6f1c…"}}
//   {"FocusCatalog":{"connection_id":"6f1c…","schema":null}}
// Strings escape only the quotation mark, the reverse solidus and control characters.
//
// The decoder also accepts the fields as an array in declaration order, object members
// in any order, unknown members (skipped) and an absent "schema". It refuses, with the
// reader's message: malformed JSON, an unknown variant, a missing, repeated or mistyped
// field, an out-of-range number and an array of the wrong length.

#include "actions/model.hpp"
#include "platform/actions/action.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace dbc {

// Compact JSON payloads. Cannot fail: a text that is not valid UTF-8 has each invalid
// byte written as U+FFFD, so that every payload decodes again.
std::string encode_payload(DbAction const& action);
std::string encode_payload(DbClientOperation const& operation);

// The payload stamped with "db_client.action" / "db_client.operation".
actions::EncodedAction encode_action(DbAction const& action);
actions::EncodedAction encode_operation(DbClientOperation const& operation);

std::expected<DbAction, std::string> decode_action(std::string_view payload);
std::expected<DbClientOperation, std::string> decode_operation(std::string_view payload);

// Appends `text` as a JSON string literal in the payload's escaping.
void append_json_string(std::string& out, std::string_view text);

} // namespace dbc
