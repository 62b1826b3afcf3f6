#pragma once

// The catalog queries. Each reads one kind of record for the whole database at once and the
// client groups the rows by table: per-table queries against information_schema cost seconds on
// a schema of a few hundred tables. The keys are read from pg_catalog with the same joins and
// privilege tests as the information_schema views they stand for, quirks included: constraints
// meet their key columns by schema and constraint name only.
//
// Every function is named with its schema: an unqualified name is looked up through the user's
// search_path, where anyone allowed to create functions in a schema on it can plant a better
// match (public.array_position(int2vector, smallint) beats the polymorphic original) that would
// then run with the privileges of whoever lists the catalog. The listing also pins search_path
// to pg_catalog while it runs, which covers operators and anything a reader overlooks here.

#include <string>
#include <string_view>

namespace dbc::postgres::catalog_sql {

// The session's search_path, and search_path set to pg_catalog alone for the rest of the
// listing; $1 is the setting's value, $2 whether it holds for the transaction only.
inline constexpr char const* pin_search_path = R"sql(
SELECT pg_catalog.current_setting('search_path'),
       pg_catalog.set_config('search_path', $1, $2::pg_catalog.bool)
)sql";

// Puts search_path back; $1 the value read before, $2 as for pin_search_path.
inline constexpr char const* restore_search_path = R"sql(
SELECT pg_catalog.set_config('search_path', $1, $2::pg_catalog.bool)
)sql";

// Every table and view the user may see, in schema and name order.
inline constexpr char const* list_tables = R"sql(
SELECT table_schema, table_name, table_type
FROM information_schema.tables
WHERE table_schema NOT IN ('pg_catalog', 'information_schema')
ORDER BY table_schema, table_name
)sql";

// (schema, table, column, data_type, is_nullable, column_default) in column order.
inline constexpr char const* columns = R"sql(
SELECT table_schema, table_name, column_name, data_type, is_nullable, column_default
FROM information_schema.columns
WHERE table_schema NOT IN ('pg_catalog', 'information_schema')
ORDER BY table_schema, table_name, ordinal_position
)sql";

// Pieces both key queries share, so that their joins and privilege tests stay one text: `tc`,
// the constraints of one kind (the letter goes between the two halves) on tables the user may
// see, as table_constraints shows them; `kcu`, their key columns as key_column_usage shows
// them, up to its closing parenthesis.
inline constexpr std::string_view tc_before_kind = R"sql(
WITH tc AS MATERIALIZED (
    SELECT nr.nspname AS table_schema, r.relname AS table_name,
           nc.nspname AS constraint_schema, c.conname AS constraint_name
    FROM pg_catalog.pg_constraint c
    JOIN pg_catalog.pg_class r ON r.oid = c.conrelid
    JOIN pg_catalog.pg_namespace nr ON nr.oid = r.relnamespace
    JOIN pg_catalog.pg_namespace nc ON nc.oid = c.connamespace
    WHERE c.contype = )sql";
inline constexpr std::string_view tc_after_kind = R"sql( AND r.relkind IN ('r', 'p')
      AND nr.nspname NOT IN ('pg_catalog', 'information_schema')
      AND NOT pg_catalog.pg_is_other_temp_schema(nr.oid)
      AND (pg_catalog.pg_has_role(r.relowner, 'USAGE')
           OR pg_catalog.has_table_privilege(r.oid,
                  'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')
           OR pg_catalog.has_any_column_privilege(r.oid, 'INSERT, UPDATE, REFERENCES'))
),
)sql";
inline constexpr std::string_view kcu_open = R"sql(kcu AS MATERIALIZED (
    SELECT nc.nspname AS constraint_schema, c.conname AS constraint_name,
           a.attname AS column_name, k.n AS position
    FROM pg_catalog.pg_constraint c
    JOIN pg_catalog.pg_class r ON r.oid = c.conrelid
    JOIN pg_catalog.pg_namespace nr ON nr.oid = r.relnamespace
    JOIN pg_catalog.pg_namespace nc ON nc.oid = c.connamespace
    CROSS JOIN LATERAL pg_catalog.unnest(c.conkey) WITH ORDINALITY AS k(attnum, n)
    JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum = k.attnum
    WHERE c.contype IN ('p', 'u', 'f') AND r.relkind IN ('r', 'p')
      AND NOT pg_catalog.pg_is_other_temp_schema(nr.oid) AND NOT a.attisdropped
      AND (nc.nspname, c.conname) IN (SELECT constraint_schema, constraint_name FROM tc)
      AND (pg_catalog.pg_has_role(r.relowner, 'USAGE')
           OR pg_catalog.has_column_privilege(r.oid, a.attnum,
                  'SELECT, INSERT, UPDATE, REFERENCES'))
)sql";

