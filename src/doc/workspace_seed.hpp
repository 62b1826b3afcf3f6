#pragma once

// The seed of every workspace document: one change that creates root "connections" and
// "saved_queries" (lists) and "editor" (a map holding the "sql" text object).
//
// Why: a map key keeps one value, so two replicas that each create "connections" before
// they have seen each other's end up with one list, and the entries added to the other
// are hidden for good. The seed change is made by the all-zero actor from nothing, so
// every replica builds it byte for byte the same: it has one hash, is applied once, and
// every writer inserts into the same lists. Its operations carry the smallest ids, so a
// list created earlier by a real writer (an older document) still wins and stays visible.
//
// Writers make sure the seed is in the folder before their first edit; readers need
// nothing, since the seed is stored as an ordinary change log of the zero actor.

#include "platform/doc/document.hpp"
#include "platform/doc/persist.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dbc {

// The encoded seed change, identical on every replica.
std::vector<std::uint8_t> const& workspace_seed_change();
doc::ChangeHash const& workspace_seed_hash();

// Applies the seed to a document that is not stored in a folder (no-op when present).
std::expected<void, std::string> apply_workspace_seed(doc::Document& document);

// Writes the seed's log into the folder when it is missing (atomically, so concurrent
// writers agree) and merges it. Fails when the seed cannot be stored or read back; the
// document then stays without it, and edits create the lists themselves. Never apply
// the seed in memory only (apply_workspace_seed) to a stored document: its changes would
// depend on a change no other replica can load.
std::expected<void, std::string> ensure_workspace_seed(persist::StoredDocument& stored);

// persist::open followed by ensure_workspace_seed: the document opener of the
// application (launch descriptor's open_document). A folder where the seed cannot be
// written still opens; without the seed the first edits create the lists themselves, as
// a document without a seed always did, and the storage reports the unwritable folder at
// the first commit.
std::expected<std::unique_ptr<persist::StoredDocument>, std::string>
open_workspace_document(std::filesystem::path const& folder);

} // namespace dbc
