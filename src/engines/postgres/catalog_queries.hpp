#pragma once

// The catalog queries. Each reads one kind of record for the whole database at once and the
// client groups the rows by table: per-table queries against information_schema cost seconds on
// a schema of a few hundred tables. Relations and columns are read from pg_catalog, which knows
// what information_schema leaves out (materialized views, the server's own type names); the keys
// are read with the same joins and privilege tests as the information_schema views they stand
// for, quirks included: constraints meet their key columns by schema and constraint name only.
//
// Every function is named with its schema: an unqualified name is looked up through the user's
// search_path, where anyone allowed to create functions in a schema on it can plant a better
// match (public.array_position(int2vector, smallint) beats the polymorphic original) that would
// then run with the privileges of whoever lists the catalog. The listing also pins search_path
// to pg_catalog while it runs, which covers operators and anything a reader overlooks here.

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

// Every statement below but the search_path pair takes $1 and $2, two text arrays of equal
// length naming (schema, relation) pairs: with them it reads those relations alone, with NULL
// every relation. The pairs are matched where the relations are chosen, so a relation's rows
// are the same whichever way it is read; they are found by oid, so the server reads only their
// rows of pg_attribute and pg_index.

// (schema, relation, relkind, reltuples, change mark) of every table, partitioned table, foreign table, view
// and materialized view the user may see, in schema and name order. reltuples is the planner's
// estimate of the row count, -1 (or 0 before PostgreSQL 14) for a table never analysed. The
// privilege test is information_schema.tables'. With $3 true the fifth column is the change
// mark, else NULL: the relation's pg_class row version, which ALTER TABLE renews when it adds a
// column, changes a type or adds the first trigger of a foreign key, with the number of its
// constraints and the number and row versions of its indexes, which CREATE, DROP and ALTER
// INDEX change. A change of a column alone (a rename, NOT NULL, a default) leaves the mark as
// it was; the refresh also lists the relations its statement names.
inline constexpr char const* list_tables = R"sql(
SELECT n.nspname, c.relname, c.relkind, c.reltuples::pg_catalog.int8,
       CASE WHEN $3::pg_catalog.bool THEN
           c.xmin::pg_catalog.text
           || ' ' || (SELECT pg_catalog.count(*) FROM pg_catalog.pg_constraint k
                      WHERE k.conrelid = c.oid)
           || ' ' || (SELECT pg_catalog.count(*) || ':'
                             || COALESCE(pg_catalog.sum(i.xmin::pg_catalog.text::pg_catalog.int8), 0)
                      FROM pg_catalog.pg_index x
                      JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid
                      WHERE x.indrelid = c.oid)
       END
FROM pg_catalog.pg_class c
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
WHERE c.relkind IN ('r', 'p', 'f', 'v', 'm')
  AND n.nspname NOT IN ('pg_catalog', 'information_schema')
  AND ($1::pg_catalog.text[] IS NULL OR c.oid = ANY (ARRAY(
      SELECT wr.oid
      FROM ROWS FROM (pg_catalog.unnest($1::pg_catalog.text[]),
                      pg_catalog.unnest($2::pg_catalog.text[])) AS w(s, t)
      JOIN pg_catalog.pg_namespace wn ON wn.nspname = w.s::pg_catalog.name
      JOIN pg_catalog.pg_class wr
        ON wr.relnamespace = wn.oid AND wr.relname = w.t::pg_catalog.name)))
  AND NOT pg_catalog.pg_is_other_temp_schema(n.oid)
  AND (pg_catalog.pg_has_role(c.relowner, 'USAGE')
       OR pg_catalog.has_table_privilege(c.oid,
              'SELECT, INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')
       OR pg_catalog.has_any_column_privilege(c.oid, 'SELECT, INSERT, UPDATE, REFERENCES'))
ORDER BY n.nspname, c.relname
)sql";

// (schema, relation, column, type name, not null, default, type category, base type) in column
// order, relation by relation in oid order (the reader finds each relation by name; sorting
// by oid is cheaper than by names). The type name is the server's (format_type: "integer[]", "character varying(40)",
// "geometry(Geometry,4326)"); with search_path pinned it names every type's schema outside
// pg_catalog, and the schema is dropped again where it is the relation's own. A domain is not
// null when its column or the domain says so; its category and base type are those of the type
// it stands for. The privilege test is information_schema.columns'.
inline constexpr char const* columns = R"sql(
SELECT n.nspname, c.relname, a.attname,
       CASE WHEN tn.oid = c.relnamespace
             AND pg_catalog.starts_with(f.name, pg_catalog.quote_ident(tn.nspname) || '.')
            THEN pg_catalog.substr(f.name,
                                   pg_catalog.length(pg_catalog.quote_ident(tn.nspname)) + 2)
            ELSE f.name END,
       a.attnotnull OR (t.typtype = 'd' AND t.typnotnull),
       CASE WHEN a.attgenerated = '' THEN pg_catalog.pg_get_expr(ad.adbin, ad.adrelid) END,
       t.typcategory,
       CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE t.oid END
