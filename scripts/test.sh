#!/usr/bin/env bash
# The test command: installs what is missing, builds with AddressSanitizer,
# UndefinedBehaviorSanitizer and leak detection, starts a throw-away private PostgreSQL cluster,
# runs every test with CTest, and removes the cluster whatever the outcome.
# VX_SANITIZERS=0 builds and runs without the sanitizers (a quicker build, for a run while working).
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

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velkanorimex-test.XXXXXX")
chmod 755 "$scratch"
cleanup() {
    vx_cluster_stop "$scratch/data"
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

vx_say "starting a private PostgreSQL cluster in $scratch"
vx_scratch_cluster "$scratch" # the tests reach it through libpq's own defaults, set only here

# Qt wants a runtime folder of the user's own; without one it warns and makes /tmp/runtime-USER,
# which would outlive the run.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$scratch/runtime"
    export XDG_RUNTIME_DIR=$scratch/runtime
fi

# Lets the tests stop and start this server (tests/support/test-server.sh).
export VX_TEST_CLUSTER="$scratch" VX_TEST_SERVER_CONTROL="$VX_ROOT/tests/support/test-server.sh"

vx_say "running the tests"
set +e
# Side by side: the tests that share the server or a display take turns (tests/CMakeLists.txt).
ctest --test-dir "$build" --output-on-failure --timeout 900 -j"$(nproc)" "$@"
status=$?
set -e
if [ $status -ne 0 ] && [ -s "$scratch/server.log" ]; then
    vx_say "server log (last lines):"
    tail -n 20 "$scratch/server.log" >&2
fi
exit $status
