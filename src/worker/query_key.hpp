#pragma once

#include "engines/uuid.hpp"

#include <cstdint>

namespace dbc {

// Names one issued query: the profile it was issued for and its generation, which is never
// reused.
struct QueryKey {
    Uuid connection_id;
    std::uint64_t generation = 0;

    friend bool operator==(QueryKey const&, QueryKey const&) = default;
};

} // namespace dbc
