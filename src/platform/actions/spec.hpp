#pragma once

// What a resource offers: action specs with their verbs, labels, fixed or parameterised
// payloads and flags; the arguments an invocation brings; and the address of one action.

#include "platform/actions/action.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace actions {

// Named arguments of an invocation. Only text arguments exist.
class ActionArgs {
public:
    ActionArgs() = default;

    // Sets (or replaces) the text argument `name`; returns *this for chaining.
    ActionArgs& with_text(std::string name, std::string value);
    // The named text argument, or nothing when the invocation did not bring it.
    std::optional<std::string_view> text(std::string_view name) const;
    bool empty() const { return m_texts.empty(); }

private:
    std::map<std::string, std::string, std::less<>> m_texts;
};

// The one text parameter of a parameterised action.
struct TextParameter {
    std::string label;
    std::string hint;       // placeholder shown in an empty input
    bool multiline = false; // the one option: the value may span several lines

    friend bool operator==(TextParameter const&, TextParameter const&) = default;
};

// How the platform runs the action when it is invoked. Immediate: carried out in the
// invocation and answered at once. Tracked: started as a tracked task that the platform
// polls and may cancel (long-running work such as free-form SQL).
enum class Execution : std::uint8_t { Immediate, Tracked };

// What the action does to the user's view, for the platform's presentation: Default for
// edits of shared state, Act for local operations that do work, Reveal for operations
// that only bring existing state to the front.
enum class InteractionClass : std::uint8_t { Default = 0, Act = 1, Reveal = 2 };

// Encoders of a parameterised action, shared between the copies of a spec.
using ArgsEncoder = std::function<std::expected<EncodedAction, ActionError>(ActionArgs const&)>;
using TextEncoder = std::function<std::expected<EncodedAction, ActionError>(std::string_view)>;

struct Unavailability {
    std::string reason_code;
    std::string message;

    friend bool operator==(Unavailability const&, Unavailability const&) = default;
};

class ActionSpec {
public:
    // An action that always fires `action`.
    static ActionSpec fixed(std::string verb, std::string label, EncodedAction action);
    // An action with one text parameter. Both encoders build the same payload, one from
    // the invocation's arguments, one from the parameter's text. The encoded action is
    // stamped with `type_name` whatever the encoders put there.
    static ActionSpec with_text(std::string verb, std::string label, std::string type_name,
                                TextParameter parameter, ArgsEncoder from_args,
                                TextEncoder from_text);

    // Flags, chainable.
    ActionSpec& destructive(bool on = true);
    ActionSpec& execution(Execution setting);
    ActionSpec& interaction(InteractionClass interaction_class);
    ActionSpec& unavailable(std::string reason_code, std::string message);
    // The keys that run the same action in the window ("Ctrl+S"), shown beside its label.
    ActionSpec& shortcut(std::string keys);

    std::string const& verb() const { return m_verb; }
    std::string const& label() const { return m_label; }
    bool is_destructive() const { return m_destructive; }
    Execution execution_setting() const { return m_execution; }
    InteractionClass interaction_class() const { return m_interaction; }
    std::optional<Unavailability> const& unavailability() const { return m_unavailable; }
    bool is_available() const { return !m_unavailable.has_value(); }
    // Empty when the action has no key of its own.
    std::string const& shortcut_keys() const { return m_shortcut; }

    // The fixed action, or nothing for a parameterised spec.
    std::optional<EncodedAction> const& fixed_action() const { return m_fixed; }
    // The text parameter, or nothing for a fixed spec.
    std::optional<TextParameter> const& parameter() const { return m_parameter; }
    // The type name a parameterised spec stamps on what it encodes (that of the fixed
    // action for a fixed spec).
    std::string const& type_name() const { return m_type_name; }

    // The action an invocation fires: the fixed action, or what the encoder builds from
    // `args`. Unavailability is not checked here; the platform checks it before firing.
    std::expected<EncodedAction, ActionError> fire(ActionArgs const& args) const;
    // For a parameterised spec, the action built from a parameter text; a fixed spec
    // ignores `text` and fires its action.
    std::expected<EncodedAction, ActionError> fire_text(std::string_view text) const;

private:
    ActionSpec() = default;

    std::string m_verb;
    std::string m_label;
    std::string m_type_name;
    std::optional<EncodedAction> m_fixed;
    std::optional<TextParameter> m_parameter;
    std::shared_ptr<ArgsEncoder const> m_from_args;
    std::shared_ptr<TextEncoder const> m_from_text;
    bool m_destructive = false;
    Execution m_execution = Execution::Immediate;
    InteractionClass m_interaction = InteractionClass::Default;
    std::optional<Unavailability> m_unavailable;
    std::string m_shortcut;
};

// One action of one resource. Its text form is stable: equal addresses always encode to
// the same text and different addresses to different texts.
struct ActionAddress {
    std::string resource_id;
    std::string verb;

    // "<resource id>#<verb>", each with "%" written as %25 and "#" as %23.
    std::string encode() const;
    // The inverse of encode(); nothing for a text encode() never produces.
    static std::optional<ActionAddress> decode(std::string_view text);

    friend auto operator<=>(ActionAddress const&, ActionAddress const&) = default;
};

} // namespace actions
