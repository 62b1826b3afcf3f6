/*
 * Wraps a DbAction in the action framework's typed-action interface: the registry decodes a
 * payload into a DbActionValue, whose apply hands the held action to apply_db_action, while
 * describe_db_action gives the dispatching side the same encoded payload.
 */
#include "doc/workspace_actions.hpp"

#include "actions/payload_json.hpp"
#include "doc/workspace_document.hpp"

#include <fmt/format.h>

namespace dbc {

std::string DbActionValue::debug_text() const {
    return fmt::format("{} {}", variant_name(m_action), encode_payload(m_action));
}

std::expected<void, std::string> DbActionValue::apply(doc::Document& document) const {
    return apply_db_action(document, m_action);
}

std::expected<actions::TypedActionPtr, actions::ActionError>
decode_db_action_value(std::string_view payload) {
    auto decoded = decode_action(payload);
    if (!decoded)
        return std::unexpected(actions::ActionError::decode(std::move(decoded.error())));
    // A successful decode is moved into a const DbActionValue owned through the framework's
    // pointer type.
    return std::make_unique<DbActionValue const>(std::move(*decoded));
}

actions::ActionDescription describe_db_action(DbAction const& action) {
    return {encode_payload(action),
            actions::humanize_identifier(variant_name(action)),
            {"org.vask.Database", "Database"}};
}

std::expected<void, std::string> register_db_action_decoder(actions::ActionRegistry& registry) {
    return registry.register_decoder(std::string(k_action_type_name), decode_db_action_value);
}

} // namespace dbc
