# A throwaway PostgreSQL 15 cluster for the server tests, sourced by scripts/test-servers.
#   postgres_start DIR   initdb + start on a free loopback port; coordinates appended to DIR/env
#   postgres_stop DIR    stop the cluster and remove its files
# PostgreSQL refuses to run as root, so as root the cluster runs as the `postgres` user. DIR may
# sit somewhere that user cannot reach (under /root), so the cluster lives in its own mktemp
# folder owned by that user; DIR/postgres.base records where.

postgres_bin=/usr/lib/postgresql/15/bin

# Runs a command as the cluster's owner, from a folder that owner can enter.
postgres_as_owner() {
    local base=$1
    shift
    if ((EUID == 0)); then
        (cd "$base" && runuser -u postgres -- "$@")
    else
        (cd "$base" && "$@")
    fi
}

postgres_start() {
    local dir=$1
    if [[ ! -x $postgres_bin/initdb ]]; then
        echo "test-servers: PostgreSQL 15 is not installed ($postgres_bin/initdb missing); run scripts/setup" >&2
        return 1
    fi
    # A cluster left behind by an earlier run in the same DIR is stopped first.
    postgres_stop "$dir"
    local base
    base=$(mktemp -d /tmp/dbc-postgres.XXXXXX)
    echo "$base" >"$dir/postgres.base"
    mkdir -p "$base/socket"
    if ((EUID == 0)); then chown -R postgres:postgres "$base"; fi
    chmod 700 "$base"

    local port superuser=dbc_super user=dbc_test database=dbc_test
    local superpassword password
    port=$(free_port)
    superpassword=$(random_password)
    password=$(random_password)

    printf '%s\n' "$superpassword" >"$base/superpassword"
    if ((EUID == 0)); then chown postgres:postgres "$base/superpassword"; fi
    chmod 600 "$base/superpassword"

    postgres_as_owner "$base" "$postgres_bin/initdb" -D "$base/data" -U "$superuser" \
        --pwfile="$base/superpassword" --auth=scram-sha-256 --encoding=UTF8 --no-locale \
        --no-sync >"$base/initdb.log" 2>&1 || {
        cat "$base/initdb.log" >&2
        return 1
    }
    rm -f "$base/superpassword"
    # A self-signed certificate naming 127.0.0.1, so that the server offers TLS as a real one
    # does; the tests trust it as their CA file (a copy in DIR) and check a host it does not name.
    local ssl_conf=""
    if command -v openssl >/dev/null &&
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 7 \
            -subj /CN=127.0.0.1 -keyout "$base/data/server.key" -out "$base/data/server.crt" \
            >"$base/openssl.log" 2>&1; then
        if ((EUID == 0)); then chown postgres:postgres "$base/data/server.key" "$base/data/server.crt"; fi
        chmod 600 "$base/data/server.key"
        cp "$base/data/server.crt" "$dir/pg-server-cert.pem"
        chmod 644 "$dir/pg-server-cert.pem"
        ssl_conf="ssl = on"
    fi
    cat >>"$base/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$base/socket'
max_connections = 60
shared_buffers = 32MB
fsync = off
synchronous_commit = off
full_page_writes = off
$ssl_conf
EOF
    postgres_as_owner "$base" "$postgres_bin/pg_ctl" -D "$base/data" -l "$base/server.log" \
        -w -t 60 start >/dev/null || {
        cat "$base/server.log" >&2
        return 1
    }

    # Password logins of a second, ordinary user that owns its own database.
    PGPASSWORD=$superpassword "$postgres_bin/psql" -X -q -v ON_ERROR_STOP=1 \
        -h 127.0.0.1 -p "$port" -U "$superuser" -d postgres <<EOF
SET password_encryption = 'scram-sha-256';
CREATE ROLE $user LOGIN PASSWORD '$password';
CREATE DATABASE $database OWNER $user;
EOF

    write_env "$dir" DBC_TEST_PG_HOST 127.0.0.1
    write_env "$dir" DBC_TEST_PG_PORT "$port"
    write_env "$dir" DBC_TEST_PG_USER "$user"
    write_env "$dir" DBC_TEST_PG_PASSWORD "$password"
    write_env "$dir" DBC_TEST_PG_DATABASE "$database"
    write_env "$dir" DBC_TEST_PG_SUPERUSER "$superuser"
    write_env "$dir" DBC_TEST_PG_SUPERPASSWORD "$superpassword"
    write_env "$dir" DBC_TEST_PG_SOCKET_DIR "$base/socket"
    if [[ -n $ssl_conf ]]; then
        write_env "$dir" DBC_TEST_PG_TLS_CA "$dir/pg-server-cert.pem"
    fi
}

postgres_stop() {
    local dir=$1
    [[ -f $dir/postgres.base ]] || return 0
    local base
    base=$(cat "$dir/postgres.base")
    # Only ever remove a folder this script created.
    [[ $base == /tmp/dbc-postgres.* && -d $base ]] || {
        rm -f "$dir/postgres.base"
        return 0
    }
    if [[ -f $base/data/postmaster.pid ]]; then
        postgres_as_owner "$base" "$postgres_bin/pg_ctl" -D "$base/data" -m fast -w -t 60 \
            stop >/dev/null || true
    fi
    rm -rf "$base"
    rm -f "$dir/postgres.base" "$dir/pg-server-cert.pem"
}
