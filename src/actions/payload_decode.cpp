// The payload reader. It is a streaming (SAX) reader so that it sees every member as it
// comes: a field given twice is an error, not a silent overwrite, and skipped members of
// any depth cost no memory.

#include "actions/payload_json.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <variant>

namespace dbc {

namespace {

// Defaulted kinds may be absent (reading as "" and 0); they are fields added after the first
// release, so they come last and an array of only the earlier fields is still whole.
enum class FieldKind : std::uint8_t { Text, OptionalText, U32, U64, DefaultedText, DefaultedU32 };

// Slots of these kinds may stay monostate when the object form closes. Text, U32 and U64 fields
// must appear. In the array form only the trailing Defaulted kinds may be left out, not
// OptionalText.
bool may_be_absent(FieldKind kind) {
    return kind == FieldKind::OptionalText || kind == FieldKind::DefaultedText ||
           kind == FieldKind::DefaultedU32;
}

// The name is matched against member keys in the object form. The kind decides which tokens assign
// accepts and which DecodedFields accessor reads the slot.
struct FieldSpec {
    std::string_view name;
    FieldKind kind;
};

// The name is the single member key of the payload object. The position of each field in the span
// is both its array position and its slot index.
struct VariantSpec {
    std::string_view name;
    std::span<FieldSpec const> fields;
};

// The size of DecodedFields::values. The largest table, k_add_connection, has exactly 16 entries.
constexpr std::size_t k_max_fields = 16;

// Entries 0 to 15 are the indices that profile_fields reads. The eight Defaulted entries come
// last, so arrays of 8 to 16 elements are accepted.
constexpr FieldSpec k_add_connection[] = {{"id", FieldKind::Text},
                                          {"name", FieldKind::Text},
                                          {"engine", FieldKind::Text},
                                          {"host", FieldKind::Text},
                                          {"port", FieldKind::U32},
                                          {"database", FieldKind::Text},
                                          {"user", FieldKind::Text},
                                          {"file_path", FieldKind::Text},
                                          {"tls_mode", FieldKind::DefaultedText},
                                          {"tls_ca_file", FieldKind::DefaultedText},
                                          {"tls_cert_file", FieldKind::DefaultedText},
                                          {"tls_key_file", FieldKind::DefaultedText},
                                          {"ssh_host", FieldKind::DefaultedText},
                                          {"ssh_port", FieldKind::DefaultedU32},
                                          {"ssh_user", FieldKind::DefaultedText},
                                          {"ssh_key_file", FieldKind::DefaultedText}};
constexpr FieldSpec k_id_only[] = {{"id", FieldKind::Text}};
constexpr FieldSpec k_id_name[] = {{"id", FieldKind::Text}, {"name", FieldKind::Text}};
constexpr FieldSpec k_save_query[] = {
    {"id", FieldKind::Text}, {"name", FieldKind::Text}, {"sql", FieldKind::Text}};

// The order must match DbAction, because decode_action switches on the matched position.
// UpdateConnection reuses the AddConnection field list.
constexpr VariantSpec k_action_variants[] = {
    {"AddConnection", k_add_connection}, {"RemoveConnection", k_id_only},
    {"RenameConnection", k_id_name},     {"SaveQuery", k_save_query},
    {"RemoveQuery", k_id_only},          {"UpdateConnection", k_add_connection},
    {"RenameQuery", k_id_name},
};

// The schema may be a string, null or absent. Both null and absent decode to std::nullopt.
constexpr FieldSpec k_focus_catalog[] = {{"connection_id", FieldKind::Text},
                                         {"schema", FieldKind::OptionalText}};
constexpr FieldSpec k_result_generation[] = {{"connection_id", FieldKind::Text},
                                             {"result_generation", FieldKind::U64}};
constexpr FieldSpec k_run_history[] = {{"connection_id", FieldKind::Text},
                                       {"generation", FieldKind::U64}};
constexpr FieldSpec k_run_query[] = {{"connection_id", FieldKind::Text}, {"sql", FieldKind::Text}};
constexpr FieldSpec k_connect[] = {{"connection_id", FieldKind::Text}};
constexpr FieldSpec k_query_id[] = {{"query_id", FieldKind::Text}};
constexpr FieldSpec k_entry_id[] = {{"entry_id", FieldKind::Text}};
constexpr FieldSpec k_on[] = {{"on", FieldKind::U32}};
constexpr FieldSpec k_edit_data[] = {{"connection_id", FieldKind::Text},
                                     {"command", FieldKind::Text}};
// The name is defaulted, so the array ["new"] is already complete and decodes with an empty name.
constexpr FieldSpec k_query_tab[] = {{"command", FieldKind::Text},
                                     {"name", FieldKind::DefaultedText}};
constexpr FieldSpec k_browse_table[] = {
    {"connection_id", FieldKind::Text}, {"schema", FieldKind::Text}, {"table", FieldKind::Text}};

constexpr FieldSpec k_schema[] = {{"connection_id", FieldKind::Text}, {"schema", FieldKind::Text}};

// The order must match DbClientOperation for decode_operation's switch. ClearHistory has no
// fields, so only {} or [] are accepted as its value.
constexpr VariantSpec k_operation_variants[] = {
    {"FocusCatalog", k_focus_catalog},
    {"ShowResult", k_result_generation},
    {"RunHistory", k_run_history},
    {"RunQuery", k_run_query},
    {"Connect", k_connect},
    {"BrowseTable", k_browse_table},
    {"ExportCsv", k_result_generation},
    {"EditConnection", k_connect},
    {"DuplicateConnection", k_connect},
    {"OpenSavedQuery", k_query_id},
    {"UpdateSavedQuery", k_query_id},
    {"OpenHistoryEntry", k_entry_id},
    {"RunHistoryEntry", k_entry_id},
    {"ClearHistory", {}},
    {"SetQueryHistory", k_on},
    {"LoadMoreRows", k_result_generation},
    {"ImportCsv", k_browse_table},
    {"CreateTableFromCsv", k_schema},
    {"EditData", k_edit_data},
    {"QueryTab", k_query_tab},
};

// Marks an explicit null. Unlike monostate (not seen), it counts as present, so a second "schema"
// member after "schema": null is reported as a duplicate.
struct NullValue {};
using FieldValue = std::variant<std::monostate, NullValue, std::string, std::uint64_t>;

// The matched variant position and one slot per field, indexed like the spec. Monostate means the
// member was never seen.
struct DecodedFields {
    std::size_t variant = 0;
    std::array<FieldValue, k_max_fields> values;

