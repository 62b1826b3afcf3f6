#pragma once

// The values every part of the action framework passes around: encoded actions, the
// errors of decoding and dispatching them, typed values with their apply step, and the
// small text helpers that build labels and stamp type names.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace doc {
class Document;
}

namespace actions {

// An action as it travels: its type name and its payload bytes. The framework never
// looks inside the payload; the decoder registered for the type name does.
struct EncodedAction {
    std::string type_name;
    std::string payload; // bytes; JSON text for every action this application defines

    friend bool operator==(EncodedAction const&, EncodedAction const&) = default;
};

// What went wrong while decoding, applying or committing an action.
struct ActionError {
    enum class Kind {
        UnknownType, // no decoder is registered for the type name
        Decode,      // the decoder refused the payload
        Apply,       // the apply step failed; the document was left unchanged
        Commit,      // applied, but the change could not be stored yet
        Encode,      // an encoder could not build the payload from its arguments
    };

    Kind kind = Kind::Decode;
    std::string message;

    static ActionError unknown_type(std::string_view type_name);
    static ActionError decode(std::string message) { return {Kind::Decode, std::move(message)}; }
    static ActionError apply(std::string message) { return {Kind::Apply, std::move(message)}; }
    static ActionError commit(std::string message) { return {Kind::Commit, std::move(message)}; }
    static ActionError encode(std::string message) { return {Kind::Encode, std::move(message)}; }

    // The text to log or show: "<kind>: <message>", e.g. "decode error: missing field `id`".
    std::string display() const;

    friend bool operator==(ActionError const&, ActionError const&) = default;
};

// A decoded action. The framework calls apply() inside an open document transaction and
// commits what it wrote; an error makes the framework roll the transaction back.
class TypedAction {
public:
    virtual ~TypedAction() = default;

    // A short human-readable description for logs and debugging.
    virtual std::string debug_text() const = 0;
    // Edits the document. Must write only through `document`'s open transaction.
    virtual std::expected<void, std::string> apply(doc::Document& document) const = 0;
    // True when the writes should stay in the open transaction instead of becoming their
    // own change, so that they join the next change committed (a burst of keystrokes).
    virtual bool is_transient() const { return false; }
};

using TypedActionPtr = std::unique_ptr<TypedAction const>;

// "AddConnection" → "Add connection", "export_csv" → "Export csv", "db-client.run" →
// "Db client run". Words break at "_", "-", ".", spaces and before an upper-case letter
// that follows a lower-case letter or digit; the first word keeps its capital, the
// others are lower-cased. An identifier made only of separators gives "".
std::string humanize_identifier(std::string_view identifier);

// The same action carrying `type_name`, whatever type it carried before. An action
// built by an encoder is stamped with the type name its spec declares this way.
EncodedAction enforce_operation_type(EncodedAction action, std::string_view type_name);

} // namespace actions
