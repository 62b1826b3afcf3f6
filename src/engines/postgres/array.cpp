/*
 * Turns a PostgreSQL binary array value into the text the server's own array output gives, such as
 * {1,2,NULL} or [0:1]={a,b}. PgArray::decode checks the header (dimension count, element OID, then
 * a size and lower bound per dimension), answers empty and oversized arrays with fixed text, and
 * hands the elements to ArrayWriter. ArrayWriter walks the dimensions recursively, reading each
 * element's length and bytes in storage order, converting them with element_text and quoting them
 * with append_element. The input must be consumed exactly, and the finished text goes through
 * cap_text.
 */
#include "engines/postgres/decode.hpp"

#include "engines/postgres/wire.hpp"
#include "engines/text.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include <fmt/format.h>

namespace dbc::postgres {

namespace {

using Failure = std::unexpected<std::string>;

Failure fail(char const* message) {
    return Failure(std::string(message));
}

// The server never sends more dimensions (MAXDIM).
constexpr std::int32_t k_max_dimensions = 6;

// Gives one element as its type's text: bools as t or f, integers in decimal, and floats, dates,
// numerics and UUIDs through the shared formatters. Each fixed-width type must have exactly its
// size, and text types must be valid UTF-8.
std::expected<std::string, std::string> element_text(Oid element, std::string_view bytes) {
    auto sized = [&](std::size_t size) { return bytes.size() == size; };
    switch (element) {
    case oids::Bool:
        // A bool byte other than 0 or 1 is rejected instead of being read as true.
        if (!sized(1) || (bytes[0] != 0 && bytes[0] != 1))
            return fail("invalid PostgreSQL bool array element");
        return std::string(bytes[0] ? "t" : "f");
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
    case oids::Date:
        if (!sized(4))
            return fail("invalid date value");
        return date_text(read_i32(bytes.data()));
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

bool is_array_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Setting bit 0x20 lowercases an ASCII letter, and the only bytes it maps to n, u or l are those
// letters in either case, so NULL, Null and null all match.
bool equals_null_ignoring_case(std::string_view text) {
    static constexpr std::string_view k_null = "null";
    if (text.size() != k_null.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] | 0x20) != k_null[i])
            return false;
    return true;
}

// Appends one element as array_out writes it: in double quotes, with " and \ escaped, when it
// is empty, reads NULL, or holds white space, a brace, the delimiter, a quote or a backslash.
void append_element(std::string& out, std::string_view text) {
    // Unquoted, the word null would read back as a NULL element and an empty element would vanish,
    // so both get quotes; the text null is written as "null".
    bool quote = text.empty() || equals_null_ignoring_case(text);
    for (char c : text)
        if (c == '"' || c == '\\' || c == '{' || c == '}' || c == ',' || is_array_space(c))
            quote = true;
    if (!quote) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        // Example: a"b is written as "a\"b".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Reads the elements of a binary array in storage order and writes them nested by dimension.
// Once the text passes the cell cap nothing more is written, but every element is still read
// and checked.
class ArrayWriter {
public:
    ArrayWriter(Oid element, std::string_view bytes, std::size_t position)
        : m_element(element), m_bytes(bytes), m_position(position) {}

    // Writes one brace level per dimension, with sizes.front() entries at this level. Each entry
    // is a nested level or, at the last dimension, an element; a size of 0 writes {} and reads
    // nothing.
    std::expected<void, std::string> write(std::span<std::int32_t const> sizes) {
        append("{");
        for (std::int32_t i = 0; i < sizes.front(); ++i) {
            if (i > 0)
                append(",");
            std::expected<void, std::string> written =
                sizes.size() > 1 ? write(sizes.subspan(1)) : element();
            if (!written)
                return written;
        }
        append("}");
        return {};
    }

    std::size_t position() const { return m_position; }
    std::string take() { return std::move(m_out); }

private:
    std::expected<void, std::string> element() {
        // m_position only ever moves to a checked end within m_bytes, so this subtraction cannot
        // wrap.
        if (m_bytes.size() - m_position < 4)
            return fail("truncated PostgreSQL array element length");
        std::int32_t const length = read_i32(m_bytes.data() + m_position);
        m_position += 4;
        // A length of -1 marks a NULL element, which has no bytes after it.
        if (length == -1) {
            append("NULL");
            return {};
        }
        if (length < 0)
            return fail("negative PostgreSQL array element length");
        std::size_t end = 0;
        // Checked before the bounds test, so a huge length cannot wrap end back inside the buffer.
        if (__builtin_add_overflow(m_position, static_cast<std::size_t>(length), &end))
            return fail("PostgreSQL array element length overflow");
        if (end > m_bytes.size())
            return fail("truncated PostgreSQL array element");
        auto text =
            element_text(m_element, m_bytes.substr(m_position, static_cast<std::size_t>(length)));
        if (!text)
            return Failure(text.error());
        m_position = end;
        // Past the cap the element is still decoded and checked, so a malformed value fails
        // whether or not its text would be shown.
        if (!full())
            append_element(m_out, *text);
        return {};
    }

    // Past the cap: cap_text cuts what was written and marks it.
    bool full() const { return m_out.size() > MaxCellText; }
    void append(std::string_view piece) {
        if (!full())
            m_out += piece;
    }

    Oid m_element;
    std::string_view m_bytes;
    std::size_t m_position;
    std::string m_out;
};

} // namespace

bool is_binary_array_element(Oid element) {
    switch (element) {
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
    case oids::Date:
    case oids::Numeric:
    case oids::Uuid:
        return true;
    default:
        return false;
    }
}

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
    if (*ndim < 0 || *ndim > k_max_dimensions)
        return fail("invalid PostgreSQL array dimensions");
    // The fixed header is 12 bytes (the element OID sits at offset 8), then 8 bytes per dimension;
    // two dimensions need at least 28 bytes.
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

