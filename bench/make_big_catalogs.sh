#!/usr/bin/env bash
# Makes the 10,000-table databases catalog_window_bench.py connects to: on the test servers of
# ENV_FILE (scripts/test-servers), a PostgreSQL database "big10k" and a MariaDB database
# "dbc_big10k", and an SQLite file; each table t00000…t09999 has the columns id, name, qty and
# 3 rows. What exists already is kept. Takes a few minutes; not part of any test run.
#   bench/make_big_catalogs.sh ENV_FILE SQLITE_FILE
set -euo pipefail
env_file=$1
sqlite_file=$2
set -a
# shellcheck disable=SC1090
source "$env_file"
set +a

pg() { psql -q -v ON_ERROR_STOP=1 -h "$DBC_TEST_PG_HOST" -p "$DBC_TEST_PG_PORT" "$@"; }
if ! PGPASSWORD=$DBC_TEST_PG_SUPERPASSWORD pg -U "$DBC_TEST_PG_SUPERUSER" -d postgres -Atc \
    "SELECT 1 FROM pg_database WHERE datname = 'big10k'" | grep -q 1; then
    PGPASSWORD=$DBC_TEST_PG_SUPERPASSWORD pg -U "$DBC_TEST_PG_SUPERUSER" -d postgres \
        -c "CREATE DATABASE big10k OWNER $DBC_TEST_PG_USER"
fi
# A thousand tables a transaction: one transaction for all would run out of lock slots.
for block in 0 1 2 3 4 5 6 7 8 9; do
    PGPASSWORD=$DBC_TEST_PG_PASSWORD pg -U "$DBC_TEST_PG_USER" -d big10k <<SQL
DO \$\$ BEGIN
  FOR t IN ${block}000..${block}999 LOOP
    IF to_regclass(format('t%s', lpad(t::text, 5, '0'))) IS NULL THEN
      EXECUTE format('CREATE TABLE t%s (id integer PRIMARY KEY, name varchar(40), qty integer)',
                     lpad(t::text, 5, '0'));
      EXECUTE format('INSERT INTO t%s VALUES (1, ''a'', 1), (2, ''b'', 2), (3, ''c'', 3)',
                     lpad(t::text, 5, '0'));
    END IF;
  END LOOP;
END \$\$;
SQL
done
PGPASSWORD=$DBC_TEST_PG_PASSWORD pg -U "$DBC_TEST_PG_USER" -d big10k -c 'ANALYZE' 2>/dev/null

my() {
    MYSQL_PWD=$DBC_TEST_MYSQL_PASSWORD mariadb -h "$DBC_TEST_MYSQL_HOST" -P "$DBC_TEST_MYSQL_PORT" \
        -u "$DBC_TEST_MYSQL_USER" --skip-ssl "$@"
}
my -e "CREATE DATABASE IF NOT EXISTS dbc_big10k"
python3 -c "
print('SET autocommit=0;')
for t in range(10000):
    print(f'CREATE TABLE IF NOT EXISTS t{t:05} (id integer PRIMARY KEY, name varchar(40), qty integer);')
    print(f\"INSERT IGNORE INTO t{t:05} VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3);\")
print('COMMIT;')
" | my dbc_big10k

python3 - "$sqlite_file" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
for t in range(10000):
    c.execute(f'CREATE TABLE IF NOT EXISTS t{t:05} (id integer PRIMARY KEY, name varchar(40), qty integer)')
    c.execute(f"INSERT OR IGNORE INTO t{t:05} VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3)")
c.commit()
PY
echo "make_big_catalogs: big10k (PostgreSQL), dbc_big10k (MariaDB), $sqlite_file"
