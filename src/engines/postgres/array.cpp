#include "engines/postgres/decode.hpp"

#include "engines/postgres/wire.hpp"
#include "engines/text.hpp"

#include <fmt/format.h>

namespace dbc::postgres {

namespace {

using Failure = std::unexpected<std::string>;

Failure fail(char const* message) {
    return Failure(std::string(message));
}

bool supported_element(Oid oid) {
    switch (oid) {
    case oids::Bool:
    case oids::Int2:
    case oids::Int4:
    case oids::Int8:
    case oids::Float4:
    case oids::Float8:
    case oids::Text:
    case oids::Varchar:
    case oids::Bpchar:
    case oids::Name:
    case oids::Json:
    case oids::Jsonb:
    case oids::Date:
    case oids::Time:
    case oids::Timestamp:
    case oids::Timestamptz:
    case oids::Numeric:
    case oids::Uuid:
        return true;
    default:
        return false;
    }
}

std::expected<std::string, std::string> element_text(Oid element, std::string_view bytes) {
    auto sized = [&](std::size_t size) { return bytes.size() == size; };
    switch (element) {
    case oids::Bool:
        if (!sized(1) || (bytes[0] != 0 && bytes[0] != 1))
            return fail("invalid PostgreSQL bool array element");
        return std::string(bytes[0] ? "true" : "false");
    case oids::Int2:
        if (!sized(2))
            return fail("invalid PostgreSQL int2 array element");
        return fmt::format("{}", read_i16(bytes.data()));
    case oids::Int4:
        if (!sized(4))
            return fail("invalid PostgreSQL int4 array element");
        return fmt::format("{}", read_i32(bytes.data()));
    case oids::Int8:
        if (!sized(8))
            return fail("invalid PostgreSQL int8 array element");
        return fmt::format("{}", read_i64(bytes.data()));
    case oids::Float4:
        if (!sized(4))
            return fail("invalid PostgreSQL float4 array element");
        return float4_text(read_f32(bytes.data()));
    case oids::Float8:
        if (!sized(8))
            return fail("invalid PostgreSQL float8 array element");
        return float8_text(read_f64(bytes.data()));
    case oids::Text:
    case oids::Varchar:
    case oids::Bpchar:
    case oids::Name:
        if (!is_valid_utf8(bytes))
            return fail("invalid UTF-8 text");
        return std::string(bytes);
    case oids::Json:
        return compact_json(bytes);
    case oids::Jsonb:
        if (bytes.empty() || bytes[0] != 1)
            return fail("unsupported JSONB encoding version");
        return compact_json(bytes.substr(1));
    case oids::Date:
        if (!sized(4))
            return fail("invalid date value");
        return date_text(read_i32(bytes.data()));
    case oids::Time:
        if (!sized(8))
            return fail("invalid time value");
        return time_text(read_i64(bytes.data()));
    case oids::Timestamp:
        if (!sized(8))
            return fail("invalid timestamp value");
        return timestamp_text(read_i64(bytes.data()));
    case oids::Timestamptz:
        if (!sized(8))
            return fail("invalid timestamptz value");
        return timestamptz_text(read_i64(bytes.data()));
    case oids::Numeric: {
        auto numeric = PgNumeric::decode(bytes);
        if (!numeric)
            return Failure(numeric.error());
        return std::move(numeric->text);
    }
    case oids::Uuid:
        if (!sized(16))
            return Failure(
                fmt::format("invalid UUID length: expected 16 bytes, found {}", bytes.size()));
        return uuid_text(bytes);
    default:
        break;
    }
    return Failure(fmt::format("unsupported array element type {}", element));
}

// Appends `piece` character by character while the text stays within MaxArrayText bytes;
// the first character that would not fit sets `full`.
void append_capped(std::string& out, std::string_view piece, bool& full) {
    if (full)
        return;
    if (out.size() + piece.size() <= MaxArrayText) {
        out += piece;
        return;
    }
    std::size_t i = 0;
    while (i < piece.size()) {
        auto const lead = static_cast<unsigned char>(piece[i]);
        std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
        len = std::min(len, piece.size() - i);
        if (out.size() + len > MaxArrayText) {
            full = true;
            return;
        }
        out.append(piece.substr(i, len));
        i += len;
    }
}

} // namespace

std::expected<PgArray, std::string> PgArray::decode(PgType const& type, PgType const* element,
                                                    std::string_view bytes) {
    auto header = [&](std::size_t offset) -> std::expected<std::int32_t, std::string> {
        std::size_t end = 0;
        if (__builtin_add_overflow(offset, std::size_t{4}, &end))
            return fail("PostgreSQL array header offset overflow");
        if (end > bytes.size())
            return fail("truncated PostgreSQL array header");
        return read_i32(bytes.data() + offset);
    };

    auto ndim = header(0);
    if (!ndim)
        return Failure(ndim.error());
    if (*ndim < 0)
        return fail("invalid PostgreSQL array dimensions");
    if (bytes.size() < 12 + 8 * static_cast<std::uint64_t>(*ndim))
        return fail("truncated PostgreSQL array header");
    if (type.kind != TypeKind::Array)
        return fail("expected PostgreSQL array type");
    auto element_oid = header(8);
    if (!element_oid)
        return Failure(element_oid.error());
    if (*element_oid < 0)
        return fail("invalid PostgreSQL array element OID");
    if (static_cast<Oid>(*element_oid) != type.element)
        return fail("PostgreSQL array element OID does not match its declared type");

    std::string const label = array_label(type.name);
    if (*ndim == 0) {
        if (bytes.size() != 12)
            return fail("invalid PostgreSQL empty array length");
        return PgArray{"[]"};
    }
    if (*ndim >= 2)
        return PgArray{fmt::format("<{}: {}-dimensional array unsupported>", label, *ndim)};

    auto count = header(12);
    if (!count)
        return Failure(count.error());
    if (*count < 0)
        return fail("negative PostgreSQL array length");
    if (*count > MaxArrayElements)
        return PgArray{fmt::format("<{}: {} elements exceeds display limit of {}>", label, *count,
                                   MaxArrayElements)};
    if (!supported_element(type.element)) {
        std::string const name = element ? element->name : fmt::format("{}", type.element);
        return PgArray{fmt::format("<{}: unsupported array element type {}>", label, name)};
    }

    std::string out = "[";
    bool full = false;
    std::size_t p = 20;
    for (std::int32_t i = 0; i < *count; ++i) {
        if (bytes.size() - p < 4)
            return fail("truncated PostgreSQL array element length");
        std::int32_t const length = read_i32(bytes.data() + p);
        p += 4;
        std::string text;
        if (length == -1) {
            text = "NULL";
        } else {
            if (length < 0)
                return fail("negative PostgreSQL array element length");
            std::size_t end = 0;
            if (__builtin_add_overflow(p, static_cast<std::size_t>(length), &end))
                return fail("PostgreSQL array element length overflow");
            if (end > bytes.size())
                return fail("truncated PostgreSQL array element");
            auto decoded =
                element_text(type.element, bytes.substr(p, static_cast<std::size_t>(length)));
            if (!decoded)
                return Failure(decoded.error());
            text = std::move(*decoded);
            p = end;
        }
        if (i > 0)
            append_capped(out, ", ", full);
        append_capped(out, text, full);
    }
    if (p != bytes.size())
        return fail("invalid trailing PostgreSQL array bytes");
    out += full ? "]… [truncated]" : "]";
    return PgArray{std::move(out)};
}

} // namespace dbc::postgres
