#pragma once

#include "platform/doc/document.hpp"

#include <cstdint>
#include <string>

namespace doc_test {

// The whole document as text: maps with sorted keys, lists in order, texts quoted.
std::string dump(doc::Document const& doc);

// An actor id whose bytes are all `n`.
doc::ActorId actor(std::uint8_t n);

// Applies to `to` what `from` has and `to` lacks; a refusal fails the running test.
void sync(doc::Document& from, doc::Document& to);

} // namespace doc_test
