#include "actions/payload_json.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

namespace dbc {

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    auto const byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char const lead = byte(i);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3Fu);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

class Writer {
public:
    Writer() { m_out.reserve(128); }

    void open_variant(std::string_view name) {
        m_out += "{\"";
        m_out += name;
        m_out += "\":{";
    }
    void close_variant() { m_out += "}}"; }

    void text(std::string_view key, std::string_view value) {
        begin_field(key);
        append_json_string(m_out, value);
    }
    void optional_text(std::string_view key, std::optional<std::string> const& value) {
        begin_field(key);
        if (value)
            append_json_string(m_out, *value);
        else
            m_out += "null";
    }
    void number(std::string_view key, std::uint64_t value) {
        begin_field(key);
        m_out += fmt::format("{}", value);
    }

    std::string take() { return std::move(m_out); }

private:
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

template <class... F> struct Overloaded : F... { using F::operator()...; };

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            auto const length = utf8_sequence_length(text, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD"; // U+FFFD for the invalid byte
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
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

std::string encode_payload(DbAction const& action) {
    Writer w;
    w.open_variant(variant_name(action));
    std::visit(Overloaded{
                   [&](db_action::AddConnection const& a) {
                       w.text("id", a.id);
                       w.text("name", a.name);
                       w.text("engine", a.engine);
                       w.text("host", a.host);
                       w.number("port", a.port);
                       w.text("database", a.database);
                       w.text("user", a.user);
                       w.text("file_path", a.file_path);
                   },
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
               },
               action);
    w.close_variant();
    return w.take();
}

std::string encode_payload(DbClientOperation const& operation) {
    Writer w;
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
        },
        operation);
    w.close_variant();
    return w.take();
}

actions::EncodedAction encode_action(DbAction const& action) {
    return {std::string(k_action_type_name), encode_payload(action)};
}

actions::EncodedAction encode_operation(DbClientOperation const& operation) {
    return {std::string(k_operation_type_name), encode_payload(operation)};
}

} // namespace dbc
