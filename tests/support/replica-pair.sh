#!/usr/bin/env bash
# A primary and its streaming standby on this machine, for the failover test: two clusters in
# FOLDER, each listening only on a socket folder of its own under the same port number, so that one
# host line ("FOLDER/primary-socket,FOLDER/standby-socket") lists both.
# usage: tests/support/replica-pair.sh start|stop-primary|promote|stop FOLDER PORT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
what=${1:-} dir=${2:?the pair\'s folder} port=${3:?the port number}
bin=$(vx_pg_bindir)
case "$what" in
start)
    vx_cluster_init "$dir/primary"
    vx_cluster_start "$dir/primary" "$dir/primary-socket" "$port" "$dir/primary.log"
    mkdir -p "$dir/standby"
    chmod 700 "$dir/standby"
    if [ "$(id -u)" -eq 0 ]; then chown "$(vx_cluster_user)" "$dir/standby"; fi
    # A copy of the primary that follows it (-R writes how to reach it) until promoted.
    vx_as_cluster_user "$bin/pg_basebackup" -h "$dir/primary-socket" -p "$port" -U "$(id -un)" \
        -D "$dir/standby" -R -X stream
    vx_cluster_start "$dir/standby" "$dir/standby-socket" "$port" "$dir/standby.log"
    ;;
stop-primary) vx_cluster_stop "$dir/primary" ;;
promote) vx_as_cluster_user "$bin/pg_ctl" -D "$dir/standby" -w promote >/dev/null ;;
stop)
    vx_cluster_stop "$dir/primary"
    vx_cluster_stop "$dir/standby"
    ;;
*) echo "usage: $0 start|stop-primary|promote|stop FOLDER PORT" >&2; exit 2 ;;
esac
