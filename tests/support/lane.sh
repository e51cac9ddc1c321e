#!/usr/bin/env bash
# Runs one test that needs the test server, on the server CTest gave it. The test command starts a
# private cluster per lane (VX_TEST_LANES folders under VX_TEST_LANES_DIR, lane N in N/) and lists
# them to CTest as "server" resources; CTest names the one it gave this test in
# CTEST_RESOURCE_GROUP_0_SERVER ("id:N,slots:1"). Points libpq's defaults and the server control
# at that lane's cluster, notes the test there for the summary of a failing run, and becomes it.
# Run without a lane (plain ctest, no resource spec), the tests of one build take turns on
# libpq's defaults, holding LOCK_FILE.
# usage: tests/support/lane.sh LOCK_FILE TEST_NAME COMMAND [ARG...]
set -euo pipefail
lock=$1 name=$2
shift 2
if [ -n "${CTEST_RESOURCE_GROUP_0_SERVER:-}" ] && [ -n "${VX_TEST_LANES_DIR:-}" ]; then
    id=${CTEST_RESOURCE_GROUP_0_SERVER#id:}
    id=${id%%,*}
    lane=$VX_TEST_LANES_DIR/$id
    [ -f "$lane/port" ] || { echo "lane.sh: no test server in lane $id ($lane)" >&2; exit 1; }
    export VX_TEST_CLUSTER=$lane PGHOST=$lane/socket PGPORT
    PGPORT=$(cat "$lane/port")
    printf '%s\n' "$name" >>"$lane/tests"
    exec "$@"
fi
# -o: the lock is the test's alone, not of a server the test starts and leaves running.
exec flock -o "$lock" "$@"