    // Zero dimensions is the empty array, which must be exactly the 12-byte header.
    if (*ndim == 0) {
        if (bytes.size() != 12)
            return fail("invalid PostgreSQL empty array length");
        return PgArray{"{}"};
    }

    std::int32_t sizes[k_max_dimensions];
    std::string bounds;
    bool default_bounds = true;
    std::int64_t count = 1;
    for (std::int32_t d = 0; d < *ndim; ++d) {
        std::size_t const at = 12 + 8 * static_cast<std::size_t>(d);
        std::int32_t const size = read_i32(bytes.data() + at);
        std::int32_t const lower = read_i32(bytes.data() + at + 4);
        if (size < 0)
            return fail("negative PostgreSQL array length");
        sizes[d] = size;
        // At most 2^31 elements each, six times: counting saturates at the display limit.
        count = std::min<std::int64_t>(count * size, MaxArrayElements + 1);
        default_bounds = default_bounds && lower == 1;
        // Example: lower bound 0 and size 3 give [0:2]; the bounds text is used only when some
        // lower bound is not 1.
        bounds += fmt::format("[{}:{}]", lower, std::int64_t{lower} + size - 1);
    }
    if (count > MaxArrayElements) {
        // Computes the true total for the message, saturating at the int64 maximum; max(size, 1)
        // keeps the division defined.
        std::int64_t total = 1;
        for (std::int32_t d = 0; d < *ndim; ++d)
            total = total > std::numeric_limits<std::int64_t>::max() / std::max(sizes[d], 1)
                        ? std::numeric_limits<std::int64_t>::max()
                        : total * sizes[d];
        return PgArray{fmt::format("<{}: {} elements exceeds display limit of {}>",
                                   array_label(type.name), total, MaxArrayElements)};
    }
    // Checked after the size limit, so an oversized array of any element type still gets the
    // placeholder text.
    if (!is_binary_array_element(type.element)) {
        std::string const name = element ? element->name : fmt::format("{}", type.element);
        return Failure(fmt::format("unsupported array element type {}", name));
    }

    // Elements start right after the per-dimension size and bound pairs.
    ArrayWriter writer(type.element, bytes, 12 + 8 * static_cast<std::size_t>(*ndim));
    auto written = writer.write(std::span<std::int32_t const>(sizes, *ndim));
    if (!written)
        return Failure(written.error());
    // Bytes left after the last element make the value invalid, even when every element decoded.
    if (writer.position() != bytes.size())
        return fail("invalid trailing PostgreSQL array bytes");
    // Non-default bounds are put in front as the server does, as in [0:1]={a,b}.
    std::string text = default_bounds ? writer.take() : bounds + "=" + writer.take();
    return PgArray{cap_text(std::move(text))};
}

} // namespace dbc::postgres