FROM pg_catalog.pg_attribute a
JOIN pg_catalog.pg_class c ON c.oid = a.attrelid
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
JOIN pg_catalog.pg_type t ON t.oid = a.atttypid
JOIN pg_catalog.pg_type named
  ON named.oid = CASE WHEN t.typcategory = 'A' AND t.typelem <> 0 THEN t.typelem ELSE t.oid END
JOIN pg_catalog.pg_namespace tn ON tn.oid = named.typnamespace
LEFT JOIN pg_catalog.pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum
CROSS JOIN LATERAL (SELECT pg_catalog.format_type(a.atttypid, a.atttypmod) AS name) f
WHERE a.attnum > 0 AND NOT a.attisdropped
  AND c.relkind IN ('r', 'p', 'f', 'v', 'm')
  AND n.nspname NOT IN ('pg_catalog', 'information_schema')
  AND ($1::pg_catalog.text[] IS NULL OR c.oid = ANY (ARRAY(
      SELECT wr.oid
      FROM ROWS FROM (pg_catalog.unnest($1::pg_catalog.text[]),
                      pg_catalog.unnest($2::pg_catalog.text[])) AS w(s, t)
      JOIN pg_catalog.pg_namespace wn ON wn.nspname = w.s::pg_catalog.name
      JOIN pg_catalog.pg_class wr
        ON wr.relnamespace = wn.oid AND wr.relname = w.t::pg_catalog.name)))
  AND NOT pg_catalog.pg_is_other_temp_schema(n.oid)
  AND (pg_catalog.pg_has_role(c.relowner, 'USAGE')
       OR pg_catalog.has_column_privilege(c.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES'))
ORDER BY a.attrelid, a.attnum
)sql";

// (schema, table, column) of every primary key column, with information_schema's privilege
// tests: those of table_constraints for the table, of key_column_usage for the column. The key's
// columns are read from its own pg_constraint row; joining the two views by constraint name, as
// information_schema would, cost 2.2 s on 10,000 tables against 0.1 s.
inline constexpr char const* primary_keys = R"sql(
SELECT nr.nspname, r.relname, a.attname
FROM pg_catalog.pg_constraint c
JOIN pg_catalog.pg_class r ON r.oid = c.conrelid
JOIN pg_catalog.pg_namespace nr ON nr.oid = r.relnamespace
CROSS JOIN LATERAL pg_catalog.unnest(c.conkey) AS k(attnum)
JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum = k.attnum
WHERE c.contype = 'p' AND r.relkind IN ('r', 'p') AND NOT a.attisdropped
  AND nr.nspname NOT IN ('pg_catalog', 'information_schema')
  AND ($1::pg_catalog.text[] IS NULL OR r.oid = ANY (ARRAY(
      SELECT wr.oid
      FROM ROWS FROM (pg_catalog.unnest($1::pg_catalog.text[]),
                      pg_catalog.unnest($2::pg_catalog.text[])) AS w(s, t)
      JOIN pg_catalog.pg_namespace wn ON wn.nspname = w.s::pg_catalog.name
      JOIN pg_catalog.pg_class wr
        ON wr.relnamespace = wn.oid AND wr.relname = w.t::pg_catalog.name)))
  AND NOT pg_catalog.pg_is_other_temp_schema(nr.oid)
  AND (pg_catalog.pg_has_role(r.relowner, 'USAGE')
       OR ((pg_catalog.has_table_privilege(r.oid,
                'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')
            OR pg_catalog.has_any_column_privilege(r.oid, 'INSERT, UPDATE, REFERENCES'))
           AND pg_catalog.has_column_privilege(r.oid, a.attnum,
                   'SELECT, INSERT, UPDATE, REFERENCES')))
)sql";

