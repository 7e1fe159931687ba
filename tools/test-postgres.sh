#!/usr/bin/env bash
# A private PostgreSQL for the test suite, kept entirely inside one folder: the cluster, its log
# and its Unix socket (no TCP port is opened), so the machine's own databases are never touched.
#
#   test-postgres.sh start DIR     make a cluster in DIR on first use (database "orva", superuser
#                                  "orva", trusted local connections), start it and print:
#                                    export PGHOST=DIR/run
#                                    export PGPORT=5432
#                                    export ORVA_TEST_DATABASE='host=DIR/run port=5432 dbname=orva user=orva'
#                                    export ORVA_POSTGRES_PID=<server pid>
#   test-postgres.sh stop DIR      stop the server at once (its data stays; start again later)
#
# initdb and the server refuse to run as root, so as root they run as an unprivileged user:
# ORVA_TEST_PG_USER, else "postgres" (made by Debian's postgresql package), else "nobody". That
# user gets DIR; every folder above DIR must let it pass (o+x).
set -euo pipefail

die() { echo "test-postgres: $*" >&2; exit 1; }

usage() {
    sed -n '4,12p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

PORT=5432

bin_dir() {
    local dir
    for dir in /usr/lib/postgresql/*/bin; do
        [ -x "$dir/pg_ctl" ] && { echo "$dir"; return 0; }
    done
    command -v pg_ctl >/dev/null 2>&1 && { dirname "$(command -v pg_ctl)"; return 0; }
    die "no PostgreSQL server found (Debian: apt-get install postgresql)"
}

server_user() {
    if [ "$(id -u)" != 0 ]; then
        id -un
    elif [ -n "${ORVA_TEST_PG_USER:-}" ]; then
        echo "$ORVA_TEST_PG_USER"
    elif getent passwd postgres >/dev/null; then
        echo postgres
    else
        echo nobody
    fi
}

# Runs a server program as the unprivileged user (as is, when we are not root).
as_user() {
    if [ "$(id -u)" = 0 ]; then
        runuser -u "$(server_user)" -- "$@"
    else
        "$@"
    fi
}

server_pid() {
    local dir=$1
    [ -f "$dir/data/postmaster.pid" ] && head -n 1 "$dir/data/postmaster.pid"
}

make_cluster() {
    local dir=$1 bin=$2 user
    user=$(server_user)
    mkdir -p "$dir/data" "$dir/run"
    chown "$user" "$dir" "$dir/data" "$dir/run" 2>/dev/null || [ "$(id -u)" != 0 ] ||
        die "cannot give $dir to $user"
    chmod 700 "$dir/data"
    as_user test -w "$dir/data" ||
        die "$user cannot reach $dir: every folder above it must allow o+x"
    as_user "$bin/initdb" -D "$dir/data" -U orva --auth=trust --encoding=UTF8 --no-locale \
        >"$dir/initdb.log" 2>&1 || { tail -n 20 "$dir/initdb.log" >&2; die "initdb failed (log: $dir/initdb.log)"; }
}

cmd_start() {
    [ $# -eq 1 ] || usage
    local dir=$1 bin
    bin=$(bin_dir)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    # A unix socket path must fit in 108 bytes (".s.PGSQL.5432" is added to the folder).
    [ ${#dir} -le 80 ] || die "folder path too long for a socket: $dir"
    [ -f "$dir/data/PG_VERSION" ] || make_cluster "$dir" "$bin"
    ! as_user "$bin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1 ||
        die "a server already runs in $dir (pid $(server_pid "$dir"))"
    # Its own session, so a Ctrl+C in the terminal does not reach the database under the test.
    # A stop is immediate, as a crash of the server would be: committed rows must survive it,
    # so commits stay synchronous; only the flush to the disk (which matters when the machine
    # goes down) is left out.
    as_user setsid "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start \
        -o "-c listen_addresses='' -k $dir/run -p $PORT -c fsync=off -c TimeZone=UTC" \
        </dev/null >/dev/null 2>&1 || { tail -n 20 "$dir/server.log" >&2; die "the server did not start (log: $dir/server.log)"; }
    if ! psql -h "$dir/run" -p $PORT -U orva -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname='orva'" |
        grep -q 1; then
        psql -h "$dir/run" -p $PORT -U orva -d postgres -qc "CREATE DATABASE orva" >/dev/null ||
            die "cannot make the database orva"
    fi
    echo "export PGHOST=$dir/run"
    echo "export PGPORT=$PORT"
    echo "export ORVA_TEST_DATABASE='host=$dir/run port=$PORT dbname=orva user=orva'"
    echo "export ORVA_POSTGRES_PID=$(server_pid "$dir")"
}

cmd_stop() {
    [ $# -eq 1 ] || usage
    local dir=$1 bin
    [ -d "$dir" ] || return 0
    dir=$(cd "$dir" && pwd)
    [ -n "$(server_pid "$dir")" ] || return 0
    bin=$(bin_dir)
    as_user "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 ||
        [ -z "$(server_pid "$dir")" ] || die "the server in $dir did not stop"
}

[ $# -ge 1 ] || usage
command=$1
shift
case "$command" in
start) cmd_start "$@" ;;
stop) cmd_stop "$@" ;;
*) usage ;;
esac
