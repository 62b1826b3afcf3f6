/*
 * Reads CSV records from a file through a buffer refilled in 256 KiB chunks, or from text held
 * whole in memory. open and from_text both check the first bytes with csv_encoding and step past a
 * UTF-8 mark. next then pulls bytes through peek and take, which call refill whenever the buffer
 * is spent. A read failure is kept in m_read_error rather than reported at once, and next returns
 * it as the result of the record it was reading, or at the end. The reader owns its FILE and
 * closes it when destroyed or assigned over.
 */
#include "worker/csv_reader.hpp"

#include "engines/text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace dbc {

namespace {

// Bytes asked of each fread; refill appends one such chunk at a time.
constexpr std::size_t k_chunk = 256 * 1024;

// Compares only the first prefix.size() bytes; a text shorter than the prefix yields fewer bytes
// from substr and so never matches.
bool starts_with_bytes(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string csv_error_text(CsvError const& error) {
    if (error.field)
        return fmt::format("Line {}, column {}: {}", error.line, *error.field + 1, error.message);
    return fmt::format("Line {}: {}", error.line, error.message);
}

std::expected<CsvEncoding, std::string> csv_encoding(std::string_view head) {
    using namespace std::string_view_literals;
    // UTF-32 first: its little-endian mark begins with UTF-16's.
    if (starts_with_bytes(head, "\xFF\xFE\x00\x00"sv) ||
        starts_with_bytes(head, "\x00\x00\xFE\xFF"sv))
        return std::unexpected(k_utf32_refused);
    if (starts_with_bytes(head, "\xFF\xFE"sv) || starts_with_bytes(head, "\xFE\xFF"sv))
        return std::unexpected(k_utf16_refused);
    if (starts_with_bytes(head, "\xEF\xBB\xBF"sv))
        return CsvEncoding::Utf8WithBom;
    return CsvEncoding::Utf8;
}

// A null file (from_text) starts at the end of the file, so refill never reads and the whole input
// is the given buffer.
CsvReader::CsvReader(std::FILE* file, std::string buffer, CsvFormat format)
    : m_file(file), m_buffer(std::move(buffer)), m_eof(file == nullptr), m_format(format) {}

// The file pointer is taken with exchange so that the moved-from reader's destructor closes
// nothing.
CsvReader::CsvReader(CsvReader&& other) noexcept
    : m_file(std::exchange(other.m_file, nullptr)), m_buffer(std::move(other.m_buffer)),
      m_pos(other.m_pos), m_eof(other.m_eof), m_format(other.m_format),
      m_encoding(other.m_encoding), m_line(other.m_line), m_consumed(other.m_consumed),
      m_read_error(std::move(other.m_read_error)) {}

CsvReader& CsvReader::operator=(CsvReader&& other) noexcept {
    if (this != &other) {
        // The file this reader held is closed before it takes the other's; otherwise it would stay
        // open with no owner.
        if (m_file)
            std::fclose(m_file);
        m_file = std::exchange(other.m_file, nullptr);
        m_buffer = std::move(other.m_buffer);
        m_pos = other.m_pos;
        m_eof = other.m_eof;
        m_format = other.m_format;
        m_encoding = other.m_encoding;
        m_line = other.m_line;
        m_consumed = other.m_consumed;
        m_read_error = std::move(other.m_read_error);
    }
    return *this;
}

CsvReader::~CsvReader() {
    if (m_file)
        std::fclose(m_file);
}

std::expected<CsvReader, std::string> CsvReader::open(std::filesystem::path const& path,
                                                      CsvFormat format) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::unexpected(
            fmt::format("Couldn't open {}: {}", path.string(), std::strerror(errno)));
    CsvReader reader(file, {}, format);
    // An empty file makes refill return false with no error; the reader is still returned and its
    // first next reports the end. Only a failed read is an error here.
    if (!reader.refill() && !reader.m_read_error.empty())
        return std::unexpected(reader.m_read_error);
    // Only the first chunk is examined; a file shorter than a mark simply does not match it.
    auto encoding = csv_encoding(reader.m_buffer);
    if (!encoding)
        return std::unexpected(encoding.error());
    reader.m_encoding = *encoding;
    // The three mark bytes are skipped by position, so the first record starts after them.
    if (*encoding == CsvEncoding::Utf8WithBom)
        reader.m_pos = 3;
    return reader;
}

std::expected<CsvReader, std::string> CsvReader::from_text(std::string text, CsvFormat format) {
    auto encoding = csv_encoding(text);
    if (!encoding)
        return std::unexpected(encoding.error());
    CsvReader reader(nullptr, std::move(text), format);
    reader.m_encoding = *encoding;
    if (*encoding == CsvEncoding::Utf8WithBom)
        reader.m_pos = 3;
    return reader;
}

// Returns whether any byte was added. A short read marks the end; when ferror says it was a
// failure, the message is kept for next, so records completed before it are still delivered.
bool CsvReader::refill() {
    if (m_eof)
        return false;
    // Keeps what is not yet taken (nothing, as refill is called only once the buffer is spent,
    // except at open).
    m_buffer.erase(0, m_pos);
    m_pos = 0;
    std::size_t const kept = m_buffer.size();
    m_buffer.resize(kept + k_chunk);
    std::size_t const got = std::fread(m_buffer.data() + kept, 1, k_chunk, m_file);
    m_buffer.resize(kept + got);
    if (got < k_chunk) {
        if (std::ferror(m_file))
            m_read_error = fmt::format("the file could not be read: {}", std::strerror(errno));
        m_eof = true;
    }
    return got > 0;
}

// Bytes come back as 0 to 255 so that -1 stays free to mean the end of input.
inline int CsvReader::peek() {
    if (m_pos >= m_buffer.size() && !refill())
        return -1;
    return static_cast<unsigned char>(m_buffer[m_pos]);
}

// Advances only on a real byte, so taking at the end keeps returning -1 and m_consumed counts data
// bytes only.
inline int CsvReader::take() {
    int const c = peek();
    if (c >= 0) {
        ++m_pos;
        ++m_consumed;
    }
    return c;
}

std::expected<bool, CsvError> CsvReader::next(CsvRecord& record) {
    // used counts the fields filled in this call; record.fields keeps an earlier record's strings
    // so their capacity is reused, and extra ones are cut off at the end.
    std::size_t used = 0;
    auto new_field = [&]() -> CsvField& {
        if (used == record.fields.size())
            record.fields.emplace_back();
        CsvField& field = record.fields[used++];
        field.text.clear();
        field.quoted = false;
        return field;
    };
    int const delimiter = static_cast<unsigned char>(m_format.delimiter);
    // With no quote set, -2 can never equal a byte or the -1 end, so the quoted branch is never
    // taken.
    int const quote = m_format.quote ? static_cast<unsigned char>(m_format.quote) : -2;
    // A line break: LF, CRLF or a lone CR.
    auto take_line_end = [&](int c) {
        // After a CR, a following LF is swallowed so that CRLF advances m_line once, not twice.
        if (c == '\r' && peek() == '\n')
            take();
        ++m_line;
    };

    // Blank lines are skipped.
    for (;;) {
        int const c = peek();
        // At the end of input, fields is emptied and false returned; a stored read failure turns
        // that end into an error instead.
        if (c < 0) {
            record.fields.clear();
            if (!m_read_error.empty())
                return std::unexpected(CsvError{m_line, std::nullopt, m_read_error});
            return false;
        }
        if (c != '\n' && c != '\r')
            break;
        take_line_end(take());
    }
    // The line of the first non-blank byte, so blank lines before a record do not shift its
    // number.
    record.line = m_line;

    for (;;) {
        CsvField& field = new_field();
        std::size_t const index = used - 1;
        // A quote opens a quoted field only as the field's first byte; elsewhere it is plain data,
        // so ab"c reads as the text ab"c.
        int c = take();
        if (c == quote) {
            field.quoted = true;
            // Kept so that an unclosed quote is reported on the line where it opened, not at the
            // end of the file where it was found.
            std::uint64_t const opened_at = m_line;
            for (;;) {
                c = take();
                if (c < 0)
                    return std::unexpected(CsvError{
                        opened_at, index, "a quoted value is never closed (a quote is missing)"});
                if (c == quote) {
                    // A doubled quote inside a quoted field yields one quote, so "a""b" reads as
                    // a"b.
                    if (peek() == quote) {
                        take();
                        field.text += static_cast<char>(c);
                        continue;
                    }
                    break;
                }
                // Line breaks inside the value are kept as data but still counted; a CR counts
                // only when no LF follows it, as the LF then counts the pair.
                if (c == '\n' || (c == '\r' && peek() != '\n'))
                    ++m_line;
                field.text += static_cast<char>(c);
            }
            // After the closing quote only a delimiter, a line break or the end may follow; "ab"c
            // fails here.
            c = take();
            if (c != delimiter && c != '\n' && c != '\r' && c >= 0)
                return std::unexpected(CsvError{m_line, index,
                                                "text follows a closing quote (a quote is missing "
                                                "or not doubled)"});
        } else {
            // An empty unquoted field ends at once: in a,,b the middle field has empty text and
            // quoted false, so is_null holds for it.
            while (c >= 0 && c != delimiter && c != '\n' && c != '\r') {
                field.text += static_cast<char>(c);
                c = take();
            }
        }
        // Checked once the field is whole, so a multi-byte character split across two refills is
        // judged complete; the error names the record's first line.
        if (!is_valid_utf8(field.text))
            return std::unexpected(CsvError{record.line, index, k_not_utf8});
        // After a delimiter another field always follows, even at a line end or the end of input:
        // "a," gives a second, NULL field.
        if (c == delimiter)
            continue;
        if (c == '\n' || c == '\r')
            take_line_end(c);
        break;
    }
    // Drops fields left over from a longer earlier record.
    record.fields.resize(used);
    // A read failure met during this record makes it an error rather than a record built from
    // cut-off bytes.
    if (!m_read_error.empty())
        return std::unexpected(CsvError{record.line, std::nullopt, m_read_error});
    return true;
}

} // namespace dbc