// (schema, table, column, referenced schema, referenced table, referenced column): the rows of
// the join of table_constraints (`tc`, foreign keys only), key_column_usage (`kcu`) and
// constraint_column_usage (`ccu`), whose column usage covers the columns that check constraints
// depend on and the referenced or key columns of primary keys, unique constraints and foreign
// keys of tables the user owns.
inline constexpr char const* foreign_keys = R"sql(
WITH tc AS MATERIALIZED (
    SELECT nr.nspname AS table_schema, r.relname AS table_name,
           nc.nspname AS constraint_schema, c.conname AS constraint_name
    FROM pg_catalog.pg_constraint c
    JOIN pg_catalog.pg_class r ON r.oid = c.conrelid
    JOIN pg_catalog.pg_namespace nr ON nr.oid = r.relnamespace
    JOIN pg_catalog.pg_namespace nc ON nc.oid = c.connamespace
    WHERE c.contype = 'f' AND r.relkind IN ('r', 'p')
      AND nr.nspname NOT IN ('pg_catalog', 'information_schema')
      AND ($1::pg_catalog.text[] IS NULL OR r.oid = ANY (ARRAY(
          SELECT wr.oid
          FROM ROWS FROM (pg_catalog.unnest($1::pg_catalog.text[]),
                          pg_catalog.unnest($2::pg_catalog.text[])) AS w(s, t)
          JOIN pg_catalog.pg_namespace wn ON wn.nspname = w.s::pg_catalog.name
          JOIN pg_catalog.pg_class wr
            ON wr.relnamespace = wn.oid AND wr.relname = w.t::pg_catalog.name)))
      AND NOT pg_catalog.pg_is_other_temp_schema(nr.oid)
      AND (pg_catalog.pg_has_role(r.relowner, 'USAGE')
           OR pg_catalog.has_table_privilege(r.oid,
                  'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')
           OR pg_catalog.has_any_column_privilege(r.oid, 'INSERT, UPDATE, REFERENCES'))
),
kcu AS MATERIALIZED (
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
),
ccu AS MATERIALIZED (
    SELECT DISTINCT nc.nspname AS constraint_schema, c.conname AS constraint_name,
           nr.nspname AS table_schema, r.relname AS table_name, a.attname AS column_name,
           a.attnum::pg_catalog.int4 AS position
    FROM pg_catalog.pg_constraint c
    JOIN pg_catalog.pg_namespace nc ON nc.oid = c.connamespace
    JOIN pg_catalog.pg_depend d
      ON d.classid = 'pg_catalog.pg_constraint'::pg_catalog.regclass
     AND d.objid = c.oid AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass
    JOIN pg_catalog.pg_class r ON r.oid = d.refobjid
    JOIN pg_catalog.pg_namespace nr ON nr.oid = r.relnamespace
    JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum = d.refobjsubid
    WHERE c.contype = 'c' AND r.relkind IN ('r', 'p') AND NOT a.attisdropped
      AND (nc.nspname, c.conname) IN (SELECT constraint_schema, constraint_name FROM tc)
      AND pg_catalog.pg_has_role(r.relowner, 'USAGE')
    UNION ALL
    SELECT nc.nspname, c.conname, nr.nspname, r.relname, a.attname,
           pg_catalog.array_position(CASE c.contype WHEN 'f' THEN c.confkey ELSE c.conkey END,
                                     a.attnum)
    FROM pg_catalog.pg_constraint c
    JOIN pg_catalog.pg_namespace nc ON nc.oid = c.connamespace
    JOIN pg_catalog.pg_class r
      ON r.oid = CASE c.contype WHEN 'f' THEN c.confrelid ELSE c.conrelid END
    JOIN pg_catalog.pg_namespace nr ON nr.oid = r.relnamespace
    JOIN pg_catalog.pg_attribute a
      ON a.attrelid = r.oid
     AND a.attnum = ANY (CASE c.contype WHEN 'f' THEN c.confkey ELSE c.conkey END)
    WHERE c.contype IN ('p', 'u', 'f') AND r.relkind IN ('r', 'p') AND NOT a.attisdropped
      AND (nc.nspname, c.conname) IN (SELECT constraint_schema, constraint_name FROM tc)
      AND pg_catalog.pg_has_role(r.relowner, 'USAGE')
)
SELECT tc.table_schema, tc.table_name, kcu.column_name, ccu.table_schema, ccu.table_name,
       ccu.column_name
FROM tc
JOIN kcu ON kcu.constraint_name = tc.constraint_name
        AND kcu.constraint_schema = tc.constraint_schema
JOIN ccu ON ccu.constraint_name = tc.constraint_name
        AND ccu.constraint_schema = tc.constraint_schema
ORDER BY tc.table_schema, tc.table_name, tc.constraint_name, kcu.position, kcu.column_name,
         ccu.table_schema, ccu.table_name, ccu.position, ccu.column_name
)sql";

// (schema, table, index, unique, column) ordered by table oid, index name and column position.
// Expression parts of an index have no row.
inline constexpr char const* indexes = R"sql(
SELECT n.nspname, t.relname, i.relname, ix.indisunique, a.attname
FROM pg_catalog.pg_class t
JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace
JOIN pg_catalog.pg_index ix ON t.oid = ix.indrelid
JOIN pg_catalog.pg_class i ON i.oid = ix.indexrelid
JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY (ix.indkey)
WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND t.relkind <> 't'
  AND ($1::pg_catalog.text[] IS NULL OR t.oid = ANY (ARRAY(
      SELECT wr.oid
      FROM ROWS FROM (pg_catalog.unnest($1::pg_catalog.text[]),
                      pg_catalog.unnest($2::pg_catalog.text[])) AS w(s, t)
      JOIN pg_catalog.pg_namespace wn ON wn.nspname = w.s::pg_catalog.name
      JOIN pg_catalog.pg_class wr
        ON wr.relnamespace = wn.oid AND wr.relname = w.t::pg_catalog.name)))
ORDER BY t.oid, i.relname, pg_catalog.array_position(ix.indkey, a.attnum)
)sql";

} // namespace dbc::postgres::catalog_sql
