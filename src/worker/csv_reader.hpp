#pragma once

// Reading a CSV file record by record with bounded memory: a fixed read buffer, one record at a
// time. Quoted fields may hold the delimiter, doubled quotes and line breaks; records end with
// LF, CRLF or a lone CR; blank lines are skipped. An empty unquoted field is NULL, a quoted
// empty one ("") the empty text, as our CSV export writes them. Only UTF-8 is read (with or
// without a byte order mark); UTF-16 and UTF-32 files are refused by their mark, and bytes that
// are not UTF-8 are refused with their line. Any thread; one reader per thread.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc {

struct CsvFormat {
    char delimiter = ',';
    // '\0': no quoting, every character is data.
    char quote = '"';
    // The first record names the columns and is not data.
    bool header = true;

    friend bool operator==(CsvFormat const&, CsvFormat const&) = default;
};

struct CsvField {
    std::string text;
    bool quoted = false;

    bool is_null() const { return !quoted && text.empty(); }
};

struct CsvRecord {
    std::vector<CsvField> fields;
    // The file's line (1-based) where the record starts.
    std::uint64_t line = 0;
};

struct CsvError {
    std::uint64_t line = 0;
    // The field (0-based) when the fault is in one.
    std::optional<std::size_t> field;
    std::string message;
};

// "Line 7: …" or "Line 7, column 3: …" (columns counted from 1).
std::string csv_error_text(CsvError const& error);

inline constexpr char const* k_utf16_refused =
    "This file is UTF-16 encoded; only UTF-8 files can be imported (save it as UTF-8 and try "
    "again)";
inline constexpr char const* k_utf32_refused =
    "This file is UTF-32 encoded; only UTF-8 files can be imported (save it as UTF-8 and try "
    "again)";
inline constexpr char const* k_not_utf8 =
    "the text is not valid UTF-8; only UTF-8 files can be imported (save it as UTF-8 and try "
    "again)";

enum class CsvEncoding : std::uint8_t { Utf8, Utf8WithBom };

// What the first bytes of a file say about its encoding: UTF-8 with or without its mark, or the
// refusal of a UTF-16 or UTF-32 mark.
std::expected<CsvEncoding, std::string> csv_encoding(std::string_view head);

class CsvReader {
public:
    // Opens the file and skips a UTF-8 byte order mark; refuses UTF-16 and UTF-32 files.
    static std::expected<CsvReader, std::string> open(std::filesystem::path const& path,
                                                      CsvFormat format);
    // Reads from text held in memory (the same rules); for previews and tests.
    static std::expected<CsvReader, std::string> from_text(std::string text, CsvFormat format);

    CsvReader(CsvReader&&) noexcept;
    CsvReader& operator=(CsvReader&&) noexcept;
    ~CsvReader();

    // The next record into `record` (its storage is reused): true, or false at the end of the
    // file. Errors: a quote never closed, text after a closing quote, bytes that are not UTF-8,
    // a read failure.
    std::expected<bool, CsvError> next(CsvRecord& record);

    CsvEncoding encoding() const { return m_encoding; }
    // Bytes consumed so far, for progress against the file's size.
    std::uint64_t bytes_read() const { return m_consumed; }

private:
    CsvReader(std::FILE* file, std::string buffer, CsvFormat format);
    // The next byte without taking it; -1 at the end.
    int peek();
    int take();
    bool refill();

    std::FILE* m_file = nullptr;
    std::string m_buffer;
    std::size_t m_pos = 0;
    bool m_eof = false;
    CsvFormat m_format;
    CsvEncoding m_encoding = CsvEncoding::Utf8;
    std::uint64_t m_line = 1;
    std::uint64_t m_consumed = 0;
    std::string m_read_error;
};

} // namespace dbc
