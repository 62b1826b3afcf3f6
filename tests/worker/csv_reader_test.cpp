// Reading CSV records (quotes, line breaks, NULL versus empty, encodings, malformed input) and
// guessing the format and the column types from the first bytes.

#include "worker/csv_reader.hpp"
#include "worker/csv_sniff.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace dbc {
namespace {

// Each record as "line:field|field", NULL written as ∅ and a quoted field as «text».
std::expected<std::vector<std::string>, std::string> read_all(std::string text, CsvFormat format) {
    // A failure to build the reader comes back as its error text unchanged, while a failure during
    // reading goes through csv_error_text, so both kinds of refusal compare as plain strings in
    // the tests.
    auto reader = CsvReader::from_text(std::move(text), format);
    if (!reader)
        return std::unexpected(reader.error());
    std::vector<std::string> out;
    CsvRecord record;
    // next fills `record` in place and answers an expected bool: an error ends the read with its
    // text, false means there are no more records, and true means `record` holds the next one.
    for (;;) {
        auto got = reader->next(record);
        if (!got)
            return std::unexpected(csv_error_text(got.error()));
        if (!*got)
            return out;
        std::string line = fmt::format("{}:", record.line);
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            auto const& f = record.fields[i];
            line += i ? "|" : "";
            // NULL is checked before quoting, so ∅ appears only for is_null fields; an unquoted
            // empty field prints ∅ and a quoted empty one prints «», which lets the cases tell
            // NULL from empty text.
            line += f.is_null() ? std::string("∅") : f.quoted ? "«" + f.text + "»" : f.text;
        }
        out.push_back(line);
    }
}

TEST(CsvReader, ReadsRecords) {
    struct Case {
        char const* name;
        std::string text;
        CsvFormat format;
        std::vector<std::string> records;
    };
    // The header line is not treated specially here: it comes back as record 1 like any other. A
    // quote character of '\0' turns quoting off, so quotes stay in the data.
    Case const cases[] = {
        {"plain with final newline", "a,b\n1,2\n", {}, {"1:a|b", "2:1|2"}},
        {"no final newline", "a,b\n1,2", {}, {"1:a|b", "2:1|2"}},
        {"CRLF and a lone CR", "a,b\r\n1,2\r3,4\r\n", {}, {"1:a|b", "2:1|2", "3:3|4"}},
        {"quoted newline keeps the line count",
         "id,note\n1,\"two\nlines\"\n2,x\n",
         {},
         {"1:id|note", "2:1|«two\nlines»", "4:2|x"}},
        {"doubled quotes and delimiters inside quotes",
         "\"say \"\"hi\"\"\",\"a,b\"\n",
         {},
         {"1:«say \"hi\"»|«a,b»"}},
        {"empty unquoted is NULL, quoted empty is text", "a,,\"\"\n", {}, {"1:a|∅|«»"}},
        {"blank lines are skipped", "a\n\n\nb\n", {}, {"1:a", "4:b"}},
        {"UTF-8 byte order mark is skipped", "\xEF\xBB\xBFname,x\n", {}, {"1:name|x"}},
        {"semicolon", "a;b,c\n", {';', '"', true}, {"1:a|b,c"}},
        {"tab", "a\tb\n", {'\t', '"', true}, {"1:a|b"}},
        {"no quoting keeps quotes as data", "\"a\",b\n", {',', '\0', true}, {"1:\"a\"|b"}},
        {"quote inside an unquoted field is data", "5\"2,x\n", {}, {"1:5\"2|x"}},
        {"four-byte characters", "😀,é\n", {}, {"1:😀|é"}},
        {"empty file", "", {}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto records = read_all(c.text, c.format);
        ASSERT_TRUE(records) << records.error();
        EXPECT_EQ(*records, c.records);
    }
}

TEST(CsvReader, RefusesMalformedInputWithItsLine) {
    struct Case {
        char const* name;
        std::string text;
        std::string error;
    };
    Case const cases[] = {
        {"quote never closed", "a\nb,\"open\nmore\n",
         "Line 2, column 2: a quoted value is never closed (a quote is missing)"},
        {"text after a closing quote", "a\n\"x\"y,1\n",
         "Line 2, column 1: text follows a closing quote (a quote is missing or not doubled)"},
        {"Latin-1 byte", "a\nb,caf\xE9\n", std::string("Line 2, column 2: ") + k_not_utf8},
        {"UTF-16 little-endian",
         std::string("\xFF\xFE"
                     "a\0,\0",
                     6),
         k_utf16_refused},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0a", 4), k_utf16_refused},
        {"UTF-32", std::string("\xFF\xFE\0\0", 4), k_utf32_refused},
        {"surrogate encoded as UTF-8", "\xED\xA0\x80\n",
         std::string("Line 1, column 1: ") + k_not_utf8},
    };
    // Every refusal case is read with the default format, so only the bytes decide the error.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto records = read_all(c.text, {});
        ASSERT_FALSE(records);
        EXPECT_EQ(records.error(), c.error);
    }
}

