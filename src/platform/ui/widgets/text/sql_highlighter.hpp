#pragma once

#include <QSyntaxHighlighter>

class QTextDocument;

namespace dbc::ui::text_edit {

// Token kinds stored on highlighted ranges; the widgets map them to theme colours.
enum class TokenKind : int {
    Plain = 0,
    Keyword = 1,
    String = 2,
    Comment = 3,
    Number = 4,
    Identifier = 5
};

// The QTextFormat property that carries a TokenKind on a highlighted range.
inline constexpr int k_token_kind_property = 0x100000 + 1;

// Highlights SQL: keywords (case-insensitive), '…' strings with '' escapes, "…" and `…`
// quoted identifiers, -- and /* */ comments, and numbers. Strings, quoted identifiers and
// block comments may span lines; the block state carries them over.
class SqlHighlighter final : public QSyntaxHighlighter {
public:
    explicit SqlHighlighter(QTextDocument* document);

protected:
    void highlightBlock(QString const& text) override;
};

// Whether `word` (any case) is an SQL keyword the highlighter colours.
bool is_sql_keyword(QStringView word);

} // namespace dbc::ui::text_edit
