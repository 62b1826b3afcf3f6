# Helpers shared by the server start scripts.

# Prints a TCP port on 127.0.0.1 that nothing listens on.
free_port() {
    python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

# Appends KEY=VALUE to the env file in DIR.
write_env() {
    local dir=$1 key=$2 value=$3
    printf '%s=%s\n' "$key" "$value" >>"$dir/env"
}

# A random password of 24 letters and digits. (A `tr | head` pipeline would end with tr's
# SIGPIPE, which pipefail turns into a failure.)
random_password() {
    python3 -c 'import secrets, string; a = string.ascii_letters + string.digits; print("".join(secrets.choice(a) for _ in range(24)))'
}
