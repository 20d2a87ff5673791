#!/usr/bin/env bash
# Starts (start STATE_FILE) or stops (stop STATE_FILE) the private PostgreSQL cluster that the
# tracker tests share: a fresh cluster in a temporary folder, on a free loopback port, with its
# sockets in that folder. STATE_FILE receives "DIR PORT". Without the server binaries it writes
# nothing and the PostgreSQL tests skip (or fail, under ROOFSHOT_STRICT_TESTS=1). TRACKER_PG_FSYNC=on keeps commits durable (benchmarks).
set -euo pipefail
cmd="$1"
state="$2"
bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)"
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
    [ -f "$state" ] || return 0
    read -r dir port <"$state" || true
    rm -f "$state"
    if [ -n "${dir:-}" ] && [ -d "$dir" ]; then
        as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
        rm -rf "$dir"
    fi
}

case "$cmd" in
start)
    stop
    if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
        echo "PostgreSQL server binaries not found under /usr/lib/postgresql/*/bin: PostgreSQL tests will skip"
        exit 0
    fi
    dir="$(mktemp -d /tmp/tracker-pg-XXXXXX)"
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
    as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-locale --no-sync >"$dir/initdb.log" 2>&1
    for _ in $(seq 1 20); do
        port=$((20000 + RANDOM % 40000))
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi # taken
        if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
            -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=${TRACKER_PG_FSYNC:-off} -c full_page_writes=${TRACKER_PG_FSYNC:-off} -c max_connections=300" \
            start >/dev/null 2>&1; then
            echo "$dir $port" >"$state"
            exit 0
        fi
    done
    echo "could not start PostgreSQL; see $dir/server.log" >&2
    cat "$dir/server.log" >&2 || true
    exit 1
    ;;
stop) stop ;;
*) echo "usage: $0 start|stop STATE_FILE" >&2; exit 2 ;;
esac
