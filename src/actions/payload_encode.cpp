/*
 * Serialises the two action families into compact JSON text, such as
 * {"RenameQuery":{"id":"…","name":"…"}}. Each encode_payload overload creates one Writer, opens
 * the variant's object, and visits the variant with an Overloaded set of lambdas. Each lambda
 * writes that alternative's fields in a fixed order, and then the object is closed and the text
 * taken. append_json_string does all string escaping. encode_action and encode_operation pair a
 * payload with its type name.
 */
#include "actions/payload_json.hpp"

#include "platform/doc/utf8.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

namespace dbc {

namespace {

// Builds one variant object in a single buffer. Calls must go open_variant, then the fields, then
// close_variant, then take. m_first is never reset, so one Writer produces exactly one payload.
class Writer {
public:
    Writer() { m_out.reserve(128); }

    // Writes the outer object and its single member's opening, leaving the inner object open for
    // fields.
    void open_variant(std::string_view name) {
        m_out += "{\"";
        m_out += name;
        m_out += "\":{";
    }
    // Closes both objects. With no fields in between, as for ClearHistory, the result is
    // {"ClearHistory":{}}.
    void close_variant() { m_out += "}}"; }

    void text(std::string_view key, std::string_view value) {
        begin_field(key);
        append_json_string(m_out, value);
    }
    // Writes a JSON null rather than leaving the member out, so the key is always present.
    void optional_text(std::string_view key, std::optional<std::string> const& value) {
        begin_field(key);
        if (value)
            append_json_string(m_out, *value);
        else
            m_out += "null";
    }
    // fmt writes the decimal digits with no quotes, so the value is a JSON number.
    void number(std::string_view key, std::uint64_t value) {
        begin_field(key);
        m_out += fmt::format("{}", value);
    }

    // Moves the buffer out, so the Writer's text is no longer usable afterwards.
    std::string take() { return std::move(m_out); }

private:
    // Writes the comma only before the second and later fields, so 0, 1 or n fields never leave a
    // stray comma. Keys are appended without escaping, so they must be plain literals like the
    // ones used in this file.
    void begin_field(std::string_view key) {
        if (!m_first)
            m_out.push_back(',');
        m_first = false;
        m_out.push_back('"');
        m_out += key;
        m_out += "\":";
    }

