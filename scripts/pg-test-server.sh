#!/usr/bin/env bash
# A private, throw-away PostgreSQL 15 server for the tests.
#
#   pg-test-server.sh start   initdb into a fresh temp folder and start the server
#   pg-test-server.sh stop    stop it and remove the folder (also after a failed start)
#   pg-test-server.sh env     print the exports that point the tests at it (the server's
#                             address and superuser, and the folder of its Unix socket)
#
# The server listens on 127.0.0.1 only, on a free port, with its socket in its own
# folder, trusts local connections and runs without fsync. It holds the database
# korva_test and the role korva_user (NOLOGIN). As root it runs as the postgres account
# (created when missing), otherwise as the current user.
#
# The state (folder, port, account) is kept in $KORVA_PG_STATE_FILE, by default
# build/pg-test-server.state in the repository, so that stop finds what start made.
set -euo pipefail

PG_BIN=${KORVA_PG_BIN:-/usr/lib/postgresql/15/bin}
REPO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
STATE_FILE=${KORVA_PG_STATE_FILE:-$REPO_DIR/build/pg-test-server.state}
DB_NAME=korva_test
SUPERUSER=postgres

log() { echo "pg-test-server: $*" >&2; }
die() {
  log "$*"
  exit 1
}

# Reads one key of the state file (lines KEY=value); empty when absent.
state_get() {
  local key=$1 k v
  [ -s "$STATE_FILE" ] || return 0
  while IFS='=' read -r k v; do
    if [ "$k" = "$key" ]; then
      printf '%s' "$v"
      return 0
    fi
  done <"$STATE_FILE"
}

# Runs a command as the server's account, from inside the server's folder (the account
# may not be allowed into the caller's working directory).
as_owner() {
  local owner=$1 dir=$2
  shift 2
  if [ "$(id -u)" -eq 0 ] && [ "$owner" != root ]; then
    (cd "$dir" && runuser -u "$owner" -- "$@")
  else
    (cd "$dir" && "$@")
  fi
}

server_account() {
  if [ "$(id -u)" -ne 0 ]; then
    id -un
    return
  fi
  # The Debian package creates postgres; a bare system may not have it.
  if ! getent passwd postgres >/dev/null; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
      postgres >&2
  fi
  echo postgres
}

port_in_use() {
  if command -v ss >/dev/null 2>&1; then
    [ -n "$(ss -Hltn "sport = :$1" 2>/dev/null)" ]
  else
    # Without iproute2: a port is in use when a connection to it succeeds.
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
  fi
}

# A port nobody listens on, searched from a random start.
free_port() {
  local start=$((20000 + RANDOM % 30000)) i p
  for ((i = 0; i < 500; i++)); do
    p=$((start + i))
    if ! port_in_use "$p"; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

is_running() {
  local dir owner
  dir=$(state_get DIR)
  owner=$(state_get OWNER)
  [ -n "$dir" ] && [ -d "$dir/data" ] &&
    as_owner "$owner" "$dir" "$PG_BIN/pg_ctl" status -D "$dir/data" >/dev/null 2>&1
}

cmd_stop() {
  local dir owner pid
  dir=$(state_get DIR)
  owner=$(state_get OWNER)
  if [ -n "$dir" ] && [ -d "$dir" ]; then
    if [ -f "$dir/data/postmaster.pid" ]; then
      if ! as_owner "$owner" "$dir" "$PG_BIN/pg_ctl" stop -D "$dir/data" -m fast -w -t 30 \
        >/dev/null 2>&1; then
        as_owner "$owner" "$dir" "$PG_BIN/pg_ctl" stop -D "$dir/data" -m immediate -w -t 10 \
          >/dev/null 2>&1 || true
      fi
      # Still there: the postmaster this script started gets killed by its own pid.
      if [ -f "$dir/data/postmaster.pid" ]; then
        pid=$(head -n 1 "$dir/data/postmaster.pid" 2>/dev/null || true)
        if [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then
          kill -KILL "$pid" 2>/dev/null || true
        fi
      fi
    fi
    # Only ever a folder this script made.
    case "$(basename "$dir")" in
    korva-pg.*) rm -rf -- "$dir" ;;
    *) log "not removing unexpected folder $dir" ;;
    esac
  fi
  rm -f -- "$STATE_FILE"
}