    // Requires a string in the slot. For Text fields, check_required or the array length check
    // ensures this; otherwise std::get throws. The text is moved out, so each slot is taken once.
    std::string take_text(std::size_t i) { return std::move(std::get<std::string>(values[i])); }
    std::optional<std::string> take_optional_text(std::size_t i) {
        if (auto* text = std::get_if<std::string>(&values[i]))
            return std::move(*text);
        return std::nullopt;
    }
    // Requires a number in the slot, which holds for U32 and U64 fields once reading succeeded.
    std::uint64_t number(std::size_t i) const { return std::get<std::uint64_t>(values[i]); }
    // An absent Defaulted field reads as "", as the transport defaults expect.
    std::string take_text_or_empty(std::size_t i) {
        if (auto* text = std::get_if<std::string>(&values[i]))
            return std::move(*text);
        return {};
    }
    // An absent DefaultedU32 reads as 0. For ssh_port, 0 means port 22.
    std::uint64_t number_or_zero(std::size_t i) const {
        auto const* value = std::get_if<std::uint64_t>(&values[i]);
        return value ? *value : 0;
    }
};

// One scalar as the reader met it.
struct Token {
    // Negative holds only values below zero, because number_integer passes "-0" on as an unsigned
    // 0.
    enum class Kind : std::uint8_t { Null, Bool, Negative, Unsigned, Float, String };
    explicit Token(Kind token_kind) : kind(token_kind) {}

