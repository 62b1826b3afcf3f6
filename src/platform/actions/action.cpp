/*
 * Implements the display text of ActionError and two text helpers. humanize_identifier turns an
 * identifier into a label by breaking words at separators and at camel-case boundaries.
 * enforce_operation_type puts a given type name on an encoded action. The character tests in the
 * anonymous namespace cover ASCII only, so any byte outside A–Z, a–z and 0–9 passes through with
 * its case unchanged.
 */
#include "platform/actions/action.hpp"

#include <fmt/format.h>

namespace actions {

namespace {

bool is_ascii_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_ascii_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_separator(char c) {
    return c == '_' || c == '-' || c == '.' || c == ' ' || c == '\t';
}

char to_lower(char c) {
    return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
char to_upper(char c) {
    return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

ActionError ActionError::unknown_type(std::string_view type_name) {
    return {Kind::UnknownType, fmt::format("no decoder is registered for \"{}\"", type_name)};
}

std::string ActionError::display() const {
    std::string_view kind_text;
    switch (kind) {
    case Kind::UnknownType:
        kind_text = "unknown action type";
        break;
    case Kind::Decode:
        kind_text = "decode error";
        break;
    case Kind::Apply:
        kind_text = "apply error";
        break;
    case Kind::Commit:
        kind_text = "commit error";
        break;
    case Kind::Encode:
        kind_text = "encode error";
        break;
    }
    return fmt::format("{}: {}", kind_text, message);
}

std::string humanize_identifier(std::string_view identifier) {
    std::string out;
    out.reserve(identifier.size() + 4);
    bool pending_space = false;
    char previous = '\0';
    for (char c : identifier) {
        if (is_separator(c)) {
            // A separator only asks for a space before the next word. Leading separators ask for
            // none, a run of separators gives one space, and trailing separators add nothing.
            pending_space = !out.empty();
            previous = c;
            continue;
        }
        // Example: "exportCSV" breaks only before "C", which follows the lower-case "t". "S" and
        // "V" follow upper-case letters, so they do not break, and the result is "Export csv".
        bool const camel_break =
            is_ascii_upper(c) && (is_ascii_lower(previous) || is_ascii_digit(previous));
        if ((pending_space || camel_break) && !out.empty())
            out.push_back(' ');
        pending_space = false;
        out.push_back(out.empty() ? to_upper(c) : to_lower(c));
        previous = c;
    }
    return out;
}

EncodedAction enforce_operation_type(EncodedAction action, std::string_view type_name) {
    if (action.type_name != type_name)
        action.type_name = std::string(type_name);
    return action;
}

} // namespace actions
