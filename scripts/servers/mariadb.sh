# A throwaway MariaDB server for the server tests, sourced by scripts/test-servers.
#   mariadb_start DIR   create a data folder under /tmp, start mariadbd on a free 127.0.0.1 port,
#                       create the test user and database, append DBC_TEST_MYSQL_* to DIR/env
#   mariadb_stop DIR    shut that server down and remove its data folder
# Nothing outside the temporary folder is read or written: every program runs with --no-defaults,
# and the server has its own socket and pid file there.

mariadb_start() {
    local dir=$1
    local base
    base=$(mktemp -d /tmp/dbc-mariadb.XXXXXX)
    printf '%s\n' "$base" >"$dir/mariadb.path"

    # The install creates an administrator account named after the user running it, which logs in
    # over the Unix socket without a password. mariadbd refuses to run as root unless told to.
    local admin
    admin=$(id -un)
    local as_user=()
    if ((EUID == 0)); then as_user=(--user=root); fi

    if ! mariadb-install-db --no-defaults --datadir="$base/data" "${as_user[@]}" \
        --auth-root-authentication-method=socket --auth-root-socket-user="$admin" \
        --skip-test-db --skip-name-resolve >"$base/install.log" 2>&1; then
        echo "mariadb: mariadb-install-db failed:" >&2
        cat "$base/install.log" >&2
        return 1
    fi

    # A self-signed certificate so that clients asking for TLS get it, as from a real server.
    local tls=()
    if command -v openssl >/dev/null &&
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 7 \
            -subj /CN=127.0.0.1 -keyout "$base/server-key.pem" -out "$base/server-cert.pem" \
            >"$base/openssl.log" 2>&1; then
        tls=(--ssl-cert="$base/server-cert.pem" --ssl-key="$base/server-key.pem")
    fi

    local port attempt
    for attempt in 1 2 3; do
        port=$(free_port)
        /usr/sbin/mariadbd --no-defaults --datadir="$base/data" "${as_user[@]}" \
            --socket="$base/mysqld.sock" --pid-file="$base/mysqld.pid" \
            --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
            --log-error="$base/error.log" --skip-log-bin \
            --innodb-buffer-pool-size=128M --max-connections=200 \
            "${tls[@]}" >/dev/null 2>&1 </dev/null &
        local pid=$!
        local waited
        for waited in $(seq 1 300); do
            if mariadb-admin --no-defaults --socket="$base/mysqld.sock" -u"$admin" ping \
                >/dev/null 2>&1; then
                break
            fi
            if ! kill -0 "$pid" 2>/dev/null; then break; fi
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null &&
            mariadb-admin --no-defaults --socket="$base/mysqld.sock" -u"$admin" ping >/dev/null 2>&1; then
            break
        fi
        # The port may have been taken between choosing and binding it: try another one.
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        port=
    done
    if [[ -z $port ]]; then
        echo "mariadb: the server did not start; its log:" >&2
        tail -n 30 "$base/error.log" >&2
        return 1
    fi

    local user=dbc_user password database=dbc_test
    password=$(random_password)
    # The user owns the test database and every database named dbc_…, so that tests can
    # create scratch databases of their own.
    if ! mariadb --no-defaults --socket="$base/mysqld.sock" -u"$admin" <<SQL; then
DELETE FROM mysql.global_priv WHERE User = '';
CREATE DATABASE $database;
CREATE USER '$user'@'%' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON \`dbc\\_%\`.* TO '$user'@'%';
FLUSH PRIVILEGES;
SQL
        echo "mariadb: creating the test user failed" >&2
        mariadb_stop "$dir"
        return 1
    fi

    write_env "$dir" DBC_TEST_MYSQL_HOST 127.0.0.1
    write_env "$dir" DBC_TEST_MYSQL_PORT "$port"
    write_env "$dir" DBC_TEST_MYSQL_USER "$user"
    write_env "$dir" DBC_TEST_MYSQL_PASSWORD "$password"
    write_env "$dir" DBC_TEST_MYSQL_DATABASE "$database"
    write_env "$dir" DBC_TEST_MYSQL_TLS "$(((${#tls[@]} > 0)) && echo 1 || echo 0)"
    if ((${#tls[@]} > 0)); then
        cp "$base/server-cert.pem" "$dir/mysql-server-cert.pem"
        chmod 644 "$dir/mysql-server-cert.pem"
        write_env "$dir" DBC_TEST_MYSQL_TLS_CA "$dir/mysql-server-cert.pem"
    fi
    echo "mariadb: listening on 127.0.0.1:$port (data in $base)"
}

mariadb_stop() {
    local dir=$1
    [[ -f $dir/mariadb.path ]] || return 0
    local base
    base=$(<"$dir/mariadb.path")
    [[ -n $base && -d $base ]] || { rm -f "$dir/mariadb.path"; return 0; }
    local pid=
    [[ -f $base/mysqld.pid ]] && pid=$(<"$base/mysqld.pid")
    mariadb-admin --no-defaults --socket="$base/mysqld.sock" -u"$(id -un)" shutdown >/dev/null 2>&1 ||
        { [[ -n $pid ]] && kill "$pid" 2>/dev/null; } || true
    if [[ -n $pid ]]; then
        local waited
        for waited in $(seq 1 300); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
    fi
    rm -rf "$base"
    rm -f "$dir/mariadb.path" "$dir/mysql-server-cert.pem"
    echo "mariadb: stopped"
}