    Kind kind;
    bool boolean = false;
    std::int64_t negative = 0;
    std::uint64_t unsigned_value = 0;
    std::string text; // the string, or the number's source text for Float
};

// JSON-quotes text for error messages. Text longer than 40 bytes is cut at 40, or earlier if that
// position is a UTF-8 continuation byte (10xxxxxx), so no character is split. The ellipsis is then
// inserted before the last character written.
std::string quote_for_message(std::string_view text) {
    constexpr std::size_t k_limit = 40;
    std::string out;
    if (text.size() <= k_limit) {
        append_json_string(out, text);
        return out;
    }
    std::size_t cut = k_limit;
    // Example: if a three-byte character starts at byte 39, text[40] is a continuation byte, so
    // the cut moves back to 39 and the whole character is left out.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u)
        --cut;
    append_json_string(out, text.substr(0, cut));
    out.insert(out.size() - 1, "…");
    return out;
}

// Wording for the offending value in "invalid type" and "invalid value" messages. Strings are
// quoted and shortened by quote_for_message.
std::string describe(Token const& token) {
    switch (token.kind) {
    case Token::Kind::Null:
        return "null";
    case Token::Kind::Bool:
        return token.boolean ? "boolean true" : "boolean false";
    case Token::Kind::Negative:
        return fmt::format("integer {}", token.negative);
    case Token::Kind::Unsigned:
        return fmt::format("integer {}", token.unsigned_value);
    case Token::Kind::Float:
        return fmt::format("floating point {}", token.text);
    case Token::Kind::String:
        return fmt::format("string {}", quote_for_message(token.text));
    }
    // Reached only for a value outside the enumerators.
    return "value";
}

// The last half of each type or range message. Defaulted kinds read the same as their required
// forms.
std::string_view expectation(FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::DefaultedText:
        return "a string";
    case FieldKind::OptionalText:
        return "a string or null";
    case FieldKind::U32:
    case FieldKind::DefaultedU32:
        return "an unsigned 32-bit integer (0 to 4294967295)";
    case FieldKind::U64:
        return "an unsigned 64-bit integer (0 to 18446744073709551615)";
    }
    return "a value";
}

// A number written without fraction or exponent that the parser had to read as floating
// point because it does not fit 64 bits.
bool is_integer_text(std::string_view text) {
    // Example: 18446744073709551616 has none of ".eE", so it is reported as out of range. 1e3 is
    // reported as the wrong type, even though its value is whole.
    return text.find_first_of(".eE") == std::string_view::npos;
}

// A state machine driven by nlohmann::json's SAX callbacks. It accepts {"Variant": {fields}} or
// {"Variant": [fields]}. Every callback returns false on error, which stops the parse. Unknown
// fields and extra array elements are skipped by depth counting without being stored.
class PayloadReader {
public:
    explicit PayloadReader(std::span<VariantSpec const> variants) : m_variants(variants) {}

    // A recorded error takes precedence. Otherwise success needs both a completed parse and the
    // outer object closed (State::Done).
    std::expected<DecodedFields, std::string> finish(bool parsed) {
        if (m_error)
            return std::unexpected(std::move(*m_error));
        if (!parsed || m_state != State::Done)
            return std::unexpected(std::string("incomplete payload"));
        return std::move(m_decoded);
    }

    // ---- the SAX interface of nlohmann::json