    std::string m_out;
    bool m_first = true;
};

// Merges the lambdas into one callable whose operator() overloads on each alternative. Because of
// this, std::visit fails to compile if any alternative has no lambda.
template <class... F> struct Overloaded : F... { using F::operator()...; };

} // namespace

// Copies printable ASCII through unchanged and escapes only the quote, the backslash and control
// bytes. Bytes at or above 0x80 are checked as UTF-8 sequences rather than escaped.
void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        auto const c = static_cast<unsigned char>(text[i]);
        // doc::utf8::next advances `end` past one well-formed sequence, and that whole sequence is
        // copied at once. Otherwise only the first bad byte is replaced, and scanning resumes at
        // the very next byte.
        if (c >= 0x80) {
            std::size_t end = i;
            if (doc::utf8::next(text, end)) {
                out.append(text.substr(i, end - i));
                i = end;
            } else {
                out += "\xEF\xBF\xBD"; // U+FFFD for the invalid byte
                ++i;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20)
                out += fmt::format("\\u{:04x}", c);
            else
                out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    out.push_back('"');
}

namespace {

// The transport fields follow the eight that every build reads, each only when it is not its
// default, so a plain connection's payload is the same as before they existed.
void write_transport_fields(Writer& w, db_action::TransportFields const& t) {
    // Keys are paired with references to the fields, so nothing is copied. Empty strings are
    // skipped, and they are written in this order, before the SSH port, user and key file.
    std::pair<std::string_view, std::string const&> const texts[] = {
        {"tls_mode", t.tls_mode},           {"tls_ca_file", t.tls_ca_file},
        {"tls_cert_file", t.tls_cert_file}, {"tls_key_file", t.tls_key_file},
        {"ssh_host", t.ssh_host},
    };
    for (auto const& [key, value] : texts) {
        if (!value.empty())
            w.text(key, value);
    }
    // A zero port is treated as unset and left out, like the empty strings.
    if (t.ssh_port != 0)
        w.number("ssh_port", t.ssh_port);
    if (!t.ssh_user.empty())
        w.text("ssh_user", t.ssh_user);
    if (!t.ssh_key_file.empty())
        w.text("ssh_key_file", t.ssh_key_file);
}

// AddConnection and UpdateConnection carry the same fields, in this order.
template <class Action> void write_profile_fields(Writer& w, Action const& a) {
    // Port goes out as a number; the others are strings, empty ones included. Only the transport
    // fields are ever omitted.
    w.text("id", a.id);
    w.text("name", a.name);
    w.text("engine", a.engine);
    w.text("host", a.host);
    w.number("port", a.port);
    w.text("database", a.database);
    w.text("user", a.user);
    w.text("file_path", a.file_path);
    write_transport_fields(w, a.transport);
}

} // namespace

std::string encode_payload(DbAction const& action) {
    Writer w;
    w.open_variant(variant_name(action));
    // Each lambda chooses its fields by alternative type. Ids are written through text like any
    // other string.
    std::visit(Overloaded{
                   [&](db_action::AddConnection const& a) { write_profile_fields(w, a); },
                   [&](db_action::RemoveConnection const& a) { w.text("id", a.id); },
                   [&](db_action::RenameConnection const& a) {
                       w.text("id", a.id);
                       w.text("name", a.name);
                   },
                   [&](db_action::SaveQuery const& a) {
                       w.text("id", a.id);
                       w.text("name", a.name);
                       w.text("sql", a.sql);
                   },
                   [&](db_action::RemoveQuery const& a) { w.text("id", a.id); },
                   [&](db_action::RenameQuery const& a) {
                       w.text("id", a.id);
                       w.text("name", a.name);
                   },
                   [&](db_action::UpdateConnection const& a) { write_profile_fields(w, a); },
               },
               action);
    w.close_variant();
    return w.take();
}

std::string encode_payload(DbClientOperation const& operation) {
    Writer w;
    // The operation family follows the same sequence: open, visit, close, take.
    w.open_variant(variant_name(operation));
    std::visit(
        Overloaded{
            [&](db_operation::FocusCatalog const& o) {
                w.text("connection_id", o.connection_id);
                w.optional_text("schema", o.schema);
            },
            [&](db_operation::ShowResult const& o) {
                w.text("connection_id", o.connection_id);
                w.number("result_generation", o.result_generation);
            },
            [&](db_operation::RunHistory const& o) {
                w.text("connection_id", o.connection_id);
                w.number("generation", o.generation);
            },
            [&](db_operation::RunQuery const& o) {
                w.text("connection_id", o.connection_id);
                w.text("sql", o.sql);
            },
            [&](db_operation::Connect const& o) { w.text("connection_id", o.connection_id); },
            [&](db_operation::BrowseTable const& o) {
                w.text("connection_id", o.connection_id);
                w.text("schema", o.schema);
                w.text("table", o.table);
            },
            [&](db_operation::ExportCsv const& o) {
                w.text("connection_id", o.connection_id);
                w.number("result_generation", o.result_generation);
            },
            [&](db_operation::EditConnection const& o) {
                w.text("connection_id", o.connection_id);
            },
            [&](db_operation::DuplicateConnection const& o) {
                w.text("connection_id", o.connection_id);
            },
            [&](db_operation::OpenSavedQuery const& o) { w.text("query_id", o.query_id); },
            [&](db_operation::UpdateSavedQuery const& o) { w.text("query_id", o.query_id); },
            [&](db_operation::OpenHistoryEntry const& o) { w.text("entry_id", o.entry_id); },
            [&](db_operation::RunHistoryEntry const& o) { w.text("entry_id", o.entry_id); },
            [&](db_operation::ClearHistory const&) {},
            [&](db_operation::SetQueryHistory const& o) { w.number("on", o.on); },
            [&](db_operation::LoadMoreRows const& o) {
                w.text("connection_id", o.connection_id);
                w.number("result_generation", o.result_generation);
            },
            [&](db_operation::ImportCsv const& o) {
                w.text("connection_id", o.connection_id);
                w.text("schema", o.schema);
                w.text("table", o.table);
            },
            [&](db_operation::CreateTableFromCsv const& o) {
                w.text("connection_id", o.connection_id);
                w.text("schema", o.schema);
            },
            [&](db_operation::EditData const& o) {
                w.text("connection_id", o.connection_id);
                w.text("command", o.command);
            },
            [&](db_operation::QueryTab const& o) {
                w.text("command", o.command);
                w.text("name", o.name);
            },
        },
        operation);
    w.close_variant();
    return w.take();
}

// Pairs the payload with the action type name constant. Decoding needs both halves to pick the
// right decoder.
actions::EncodedAction encode_action(DbAction const& action) {
    return {std::string(k_action_type_name), encode_payload(action)};
}

actions::EncodedAction encode_operation(DbClientOperation const& operation) {
    return {std::string(k_operation_type_name), encode_payload(operation)};
}

} // namespace dbc