cmd_start() {
  if is_running; then
    log "already running on port $(state_get PORT)"
    return 0
  fi
  # Leftovers of an earlier run that did not finish.
  cmd_stop

  local owner dir port attempt started=0
  owner=$(server_account)
  mkdir -p "$(dirname "$STATE_FILE")"
  # As root the folder must be reachable by the server's account, which a private
  # TMPDIR may not be.
  local parent=${TMPDIR:-/tmp}
  if [ "$(id -u)" -eq 0 ]; then parent=/tmp; fi
  dir=$(mktemp -d "$parent/korva-pg.XXXXXXXX")
  # Written first, so that stop can clean up whatever follows.
  printf 'DIR=%s\nOWNER=%s\n' "$dir" "$owner" >"$STATE_FILE"
  if [ "$(id -u)" -eq 0 ]; then chown "$owner:" "$dir"; fi
  chmod 700 "$dir"

  as_owner "$owner" "$dir" "$PG_BIN/initdb" -D "$dir/data" -U "$SUPERUSER" --auth=trust \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
    die "initdb failed: $(cat "$dir/initdb.log")"

  for attempt in 1 2 3 4 5; do
    port=$(free_port) || die "no free port found"
    cat >"$dir/data/postgresql.auto.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 100
EOF
    if [ "$(id -u)" -eq 0 ]; then chown "$owner:" "$dir/data/postgresql.auto.conf"; fi
    printf 'DIR=%s\nOWNER=%s\nPORT=%s\n' "$dir" "$owner" "$port" >"$STATE_FILE"
    if as_owner "$owner" "$dir" "$PG_BIN/pg_ctl" start -D "$dir/data" -l "$dir/server.log" \
      -w -t 60 >/dev/null 2>&1; then
      started=1
      break
    fi
    # Most likely someone took the port in the meantime; try another one.
    log "start attempt $attempt on port $port failed"
    as_owner "$owner" "$dir" "$PG_BIN/pg_ctl" stop -D "$dir/data" -m immediate -w \
      >/dev/null 2>&1 || true
  done
  [ "$started" = 1 ] || die "server did not start: $(tail -n 20 "$dir/server.log" 2>/dev/null)"

  local i
  for ((i = 0; i < 60; i++)); do
    if "$PG_BIN/pg_isready" -q -h 127.0.0.1 -p "$port" -U "$SUPERUSER"; then break; fi
    sleep 0.5
  done
  "$PG_BIN/pg_isready" -q -h 127.0.0.1 -p "$port" -U "$SUPERUSER" ||
    die "server not ready on port $port"

  local psql=("$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$SUPERUSER")
  if [ -z "$("${psql[@]}" -d postgres -tAc "select 1 from pg_database where datname = '$DB_NAME'")" ]; then
    "${psql[@]}" -d postgres -c "create database $DB_NAME" >/dev/null
  fi
  "${psql[@]}" -d postgres >/dev/null <<'SQL'
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'korva_user') then
    create role korva_user nologin;
  end if;
end
$$;
SQL
  log "running on 127.0.0.1:$port (folder $dir)"
}

cmd_env() {
  local port
  port=$(state_get PORT)
  [ -n "$port" ] && is_running || die "not running (start it first)"
  echo "export KORVA_TEST_PG_SERVER=127.0.0.1:$port/$DB_NAME KORVA_TEST_PG_USER=$SUPERUSER"
  # The folder of the server's Unix socket, for the tests that connect through it.
  printf 'export KORVA_TEST_PG_SOCKET_DIR=%q\n' "$(state_get DIR)"
}

case "${1:-}" in
start) cmd_start ;;
stop) cmd_stop ;;
env) cmd_env ;;
*)
  echo "usage: $0 start|stop|env" >&2
  exit 2
  ;;
esac
