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
if vx_cluster_running "$data"; then
    vx_say "the cluster in $data is running already; it is left running"
else
    vx_say "starting the cluster (socket folder $socket, port $port, no TCP listener)"
    vx_cluster_start "$data" "$socket" "$port" "$home/server.log"
    trap 'vx_say "stopping the cluster"; vx_cluster_stop "$data"' EXIT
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

vx_say "starting velkanorimex"
set +e
(cd "$work" && "$program")
status=$?
set -e
vx_say "velkanorimex ended with exit code $status"
exit $status
