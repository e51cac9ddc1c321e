#!/usr/bin/env bash
# Stops or starts the test command's private server, for the tests that take it away from the
# program mid-session. The test command passes the folders of the test's cluster (its lane's, set
# by tests/support/lane.sh) in VX_TEST_CLUSTER.
# usage: tests/support/test-server.sh stop|start
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
cluster=${VX_TEST_CLUSTER:?the test command sets VX_TEST_CLUSTER}
case "${1:-}" in
stop) vx_cluster_stop "$cluster/data" ;;
start) vx_cluster_start "$cluster/data" "$cluster/socket" "${PGPORT:-5432}" "$cluster/server.log" ;;
*) echo "usage: $0 stop|start" >&2; exit 2 ;;
esac