TEST(CsvReader, StreamsAFileLargerThanItsBuffer) {
    // Records cross the reader's buffer boundaries, a quoted line break among them.
    auto const path =
        std::filesystem::temp_directory_path() / fmt::format("dbc_csv_reader_{}.csv", ::getpid());
    {
        std::ofstream out(path, std::ios::binary);
        // The file starts with a UTF-8 byte order mark and uses CRLF, so the encoding check and
        // the line counting are both exercised across buffer refills.
        out << "\xEF\xBB\xBFid,note\r\n";
        // Every record whose number is a multiple of 1000, record 0 included, holds a quoted line
        // break and so spans two lines.
        for (int i = 0; i < 100'000; ++i)
            out << i << ",\"n" << i << (i % 1000 == 0 ? "\nx" : "") << "\"\r\n";
    }
    auto reader = CsvReader::open(path, {});
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(reader->encoding(), CsvEncoding::Utf8WithBom);
    CsvRecord record;
    std::uint64_t records = 0;
    std::uint64_t expected_line = 2;
    // value() makes a read error on the header abort the test instead of being read as a bool.
    ASSERT_TRUE(reader->next(record).value());
    while (true) {
        auto got = reader->next(record);
        ASSERT_TRUE(got) << csv_error_text(got.error());
        if (!*got)
            break;
        ASSERT_EQ(record.line, expected_line);
        ASSERT_EQ(record.fields.size(), 2u);
        ASSERT_EQ(record.fields[0].text, std::to_string(records));
        expected_line += records % 1000 == 0 ? 2 : 1;
        ++records;
    }
    EXPECT_EQ(records, 100'000u);
    // bytes_read is expected to be the file size less the three byte order mark bytes.
    EXPECT_EQ(reader->bytes_read(), std::filesystem::file_size(path) - 3);
    std::filesystem::remove(path);
}

TEST(CsvSniff, GuessesDelimiterAndHeader) {
    struct Case {
        char const* name;
        std::string head;
        char delimiter;
        bool header;
    };
    Case const cases[] = {
        {"comma with header", "id,name,total\n1,a,2.5\n2,b,3\n", ',', true},
        {"semicolon", "id;name\n1;a,b\n2;c\n", ';', true},
        {"tab", "a\tb\n1\t2\n", '\t', true},
        {"pipe", "a|b|c\n1|2|3\n", '|', true},
        {"quoted delimiters do not count", "\"a;b\",c\n\"x;y\",1\n", ',', true},
        {"no header: numbers first", "1,2\n3,4\n", ',', false},
        {"no header: repeated names", "a,a\nb,1\n", ',', false},
        {"no header: second row all text", "alice,bob\ncarol,dave\n", ',', false},
        {"single record of names", "id,name\n", ',', true},
        {"byte order mark", "\xEF\xBB\xBFx;y\n1;2\n", ';', true},
        {"empty", "", ',', false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the given head text is sniffed; an empty head falls back to a comma with no header.
        CsvFormat const format = sniff_csv_format(c.head);
        EXPECT_EQ(format.delimiter, c.delimiter);
        EXPECT_EQ(format.header, c.header);
    }
}

TEST(CsvSniff, GuessesTheNarrowestType) {
    struct Case {
        char const* name;
        std::vector<std::string> values; // "" is NULL
        GuessedType type;
    };
    Case const cases[] = {
        {"integers with NULL", {"1", "-42", "", "+7"}, GuessedType::Integer},
        {"past int64 is real", {"1", "9223372036854775808"}, GuessedType::Real},
        {"reals", {"1", "2.5", "-1e10"}, GuessedType::Real},
        {"booleans", {"true", "FALSE", "True"}, GuessedType::Boolean},
        {"dates", {"2024-01-31", "1999-12-01"}, GuessedType::Date},
        {"timestamps with dates",
         {"2024-01-31 10:00", "2024-02-01T10:00:01.5", "2024-02-02"},
         GuessedType::Timestamp},
        {"mixed is text", {"1", "x"}, GuessedType::Text},
        {"inf is not a real", {"inf", "nan"}, GuessedType::Text},
        {"only NULLs", {"", ""}, GuessedType::Text},
        {"bad date shape", {"2024-1-31"}, GuessedType::Text},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TypeGuess guess;
        for (auto const& v : c.values)
            guess.add(CsvField{v, false});
        EXPECT_EQ(guess.type(), c.type);
    }
}

// Each engine doubles only its own quote character: a backquote stays as-is for Postgres and
// SQLite, and a double quote stays as-is for MariaDB. An empty schema leaves the name unqualified.
TEST(CsvSniff, CreateTableQuotesEveryName) {
    std::vector<std::string> const columns = {"id", "we\"ird`name", "select"};
    std::vector<std::string> const types = {"bigint", "text", "date"};
    EXPECT_EQ(create_table_sql(EngineKind::Postgres, "public", "my \"t\"", columns, types),
              "CREATE TABLE \"public\".\"my \"\"t\"\"\" (\"id\" bigint, \"we\"\"ird`name\" text, "
              "\"select\" date)");
    EXPECT_EQ(
        create_table_sql(EngineKind::Sqlite, "main", "t", columns, types),
        "CREATE TABLE \"main\".\"t\" (\"id\" bigint, \"we\"\"ird`name\" text, \"select\" date) "
        "STRICT");
    EXPECT_EQ(create_table_sql(EngineKind::Mysql, "", "t`x", columns, types),
              "CREATE TABLE `t``x` (`id` bigint, `we\"ird``name` text, `select` date) DEFAULT "
              "CHARSET=utf8mb4");
}

} // namespace
} // namespace dbc
