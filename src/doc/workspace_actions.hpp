#pragma once

// DbAction as a typed value of the action framework: registered under
// "db_client.action", decoded from its JSON payload, applied to the workspace document.

#include "actions/model.hpp"
#include "platform/actions/action.hpp"
#include "platform/actions/context.hpp"
#include "platform/actions/registry.hpp"

#include <expected>
#include <string>

namespace dbc {

class DbActionValue final : public actions::TypedAction {
public:
    explicit DbActionValue(DbAction action) : m_action(std::move(action)) {}

    DbAction const& action() const { return m_action; }

    // The variant name and the payload, e.g. `RemoveQuery {"RemoveQuery":{"id":"…"}}`.
    std::string debug_text() const override;
    std::expected<void, std::string> apply(doc::Document& document) const override;
    // Every DbAction is its own change.
    bool is_transient() const override { return false; }

private:
    DbAction m_action;
};

// The decoder registered under "db_client.action": a failed decode is the framework's
// decode error carrying the reader's message.
std::expected<actions::TypedActionPtr, actions::ActionError>
decode_db_action_value(std::string_view payload);

// How the application describes a DbAction it dispatches: the JSON payload, the variant
// name humanised ("Add connection") and the source "org.vask.Database" / "Database".
actions::ActionDescription describe_db_action(DbAction const& action);

// Registers decode_db_action_value under "db_client.action".
std::expected<void, std::string> register_db_action_decoder(actions::ActionRegistry& registry);

} // namespace dbc
