/*
 * Builds a dispatch context by copying the base context and overwriting only its actor bytes and
 * its description.
 */
#include "platform/actions/context.hpp"

namespace actions {

ActionContext ActionContext::enriched_by(std::span<std::uint8_t const> actor_bytes,
                                         ActionDescription description_value) const {
    ActionContext out = *this;
    out.actor.assign(actor_bytes.begin(), actor_bytes.end());
    out.description = std::move(description_value);
    return out;
}

} // namespace actions
