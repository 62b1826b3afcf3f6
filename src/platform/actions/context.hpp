#pragma once

// The context a dispatch carries: where the action came from, which replica dispatched
// it and how the application describes it. The framework keeps it with the dispatch
// record; it never changes what the apply step does.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace actions {

// The application that produced an action.
struct ActionSource {
    std::string app_id; // reverse-domain id, e.g. "org.example.App"
    std::string name;   // what a user reads

    friend bool operator==(ActionSource const&, ActionSource const&) = default;
};

// How the application describes one action: its value as JSON text, a readable label
// and its source.
struct ActionDescription {
    std::string value_json;
    std::string label;
    ActionSource source;

    friend bool operator==(ActionDescription const&, ActionDescription const&) = default;
};

struct ActionContext {
    // Which path delivered the action: "local" for the application's own dispatches.
    std::string origin = "local";
    // The dispatching replica's actor id, as bytes; empty when not known.
    std::vector<std::uint8_t> actor;
    std::optional<ActionDescription> description;

    // This context with the dispatcher's actor bytes and the application's description;
    // everything else is kept from this (the base) context.
    ActionContext enriched_by(std::span<std::uint8_t const> actor_bytes,
                              ActionDescription description) const;

    friend bool operator==(ActionContext const&, ActionContext const&) = default;
};

} // namespace actions