    bool null() { return scalar(Token{Token::Kind::Null}); }
    bool boolean(bool value) {
        Token token{Token::Kind::Bool};
        token.boolean = value;
        return scalar(std::move(token));
    }
    bool number_integer(std::int64_t value) {
        // The parser calls this only for numbers written with a minus sign; "-0" is zero.
        if (value == 0)
            return number_unsigned(0);
        Token token{Token::Kind::Negative};
        token.negative = value;
        return scalar(std::move(token));
    }
    bool number_unsigned(std::uint64_t value) {
        Token token{Token::Kind::Unsigned};
        token.unsigned_value = value;
        return scalar(std::move(token));
    }
    // Keeps the source text rather than the double, so an integer too large for 64 bits is
    // reported digit for digit.
    bool number_float(double, std::string const& source) {
        Token token{Token::Kind::Float};
        token.text = source;
        return scalar(std::move(token));
    }
    // The string is moved out of the parser's buffer into the token.
    bool string(std::string& value) {
        Token token{Token::Kind::String};
        token.text = std::move(value);
        return scalar(std::move(token));
    }
    // Binary values come only from binary input formats, so any binary value is rejected.
    bool binary(nlohmann::json::binary_t&) { return fail("invalid type: binary value"); }
    bool start_object(std::size_t) { return container_start(true); }
    bool start_array(std::size_t) { return container_start(false); }
    bool end_object() { return container_end(); }
    bool end_array() { return container_end(); }
    bool key(std::string& name);
    // Returning false through fail ends the parse. The message then reaches the caller via finish.
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const& error) {
        std::string_view message = error.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 7: …"
        if (auto const end = message.find("] "); message.starts_with('[') && end != message.npos)
            message.remove_prefix(end + 2);
        return fail(std::string(message));
    }

private:
    enum class State : std::uint8_t {
        Top,          // before the payload's object
        VariantKey,   // inside it, before the variant's member
        VariantValue, // after the variant name, before its fields
        ObjectFields, // inside the fields object, between members
        FieldValue,   // after a known field name
        SkipValue,    // after an unknown field name
        ArrayFields,  // inside the fields array
        AfterVariant, // after the fields, before the payload object closes
        Done,
    };

    VariantSpec const& variant() const { return m_variants[m_decoded.variant]; }

    // Keeps only the first message. It always returns false, so callbacks can return its result
    // directly to stop the parser.
    bool fail(std::string message) {
        if (!m_error)
            m_error = std::move(message);
        return false;
    }

    bool scalar(Token token);
    bool container_start(bool is_object);
    bool container_end();
    bool assign(std::size_t field, Token token);
    bool check_required();

    std::span<VariantSpec const> m_variants;
    State m_state = State::Top;
    State m_resume = State::ObjectFields; // where to continue after a skipped container
    // Nesting depth inside a skipped container. While it is above zero, every key and scalar is
    // ignored and only container starts and ends change it.
    std::size_t m_skip_depth = 0;
    // The slot index of the known field whose value comes next in the object form.
    std::size_t m_field = 0;
    // Counts every array element, including those past the spec, so container_end checks the true
    // length.
    std::size_t m_array_index = 0;
    DecodedFields m_decoded;
    std::optional<std::string> m_error;
};

// Keys inside skipped containers are ignored. In VariantKey the name is searched linearly, and an
// unknown name fails with every accepted name listed in spec order.
bool PayloadReader::key(std::string& name) {
    if (m_skip_depth > 0)
        return true;
    switch (m_state) {
    case State::VariantKey: {
        for (std::size_t i = 0; i < m_variants.size(); ++i) {
            if (m_variants[i].name == name) {
                m_decoded.variant = i;
                m_state = State::VariantValue;
                return true;
            }
        }
        std::string expected;
        for (auto const& v : m_variants)
            expected += fmt::format("{}\"{}\"", expected.empty() ? "" : ", ", v.name);
        return fail(fmt::format("unknown variant {}, expected one of {}", quote_for_message(name),
                                expected));
    }
    case State::ObjectFields: {
        auto const fields = variant().fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != name)
                continue;
            // A slot that is no longer monostate, including NullValue, means this field was
            // already given.
            if (!std::holds_alternative<std::monostate>(m_decoded.values[i]))
                return fail(
                    fmt::format("duplicate field \"{}\" in {}", fields[i].name, variant().name));
            m_field = i;
            m_state = State::FieldValue;
            return true;
        }
        // Unknown field names are tolerated. Their value, scalar or container, is passed over in
        // SkipValue.
        m_state = State::SkipValue;
        return true;
    }
    // A key after the fields means the payload object has a second member, which is rejected.
    case State::AfterVariant:
        return fail(fmt::format("invalid length: a second member {} follows {}, expected an "
                                "object with exactly one member naming the variant",
                                quote_for_message(name), variant().name));
    default:
        return fail("unexpected member name");
    }
}