inline std::string with_key_ctes(char kind, std::string_view rest) {
    std::string text;
    text.append(tc_before_kind).append({'\'', kind, '\''}).append(tc_after_kind);
    return text.append(kcu_open).append(rest);
}

// (schema, table, column) of every primary key column. `tc` stands for the primary keys of
// information_schema.table_constraints, `kcu` for information_schema.key_column_usage.
inline std::string const& primary_keys() {
    static std::string const text = with_key_ctes('p', R"sql()
SELECT tc.table_schema, tc.table_name, kcu.column_name
FROM tc
JOIN kcu ON kcu.constraint_name = tc.constraint_name
        AND kcu.constraint_schema = tc.constraint_schema
)sql");
    return text;
}

// (schema, table, column, referenced table, referenced column): the rows of the join of
// table_constraints (`tc`, foreign keys only), key_column_usage (`kcu`) and
// constraint_column_usage (`ccu`), whose column usage covers the columns that check
// constraints depend on and the referenced or key columns of primary keys, unique constraints
// and foreign keys of tables the user owns.
inline std::string const& foreign_keys() {
    static std::string const text = with_key_ctes('f', R"sql(),
ccu AS MATERIALIZED (
    SELECT DISTINCT nc.nspname AS constraint_schema, c.conname AS constraint_name,
           r.relname AS table_name, a.attname AS column_name, a.attnum::pg_catalog.int4 AS position
    FROM pg_catalog.pg_constraint c
    JOIN pg_catalog.pg_namespace nc ON nc.oid = c.connamespace
    JOIN pg_catalog.pg_depend d
      ON d.classid = 'pg_catalog.pg_constraint'::pg_catalog.regclass
     AND d.objid = c.oid AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass
    JOIN pg_catalog.pg_class r ON r.oid = d.refobjid
    JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum = d.refobjsubid
    WHERE c.contype = 'c' AND r.relkind IN ('r', 'p') AND NOT a.attisdropped
      AND (nc.nspname, c.conname) IN (SELECT constraint_schema, constraint_name FROM tc)
      AND pg_catalog.pg_has_role(r.relowner, 'USAGE')
    UNION ALL
    SELECT nc.nspname, c.conname, r.relname, a.attname,
           pg_catalog.array_position(CASE c.contype WHEN 'f' THEN c.confkey ELSE c.conkey END,
                                     a.attnum)
    FROM pg_catalog.pg_constraint c
    JOIN pg_catalog.pg_namespace nc ON nc.oid = c.connamespace
    JOIN pg_catalog.pg_class r
      ON r.oid = CASE c.contype WHEN 'f' THEN c.confrelid ELSE c.conrelid END
    JOIN pg_catalog.pg_attribute a
      ON a.attrelid = r.oid
     AND a.attnum = ANY (CASE c.contype WHEN 'f' THEN c.confkey ELSE c.conkey END)
    WHERE c.contype IN ('p', 'u', 'f') AND r.relkind IN ('r', 'p') AND NOT a.attisdropped
      AND (nc.nspname, c.conname) IN (SELECT constraint_schema, constraint_name FROM tc)
      AND pg_catalog.pg_has_role(r.relowner, 'USAGE')
)
SELECT tc.table_schema, tc.table_name, kcu.column_name, ccu.table_name, ccu.column_name
FROM tc
JOIN kcu ON kcu.constraint_name = tc.constraint_name
        AND kcu.constraint_schema = tc.constraint_schema
JOIN ccu ON ccu.constraint_name = tc.constraint_name
        AND ccu.constraint_schema = tc.constraint_schema
ORDER BY tc.table_schema, tc.table_name, tc.constraint_name, kcu.position, kcu.column_name,
         ccu.table_name, ccu.position, ccu.column_name
)sql");
    return text;
}

// (schema, table, index, unique, column) ordered by table, index name and column position.
// Expression parts of an index have no row.
inline constexpr char const* indexes = R"sql(
SELECT n.nspname, t.relname, i.relname, ix.indisunique, a.attname
FROM pg_catalog.pg_class t
JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace
JOIN pg_catalog.pg_index ix ON t.oid = ix.indrelid
JOIN pg_catalog.pg_class i ON i.oid = ix.indexrelid
JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY (ix.indkey)
WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND t.relkind <> 't'
ORDER BY n.nspname, t.relname, i.relname, pg_catalog.array_position(ix.indkey, a.attnum)
)sql";

} // namespace dbc::postgres::catalog_sql
