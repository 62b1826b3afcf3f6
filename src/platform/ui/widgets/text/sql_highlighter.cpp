/*
 * Colours SQL one text block (line) at a time as a QSyntaxHighlighter, tagging runs with a
 * token-kind property instead of concrete colours. Block comments and the three quote styles can
 * span lines: a line that ends inside one sets the block state, and the next call resumes from
 * previousBlockState before scanning the rest of its line. The main loop recognises line comments,
 * block comments, quoted runs, numbers and words. Only words found in the sorted keyword table are
 * formatted; all other text is left unformatted.
 */
#include "platform/ui/widgets/text/sql_highlighter.hpp"

#include <QTextCharFormat>

#include <algorithm>
#include <array>
#include <string_view>

namespace dbc::ui::text_edit {
namespace {

// Sorted, upper case; looked up with a binary search.
constexpr std::array<std::string_view, 121> k_keywords = {
    "ADD",       "ALL",         "ALTER",        "AND",
    "ANY",       "AS",          "ASC",          "AUTOINCREMENT",
    "BEGIN",     "BETWEEN",     "BIGINT",       "BOOLEAN",
    "BY",        "CASCADE",     "CASE",         "CAST",
    "CHAR",      "CHECK",       "COALESCE",     "COLLATE",
    "COLUMN",    "COMMIT",      "CONSTRAINT",   "COUNT",
    "CREATE",    "CROSS",       "CURRENT_DATE", "CURRENT_TIMESTAMP",
    "DATABASE",  "DATE",        "DECIMAL",      "DEFAULT",
    "DELETE",    "DESC",        "DISTINCT",     "DROP",
    "ELSE",      "END",         "EXCEPT",       "EXISTS",
    "EXPLAIN",   "FALSE",       "FETCH",        "FLOAT",
    "FOREIGN",   "FROM",        "FULL",         "GRANT",
    "GROUP",     "HAVING",      "IF",           "ILIKE",
    "IN",        "INDEX",       "INNER",        "INSERT",
    "INT",       "INTEGER",     "INTERSECT",    "INTO",
    "IS",        "JOIN",        "KEY",          "LEFT",
    "LIKE",      "LIMIT",       "MAX",          "MIN",
    "NATURAL",   "NOT",         "NULL",         "NUMERIC",
    "OFFSET",    "ON",          "OR",           "ORDER",
    "OUTER",     "OVER",        "PARTITION",    "PRAGMA",
    "PRIMARY",   "REAL",        "RECURSIVE",    "REFERENCES",
    "RENAME",    "REPLACE",     "RETURNING",    "REVOKE",
    "RIGHT",     "ROLLBACK",    "ROW",          "ROWS",
    "SCHEMA",    "SELECT",      "SET",          "SHOW",
    "SMALLINT",  "SUM",         "TABLE",        "TEMP",
    "TEMPORARY", "TEXT",        "THEN",         "TIMESTAMP",
    "TO",        "TRANSACTION", "TRIGGER",      "TRUE",
    "TRUNCATE",  "UNION",       "UNIQUE",       "UPDATE",
    "USE",       "USING",       "VALUES",       "VARCHAR",
    "VIEW",      "WHEN",        "WHERE",        "WINDOW",
    "WITH",
};

// Normal is −1, the state Qt reports before the first block, so such blocks fall into the default
// case.
enum BlockState : int {
    Normal = -1,
    InBlockComment = 1,
    InString = 2,
    InDoubleQuoted = 3,
    InBacktick = 4
};

// Words start with a letter or an underscore; digits and $ may only continue a word.
bool is_word_start(QChar c) {
    return c.isLetter() || c == u'_';
}
bool is_word_char(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Only the token kind is stored, as a property; colours are not chosen here.
QTextCharFormat format_for(TokenKind kind) {
    QTextCharFormat format;
    format.setProperty(k_token_kind_property, static_cast<int>(kind));
    return format;
}

// Scans a quoted run that started before `from` (or at `from - 1` for the opening quote).
// Returns the index just past the closing quote, or -1 when the run continues past the line.
// A doubled quote inside the run is an escaped quote.
qsizetype scan_quoted(QString const& text, qsizetype from, QChar quote) {
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] != quote)
            continue;
        // A doubled quote is skipped as a pair, so in 'it''s' the scan continues past the '' and
        // ends after the final quote.
        if (i + 1 < text.size() && text[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

} // namespace

bool is_sql_keyword(QStringView word) {
    // Longer words are rejected before any copying; no keyword in the table is that long.
    if (word.size() > 32)
        return false;
    std::string upper;
    for (QChar c : word) {
        // Any non-ASCII character rules the word out, so only ASCII reaches the upper-casing.
        if (c.unicode() > 0x7f)
            return false;
        upper.push_back(static_cast<char>(c.toUpper().unicode()));
    }
    // binary_search requires the table to stay sorted in upper-case byte order; an entry added out
    // of order breaks lookups.
    return std::binary_search(k_keywords.begin(), k_keywords.end(), std::string_view(upper));
}

SqlHighlighter::SqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void SqlHighlighter::highlightBlock(QString const& text) {
    qsizetype const n = text.size();
    qsizetype i = 0;
    // The state defaults to Normal, and each branch that leaves a construct open overrides it.
    setCurrentBlockState(Normal);

    // Continue a construct left open by the previous line.
    auto continue_quoted = [&](QChar quote, TokenKind kind, BlockState state) {
        // Scanning starts at 0 because the opening quote was on an earlier line.
        qsizetype const end = scan_quoted(text, 0, quote);
        if (end < 0) {
            setFormat(0, static_cast<int>(n), format_for(kind));
            setCurrentBlockState(state);
            // Setting i to n skips the main loop, since the whole line is inside the run.
            i = n;
        } else {
            setFormat(0, static_cast<int>(end), format_for(kind));
            i = end;
        }
    };
    switch (previousBlockState()) {
    case InBlockComment: {
        qsizetype const end = text.indexOf(QStringLiteral("*/"));
        if (end < 0) {
            setFormat(0, static_cast<int>(n), format_for(TokenKind::Comment));
            setCurrentBlockState(InBlockComment);
            return;
        }
        // The two closing characters are included in the comment format.
        setFormat(0, static_cast<int>(end + 2), format_for(TokenKind::Comment));
        i = end + 2;
        break;
    }
    case InString:
        continue_quoted(u'\'', TokenKind::String, InString);
        break;
    case InDoubleQuoted:
        continue_quoted(u'"', TokenKind::Identifier, InDoubleQuoted);
        break;
    case InBacktick:
        continue_quoted(u'`', TokenKind::Identifier, InBacktick);
        break;
    default:
        break;
    }

    while (i < n) {
        QChar const c = text[i];
        // A line comment covers the rest of the line and leaves the state at Normal, so it never
        // spans lines.
        if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            setFormat(static_cast<int>(i), static_cast<int>(n - i), format_for(TokenKind::Comment));
            return;
        }
        if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            qsizetype const end = text.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0) {
                setFormat(static_cast<int>(i), static_cast<int>(n - i),
                          format_for(TokenKind::Comment));
                setCurrentBlockState(InBlockComment);
                return;
            }
            setFormat(static_cast<int>(i), static_cast<int>(end + 2 - i),
                      format_for(TokenKind::Comment));
            i = end + 2;
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'`') {
            TokenKind const kind = c == u'\'' ? TokenKind::String : TokenKind::Identifier;
            BlockState const state =
                c == u'\'' ? InString : (c == u'"' ? InDoubleQuoted : InBacktick);
            // Scanning starts after the opening quote; in 'a''b' x the run ends just past the last
            // quote, before the space.
            qsizetype const end = scan_quoted(text, i + 1, c);
            if (end < 0) {
                setFormat(static_cast<int>(i), static_cast<int>(n - i), format_for(kind));
                setCurrentBlockState(state);
                return;
            }
            setFormat(static_cast<int>(i), static_cast<int>(end - i), format_for(kind));
            i = end;
            continue;
        }
        // A number starts with a digit or with a dot followed by a digit. Several dots are all
        // accepted, so 1.2.3 is one run.
        if (c.isDigit() || (c == u'.' && i + 1 < n && text[i + 1].isDigit())) {
            qsizetype j = i;
            bool seen_exponent = false;
            while (j < n) {
                QChar const d = text[j];
                if (d.isDigit() || d == u'.') {
                    ++j;
                } else if (!seen_exponent && (d == u'e' || d == u'E') && j + 1 < n &&
                           (text[j + 1].isDigit() ||
                            ((text[j + 1] == u'+' || text[j + 1] == u'-') && j + 2 < n &&
                             text[j + 2].isDigit()))) {
                    seen_exponent = true;
                    // This step skips the e together with the digit or sign after it; for example,
                    // in 1.5e-3 the scan then continues at the 3.
                    j += 2;
                } else {
                    break;
                }
            }
            // A number glued to letters (1abc) is part of an identifier, not a number.
            if (j < n && is_word_char(text[j])) {
                while (j < n && is_word_char(text[j]))
                    ++j;
            } else {
                setFormat(static_cast<int>(i), static_cast<int>(j - i),
                          format_for(TokenKind::Number));
            }
            i = j;
            continue;
        }
        if (is_word_start(c)) {
            qsizetype j = i + 1;
            while (j < n && is_word_char(text[j]))
                ++j;
            // The slice runs from i for j − i characters, which is exactly the word just scanned.
            if (is_sql_keyword(QStringView(text).sliced(i, j - i)))
                setFormat(static_cast<int>(i), static_cast<int>(j - i),
                          format_for(TokenKind::Keyword));
            i = j;
            continue;
        }
        // Operators, spaces and other characters are stepped over one at a time without
        // formatting.
        ++i;
    }
}

} // namespace dbc::ui::text_edit