bool PayloadReader::scalar(Token token) {
    if (m_skip_depth > 0)
        return true;
    switch (m_state) {
    case State::Top:
        return fail(fmt::format("invalid type: {}, expected an object naming one variant",
                                describe(token)));
    case State::VariantValue:
        return fail(fmt::format("invalid type: {} for {}, expected an object or an array of "
                                "its fields",
                                describe(token), variant().name));
    case State::FieldValue:
        m_state = State::ObjectFields;
        return assign(m_field, std::move(token));
    case State::SkipValue:
        m_state = State::ObjectFields;
        return true;
    // Elements beyond the spec are counted but not stored, so the length error in container_end
    // reports the full count.
    case State::ArrayFields: {
        auto const index = m_array_index++;
        if (index >= variant().fields.size())
            return true; // counted; the length is reported when the array closes
        return assign(index, std::move(token));
    }
    default:
        return fail("unexpected value");
    }
}

// Inside a skipped value, a nested container only deepens the skip.
bool PayloadReader::container_start(bool is_object) {
    std::string_view const kind = is_object ? "object" : "array";
    if (m_skip_depth > 0) {
        ++m_skip_depth;
        return true;
    }
    switch (m_state) {
    // The payload itself must be an object.
    case State::Top:
        if (!is_object)
            return fail("invalid type: array, expected an object naming one variant");
        m_state = State::VariantKey;
        return true;
    case State::VariantValue:
        // The array position restarts at 0 for the fields array.
        m_state = is_object ? State::ObjectFields : State::ArrayFields;
        m_array_index = 0;
        return true;
    case State::FieldValue: {
        auto const& field = variant().fields[m_field];
        return fail(fmt::format("invalid type: {} for field \"{}\" of {}, expected {}", kind,
                                field.name, variant().name, expectation(field.kind)));
    }
    // Skipping an unknown field's container starts at depth 1. When it closes, reading returns to
    // the fields object.
    case State::SkipValue:
        m_skip_depth = 1;
        m_resume = State::ObjectFields;
        return true;
    case State::ArrayFields: {
        auto const index = m_array_index++;
        if (index < variant().fields.size()) {
            auto const& field = variant().fields[index];
            return fail(fmt::format("invalid type: {} for field \"{}\" of {}, expected {}", kind,
                                    field.name, variant().name, expectation(field.kind)));
        }
        // An extra array element that is itself a container is skipped, and reading returns to the
        // array.
        m_skip_depth = 1;
        m_resume = State::ArrayFields;
        return true;
    }
    default:
        return fail("unexpected value");
    }
}

bool PayloadReader::container_end() {
    if (m_skip_depth > 0) {
        if (--m_skip_depth == 0)
            m_state = m_resume;
        return true;
    }
    switch (m_state) {
    // The object {} names no variant.
    case State::VariantKey:
        return fail("invalid length: empty object, expected an object with exactly one member "
                    "naming the variant");
    // In the object form, required fields are only known to be missing once the fields object
    // closes.
    case State::ObjectFields:
        m_state = State::AfterVariant;
        return check_required();
    case State::ArrayFields: {
        auto const fields = variant().fields;
        auto const expected = fields.size();
        // Trailing defaulted fields may be left out of an array.
        std::size_t shortest = expected;
        // Example: AddConnection gives shortest 8 and expected 16, so 10 elements pass and leave
        // slots 10 to 15 as defaults. 7 elements fail with "expected an array of 8 to 16 fields".
        // For FocusCatalog the OptionalText field is not trimmed, so both elements are required.
        while (shortest > 0 && (fields[shortest - 1].kind == FieldKind::DefaultedText ||
                                fields[shortest - 1].kind == FieldKind::DefaultedU32))
            --shortest;
        if (m_array_index < shortest || m_array_index > expected)
            return fail(fmt::format("invalid length {} for {}, expected an array of {} field{}",
                                    m_array_index, variant().name,
                                    shortest == expected
                                        ? fmt::format("{}", expected)
                                        : fmt::format("{} to {}", shortest, expected),
                                    expected == 1 ? "" : "s"));
        m_state = State::AfterVariant;
        return true;
    }
    // The payload object closes after its single member, and the reader is done.
    case State::AfterVariant:
        m_state = State::Done;
        return true;
    default:
        return fail("unexpected end of a container");
    }
}

