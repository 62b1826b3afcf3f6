/*
 * Catalog helpers. They sort declared type names into classes by substring tests, give the classes
 * and table kinds short display texts, build column records and group index rows into indexes.
 */
#include "engines/catalog.hpp"

#include <algorithm>

namespace dbc {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

// The tests run in a fixed order and the first match wins. "FLOATING POINT" is therefore Integer
// through "POINT", "DATETIME" is Temporal, and an empty type is Blob.
TypeClass type_class_of(std::string_view data_type) {
    std::string upper(data_type);
    // Only ASCII a-z changes, so no locale is consulted and non-ASCII bytes stay as they are.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
    if (contains(upper, "INT"))
        return TypeClass::Integer;
    if (contains(upper, "BOOL"))
        return TypeClass::Boolean;
    if (contains(upper, "CHAR") || contains(upper, "CLOB") || contains(upper, "TEXT"))
        return TypeClass::Text;
    if (contains(upper, "BLOB") || upper.empty())
        return TypeClass::Blob;
    if (contains(upper, "REAL") || contains(upper, "FLOA") || contains(upper, "DOUB"))
        return TypeClass::Real;
    if (contains(upper, "DATE") || contains(upper, "TIME"))
        return TypeClass::Temporal;
    if (contains(upper, "NUMERIC") || contains(upper, "DECIMAL") || contains(upper, "MONEY"))
        return TypeClass::Decimal;
    return TypeClass::Other;
}

std::string_view type_class_badge(TypeClass type_class) {
    switch (type_class) {
    case TypeClass::Integer:
        return "#";
    case TypeClass::Real:
        return "~";
    case TypeClass::Text:
        return "T";
    case TypeClass::Blob:
        return "B";
    case TypeClass::Boolean:
        return "?";
    case TypeClass::Temporal:
        return "@";
    case TypeClass::Decimal:
        return "$";
    case TypeClass::Other:
        return "•";
    }
    // Reached only for a value outside the enumerators.
    return "•";
}

std::string_view table_kind_label(TableKind kind) {
    switch (kind) {
    case TableKind::Table:
        return "Table";
    case TableKind::View:
        return "View";
    case TableKind::MaterializedView:
        return "Materialized view";
    }
    return "Table";
}

ColumnInfo make_column(std::string name, std::string data_type, bool not_null,
                       std::optional<std::string> default_value, bool primary_key) {
    // Derives the class from the declared type and forwards to the overload that takes the class.
    TypeClass const type_class = type_class_of(data_type);
    return make_column(std::move(name), std::move(data_type), type_class, not_null,
                       std::move(default_value), primary_key);
}

ColumnInfo make_column(std::string name, std::string data_type, TypeClass type_class, bool not_null,
                       std::optional<std::string> default_value, bool primary_key) {
    ColumnInfo column;
    column.type_class = type_class;
    column.name = std::move(name);
    column.data_type = std::move(data_type);
    column.not_null = not_null;
    column.default_value = std::move(default_value);
    column.primary_key = primary_key;
    return column;
}

void add_index_row(std::vector<IndexInfo>& indexes, std::string_view name, bool unique,
                   std::string column) {
    // The search covers every collected index, so an index's rows need not be adjacent. A later
    // row's unique flag is ignored, because the first row decides it.
    auto found = std::find_if(indexes.begin(), indexes.end(),
                              [&](IndexInfo const& index) { return index.name == name; });
    if (found != indexes.end()) {
        // Columns keep arrival order, which is key order when the rows come ordered by column
        // position.
        found->columns.push_back(std::move(column));
        return;
    }
    indexes.push_back(IndexInfo{std::string(name), unique, {std::move(column)}});
}

} // namespace dbc
