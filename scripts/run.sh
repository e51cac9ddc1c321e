#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts the program in its working folder
# against a private PostgreSQL cluster of the user's. A second start reuses the cluster and the
# files as the program left them; the cluster stops when the program ends.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The program opens windows: without a display Qt could only end with its platform error.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    vx_say "no display to show the program on: run this on a desktop, or under a virtual X server" \
        "with: xvfb-run -a scripts/run.sh"
    exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
    home=${VELKANORIMEX_HOME:-/var/lib/velkanorimex}
else
    home=${VELKANORIMEX_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/velkanorimex}
fi
data=$home/pgdata
socket=$home/socket
work=$home/work
port=5432

vx_install_missing
build=${VX_BUILD_DIR:-$VX_ROOT/build}
# Only what is started here: the tests and benchmarks are built by their own commands.
vx_build "$build" velkanorimex velkanorimex-setup velkanorimex-account
program=$(vx_program "$build" velkanorimex)
setup=$(vx_program "$build" velkanorimex-setup)
account_tool=$(vx_program "$build" velkanorimex-account)

mkdir -p "$home" "$work"
chmod 755 "$home"
if [ ! -f "$data/PG_VERSION" ]; then
    vx_say "creating a private PostgreSQL cluster in $data"
    vx_cluster_init "$data"
fi
# What this command started or made goes at its end: the cluster, the runtime folder.
stop_cluster=
runtime=
cleanup() {
    if [ -n "$stop_cluster" ]; then
        vx_say "stopping the cluster"
        vx_cluster_stop "$data"
    fi
    [ -z "$runtime" ] || rm -rf "$runtime"
}
trap cleanup EXIT
if vx_cluster_running "$data"; then
    vx_say "the cluster in $data is running already; it is left running"
else
    vx_say "starting the cluster (socket folder $socket, port $port, no TCP listener)"
    stop_cluster=1
    vx_cluster_start "$data" "$socket" "$port" "$home/server.log"
fi

vx_say "working folder $work"
"$setup" --host "$socket" --port "$port" "$work"

if [ ! -e "$work/Data2.dat" ]; then
    account=${VELKANORIMEX_FIRST_ACCOUNT:-admin}
    if [ -t 0 ]; then
        vx_say "creating the first account \"$account\" with all rights; choose its password"
        (cd "$work" && "$account_tool" "$account")
    else
        vx_say "creating the first account \"$account\" with all rights and a made-up password"
        (cd "$work" && "$account_tool" --generate-password "$account")
    fi
fi

# Qt wants a runtime folder of the user's own and warns without one, as on a machine with no login
# session (a container, su, ssh): a private one for this run, mode 0700 as mktemp makes it.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    runtime=$(mktemp -d "${TMPDIR:-/tmp}/velkanorimex-runtime.XXXXXX")
    export XDG_RUNTIME_DIR=$runtime
fi

# The program's own database (db_company_management): until it exists the title says "База данных
# и таблица не созданы" and "Прочитать" has nothing to read.
exists=$("$(vx_pg_bindir)/psql" -h "$socket" -p "$port" -U "$(id -un)" -d postgres -tAqc \
    "SELECT 1 FROM pg_database WHERE datname = 'db_company_management'" 2>/dev/null || true)
if [ "$exists" != 1 ]; then
    vx_say "first steps: the database does not exist yet; after the login press" \
        "\"Создать БД и Т\" in the main window, then \"Прочитать\""
fi

vx_say "starting velkanorimex"
set +e
(cd "$work" && "$program")
status=$?
set -e
vx_say "velkanorimex ended with exit code $status"
exit $status