// Stores a token into slot index if it fits the field's kind. Otherwise it fails with a type or
// range message.
bool PayloadReader::assign(std::size_t index, Token token) {
    auto const& field = variant().fields[index];
    auto wrong_type = [&] {
        return fail(fmt::format("invalid type: {} for field \"{}\" of {}, expected {}",
                                describe(token), field.name, variant().name,
                                expectation(field.kind)));
    };
    // A Float token that reaches here is an integer too large for 64 bits, so it is shown as
    // "integer" with its source digits.
    auto out_of_range = [&] {
        return fail(fmt::format("invalid value: {} for field \"{}\" of {}, expected {}",
                                token.kind == Token::Kind::Float
                                    ? fmt::format("integer {}", token.text)
                                    : describe(token),
                                field.name, variant().name, expectation(field.kind)));
    };
    auto& slot = m_decoded.values[index];
    switch (field.kind) {
    case FieldKind::Text:
    case FieldKind::DefaultedText:
        if (token.kind != Token::Kind::String)
            return wrong_type();
        slot = std::move(token.text);
        return true;
    case FieldKind::OptionalText:
        if (token.kind == Token::Kind::Null) {
            slot = NullValue{};
            return true;
        }
        if (token.kind != Token::Kind::String)
            return wrong_type();
        slot = std::move(token.text);
        return true;
    case FieldKind::U32:
    case FieldKind::DefaultedU32:
    case FieldKind::U64: {
        // Example: a port of 4294967296 exceeds the 32-bit limit and is out of range. -5 is out of
        // range, and 2.5 is the wrong type.
        std::uint64_t const limit = field.kind != FieldKind::U64
                                        ? std::numeric_limits<std::uint32_t>::max()
                                        : std::numeric_limits<std::uint64_t>::max();
        if (token.kind == Token::Kind::Negative)
            return out_of_range();
        if (token.kind == Token::Kind::Float)
            return is_integer_text(token.text) ? out_of_range() : wrong_type();
        if (token.kind != Token::Kind::Unsigned)
            return wrong_type();
        if (token.unsigned_value > limit)
            return out_of_range();
        slot = token.unsigned_value;
        return true;
    }
    }
    // Reached only for a kind outside the enumerators.
    return wrong_type();
}

// Called only for the object form. The array form enforces presence through its minimum length
// instead.
bool PayloadReader::check_required() {
    auto const fields = variant().fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (std::holds_alternative<std::monostate>(m_decoded.values[i]) &&
            !may_be_absent(fields[i].kind))
            return fail(fmt::format("missing field \"{}\" in {}", fields[i].name, variant().name));
    }
    return true;
}

// strict is true, so anything after the payload's value fails the parse, and comments are not
// accepted. Any exception raised while parsing becomes the error text.
std::expected<DecodedFields, std::string> read_payload(std::string_view payload,
                                                       std::span<VariantSpec const> variants) {
    PayloadReader reader(variants);
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(payload.begin(), payload.end(), &reader,
                                           nlohmann::json::input_format_t::json, true, false);
    } catch (std::exception const& error) {
        return std::unexpected(std::string(error.what()));
    }
    return reader.finish(parsed);
}

// AddConnection and UpdateConnection carry the same fields, in this order.
template <class Action> Action profile_fields(DecodedFields& f) {
    // Indices are positions in k_add_connection. The casts to 32 bits keep the value, because
    // assign rejected numbers above the 32-bit limit.
    return Action{
        .id = f.take_text(0),
        .name = f.take_text(1),
        .engine = f.take_text(2),
        .host = f.take_text(3),
        .port = static_cast<std::uint32_t>(f.number(4)),
        .database = f.take_text(5),
        .user = f.take_text(6),
        .file_path = f.take_text(7),
        .transport =
            {
                .tls_mode = f.take_text_or_empty(8),
                .tls_ca_file = f.take_text_or_empty(9),
                .tls_cert_file = f.take_text_or_empty(10),
                .tls_key_file = f.take_text_or_empty(11),
                .ssh_host = f.take_text_or_empty(12),
                .ssh_port = static_cast<std::uint32_t>(f.number_or_zero(13)),
                .ssh_user = f.take_text_or_empty(14),
                .ssh_key_file = f.take_text_or_empty(15),
            },
    };
}

} // namespace

