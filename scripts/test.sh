#!/usr/bin/env bash
# The test command: installs what is missing, builds with AddressSanitizer,
# UndefinedBehaviorSanitizer and leak detection, starts a throw-away private PostgreSQL cluster,
# runs every test with CTest, and removes the cluster whatever the outcome.
# VX_SANITIZERS=0 builds and runs without the sanitizers (a quicker build, for a run while working).
# VX_TEST_LANES=N starts N clusters (2 unless set), so that N tests of the server run side by side.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

vx_install_missing
# One build, the tests run once: the sanitizers' build compiles every program with warnings as
# errors, benchmarks and tools included, and its tests also find what leaks or reads out of
# bounds. Each kind has a folder of its own, apart from the run command's build/, so that no
# command reconfigures and rebuilds what another built.
if [ "${VX_SANITIZERS:-1}" != 0 ]; then
    build=${VX_BUILD_DIR:-$VX_ROOT/build-sanitize}
    vx_build "$build" -DVX_WERROR=ON -DVX_SANITIZE=ON
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS=suppressions=$VX_ROOT/tests/support/lsan.supp:print_suppressions=0
else
    build=${VX_BUILD_DIR:-$VX_ROOT/build-test}
    vx_build "$build" -DVX_WERROR=ON
fi

lanes=${VX_TEST_LANES:-2}
if ! [[ $lanes =~ ^[1-9][0-9]*$ ]]; then
    vx_say "VX_TEST_LANES must be a whole number from 1 on, not \"$lanes\""
    exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velkanorimex-test.XXXXXX")
chmod 755 "$scratch"
cleanup() {
    local lane
    for lane in "$scratch"/lanes/*/; do vx_cluster_stop "$lane/data"; done
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A lane is a private cluster in its own folder (data, socket, server.log); the tests that need a
# server each get one lane from CTest (tests/support/lane.sh), so that as many of them run at once
# as there are lanes. Every lane listens on port 5432, the port the program writes into a new
# options file: with sockets only, the number merely names the socket file in the lane's own
# socket folder, so the lanes never meet.
vx_say "starting $lanes private PostgreSQL cluster(s) in $scratch/lanes"
mkdir -p "$scratch/lanes"
chmod 755 "$scratch/lanes"
spec=
for ((id = 0; id < lanes; id++)); do
    mkdir "$scratch/lanes/$id"
    chmod 755 "$scratch/lanes/$id"
    echo 5432 >"$scratch/lanes/$id/port"
    spec+="${spec:+,}{\"id\":\"$id\",\"slots\":1}"
    vx_cluster_init "$scratch/lanes/$id/data" &
done
wait_all() { # every background job, failing when one failed
    local pid failed=0
    for pid in $(jobs -p); do wait "$pid" || failed=1; done
    return $failed
}
wait_all
for ((id = 0; id < lanes; id++)); do
    vx_cluster_start "$scratch/lanes/$id/data" "$scratch/lanes/$id/socket" \
        "$(cat "$scratch/lanes/$id/port")" "$scratch/lanes/$id/server.log" &
done
wait_all
printf '{"version":{"major":1,"minor":0},"local":[{"server":[%s]}]}\n' "$spec" >"$scratch/lanes.json"
# The tests reach a lane's server through libpq's defaults, set by lane.sh for each test alone.
export PGUSER
PGUSER=$(id -un)
unset PGHOST PGPORT

# Qt wants a runtime folder of the user's own; without one it warns and makes /tmp/runtime-USER,
# which would outlive the run.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$scratch/runtime"
    export XDG_RUNTIME_DIR=$scratch/runtime
fi

# Lets the tests find their lane and stop and start its server (tests/support/test-server.sh).
export VX_TEST_LANES_DIR="$scratch/lanes" VX_TEST_SERVER_CONTROL="$VX_ROOT/tests/support/test-server.sh"

vx_say "running the tests"
set +e
# Side by side: the tests of the server one per lane, and a unit test beside them at least: the
# tests of the server spend much of their time waiting on the server and on windows.
parallel=$(nproc)
((parallel > lanes)) || parallel=$((lanes + 1))
ctest --test-dir "$build" --output-on-failure --timeout 900 -j"$parallel" \
    --resource-spec-file "$scratch/lanes.json" "$@"
status=$?
set -e
if [ $status -ne 0 ]; then
    # The server log of each lane where a failed test ran (lane.sh noted its tests there).
    failed=$build/Testing/Temporary/LastTestsFailed.log
    for ((id = 0; id < lanes; id++)); do
        lane=$scratch/lanes/$id
        [ -s "$lane/server.log" ] && [ -f "$lane/tests" ] && [ -f "$failed" ] || continue
        names=$(cut -d: -f2- "$failed" | grep -Fxf "$lane/tests" | tr '\n' ' ' || true)
        [ -n "$names" ] || continue
        vx_say "server log of lane $id, where ${names% } ran (last lines):"
        tail -n 20 "$lane/server.log" >&2
    done
fi
exit $status
