#pragma once

// The registry of action decoders, keyed by action type name. The application registers
// its decoders at start-up; the framework decodes every action it dispatches through it.

#include "platform/actions/action.hpp"

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace actions {

// Turns payload bytes into a typed value, or refuses them with a decode error whose
// message is the reader's text.
using Decoder = std::function<std::expected<TypedActionPtr, ActionError>(std::string_view payload)>;

class ActionRegistry {
public:
    // Registers `decoder` under `type_name`. A second registration under the same name is
    // refused with an error text; an empty name or an empty decoder likewise.
    std::expected<void, std::string> register_decoder(std::string type_name, Decoder decoder);

    bool has_decoder(std::string_view type_name) const;

    // Decodes `action` with the decoder registered for its type name; an unregistered
    // type name gives ActionError::Kind::UnknownType.
    std::expected<TypedActionPtr, ActionError> decode(EncodedAction const& action) const;

private:
    std::map<std::string, Decoder, std::less<>> m_decoders;
};

} // namespace actions