// The switch uses positions in k_action_variants. Only position 5, UpdateConnection, is not
// listed, so it falls to default.
std::expected<DbAction, std::string> decode_action(std::string_view payload) {
    auto read = read_payload(payload, k_action_variants);
    if (!read)
        return std::unexpected(std::move(read.error()));
    auto& f = *read;
    switch (f.variant) {
    case 0:
        return profile_fields<db_action::AddConnection>(f);
    case 1:
        return db_action::RemoveConnection{.id = f.take_text(0)};
    case 2:
        return db_action::RenameConnection{.id = f.take_text(0), .name = f.take_text(1)};
    case 3:
        return db_action::SaveQuery{
            .id = f.take_text(0), .name = f.take_text(1), .sql = f.take_text(2)};
    case 4:
        return db_action::RemoveQuery{.id = f.take_text(0)};
    case 6:
        return db_action::RenameQuery{.id = f.take_text(0), .name = f.take_text(1)};
    default:
        return profile_fields<db_action::UpdateConnection>(f);
    }
}

// The switch uses positions in k_operation_variants. Position 19, QueryTab, is the one left to
// default.
std::expected<DbClientOperation, std::string> decode_operation(std::string_view payload) {
    auto read = read_payload(payload, k_operation_variants);
    if (!read)
        return std::unexpected(std::move(read.error()));
    auto& f = *read;
    switch (f.variant) {
    case 0:
        return db_operation::FocusCatalog{.connection_id = f.take_text(0),
                                          .schema = f.take_optional_text(1)};
    case 1:
        return db_operation::ShowResult{.connection_id = f.take_text(0),
                                        .result_generation = f.number(1)};
    case 2:
        return db_operation::RunHistory{.connection_id = f.take_text(0), .generation = f.number(1)};
    case 3:
        return db_operation::RunQuery{.connection_id = f.take_text(0), .sql = f.take_text(1)};
    case 4:
        return db_operation::Connect{.connection_id = f.take_text(0)};
    case 5:
        return db_operation::BrowseTable{
            .connection_id = f.take_text(0), .schema = f.take_text(1), .table = f.take_text(2)};
    case 6:
        return db_operation::ExportCsv{.connection_id = f.take_text(0),
                                       .result_generation = f.number(1)};
    case 7:
        return db_operation::EditConnection{.connection_id = f.take_text(0)};
    case 8:
        return db_operation::DuplicateConnection{.connection_id = f.take_text(0)};
    case 9:
        return db_operation::OpenSavedQuery{.query_id = f.take_text(0)};
    case 10:
        return db_operation::UpdateSavedQuery{.query_id = f.take_text(0)};
    case 11:
        return db_operation::OpenHistoryEntry{.entry_id = f.take_text(0)};
    case 12:
        return db_operation::RunHistoryEntry{.entry_id = f.take_text(0)};
    case 13:
        return db_operation::ClearHistory{};
    case 14:
        // Any nonzero value becomes 1, for example 7 decodes as on = 1.
        return db_operation::SetQueryHistory{.on = f.number(0) != 0 ? 1u : 0u};
    case 15:
        return db_operation::LoadMoreRows{.connection_id = f.take_text(0),
                                          .result_generation = f.number(1)};
    case 16:
        return db_operation::ImportCsv{
            .connection_id = f.take_text(0), .schema = f.take_text(1), .table = f.take_text(2)};
    case 17:
        return db_operation::CreateTableFromCsv{.connection_id = f.take_text(0),
                                                .schema = f.take_text(1)};
    case 18:
        return db_operation::EditData{.connection_id = f.take_text(0), .command = f.take_text(1)};
    default:
        return db_operation::QueryTab{.command = f.take_text(0), .name = f.take_text_or_empty(1)};
    }
}

} // namespace dbc
