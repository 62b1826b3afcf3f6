/*
 * Builds action specs and turns invocations into encoded actions. A spec is either fixed, in which
 * case fire() and fire_text() return its stored action, or parameterised. A parameterised spec
 * holds two encoders behind shared pointers so that copies of the spec share them, and whatever
 * either encoder returns is restamped with the spec's type name. The chainable setters only record
 * flags. ActionArgs keeps named text arguments, and ActionAddress writes and reads the
 * "resource#verb" text with "%" and "#" escaped.
 */
#include "platform/actions/spec.hpp"

#include <fmt/format.h>

namespace actions {

ActionArgs& ActionArgs::with_text(std::string name, std::string value) {
    // A second value for the same name replaces the first.
    m_texts.insert_or_assign(std::move(name), std::move(value));
    return *this;
}

std::optional<std::string_view> ActionArgs::text(std::string_view name) const {
    auto const it = m_texts.find(name);
    if (it == m_texts.end())
        return std::nullopt;
    return std::string_view(it->second);
}

ActionSpec ActionSpec::fixed(std::string verb, std::string label, EncodedAction action) {
    ActionSpec spec;
    spec.m_verb = std::move(verb);
    spec.m_label = std::move(label);
    // A fixed spec reports the type name of its stored action.
    spec.m_type_name = action.type_name;
    spec.m_fixed = std::move(action);
    return spec;
}

ActionSpec ActionSpec::with_text(std::string verb, std::string label, std::string type_name,
                                 TextParameter parameter, ArgsEncoder from_args,
                                 TextEncoder from_text) {
    ActionSpec spec;
    spec.m_verb = std::move(verb);
    spec.m_label = std::move(label);
    spec.m_type_name = std::move(type_name);
    spec.m_parameter = std::move(parameter);
    // An empty std::function is still wrapped here; fire() and fire_text() check for it and answer
    // with an Encode error.
    spec.m_from_args = std::make_shared<ArgsEncoder const>(std::move(from_args));
    spec.m_from_text = std::make_shared<TextEncoder const>(std::move(from_text));
    return spec;
}

ActionSpec& ActionSpec::destructive(bool on) {
    m_destructive = on;
    return *this;
}

ActionSpec& ActionSpec::execution(Execution setting) {
    m_execution = setting;
    return *this;
}

ActionSpec& ActionSpec::interaction(InteractionClass interaction_class) {
    m_interaction = interaction_class;
    return *this;
}

ActionSpec& ActionSpec::shortcut(std::string keys) {
    m_shortcut = std::move(keys);
    return *this;
}

ActionSpec& ActionSpec::unavailable(std::string reason_code, std::string message) {
    m_unavailable = Unavailability{std::move(reason_code), std::move(message)};
    return *this;
}

std::expected<EncodedAction, ActionError> ActionSpec::fire(ActionArgs const& args) const {
    // A fixed spec ignores its arguments, even when they are not empty.
    if (m_fixed)
        return *m_fixed;
    if (!m_from_args || !*m_from_args)
        return std::unexpected(
            ActionError::encode(fmt::format("action \"{}\" has no argument encoder", m_verb)));
    auto encoded = (*m_from_args)(args);
    // Encoder errors pass through unchanged; only a successful result is restamped.
    if (!encoded)
        return encoded;
    return enforce_operation_type(std::move(*encoded), m_type_name);
}

std::expected<EncodedAction, ActionError> ActionSpec::fire_text(std::string_view text) const {
    if (m_fixed)
        return *m_fixed;
    if (!m_from_text || !*m_from_text)
        return std::unexpected(
            ActionError::encode(fmt::format("action \"{}\" has no text encoder", m_verb)));
    auto encoded = (*m_from_text)(text);
    if (!encoded)
        return encoded;
    return enforce_operation_type(std::move(*encoded), m_type_name);
}

namespace {

void append_escaped(std::string& out, std::string_view text) {
    // Escaping "%" as well as "#" keeps the text reversible. For example, "a#b" becomes "a%23b",
    // and a literal "%23" becomes "%2523".
    for (char c : text) {
        if (c == '%')
            out += "%25";
        else if (c == '#')
            out += "%23";
        else
            out.push_back(c);
    }
}

std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Any code other than 25 or 23 makes the text invalid. substr clips at the end, so a
        // trailing "%2" yields "2" and fails.
        auto const code = text.substr(i + 1, 2);
        if (code == "25")
            out.push_back('%');
        else if (code == "23")
            out.push_back('#');
        else
            return std::nullopt;
        // Skips the two code characters; the loop's ++i then moves past the second of them.
        i += 2;
    }
    return out;
}

} // namespace

std::string ActionAddress::encode() const {
    std::string out;
    out.reserve(resource_id.size() + verb.size() + 1);
    append_escaped(out, resource_id);
    out.push_back('#');
    append_escaped(out, verb);
    return out;
}

std::optional<ActionAddress> ActionAddress::decode(std::string_view text) {
    auto const hash = text.find('#');
    // Exactly one "#" must be present. encode() escapes every "#" inside the parts, so a second
    // "#" means the text did not come from encode().
    if (hash == std::string_view::npos || text.find('#', hash + 1) != std::string_view::npos)
        return std::nullopt;
    auto resource_id = unescape(text.substr(0, hash));
    auto verb = unescape(text.substr(hash + 1));
    if (!resource_id || !verb)
        return std::nullopt;
    return ActionAddress{std::move(*resource_id), std::move(*verb)};
}

} // namespace actions
