/*
 * Stores one decoder per non-empty type name and decodes each encoded action with the decoder
 * registered for its type name.
 */
#include "platform/actions/registry.hpp"

#include <fmt/format.h>

namespace actions {

std::expected<void, std::string> ActionRegistry::register_decoder(std::string type_name,
                                                                  Decoder decoder) {
    if (type_name.empty())
        return std::unexpected(std::string("an action type name must not be empty"));
    if (!decoder)
        return std::unexpected(fmt::format("the decoder for \"{}\" is empty", type_name));
    // A duplicate is refused rather than replacing the existing decoder, so the first registration
    // for a name stays in effect.
    if (m_decoders.contains(type_name))
        return std::unexpected(
            fmt::format("a decoder is already registered for \"{}\"", type_name));
    m_decoders.emplace(std::move(type_name), std::move(decoder));
    return {};
}

bool ActionRegistry::has_decoder(std::string_view type_name) const {
    return m_decoders.find(type_name) != m_decoders.end();
}

std::expected<TypedActionPtr, ActionError>
ActionRegistry::decode(EncodedAction const& action) const {
    auto const it = m_decoders.find(action.type_name);
    if (it == m_decoders.end())
        return std::unexpected(ActionError::unknown_type(action.type_name));
    auto decoded = it->second(action.payload);
    // A decoder that succeeds with a null pointer is turned into a Decode error, so a successful
    // result always holds an action.
    if (decoded && !*decoded)
        return std::unexpected(ActionError::decode(
            fmt::format("the decoder for \"{}\" returned no value", action.type_name)));
    return decoded;
}

} // namespace actions
