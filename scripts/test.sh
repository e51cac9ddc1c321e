#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts a throw-away private PostgreSQL
# cluster, runs every test with CTest, then every test again in a build with AddressSanitizer,
# UndefinedBehaviorSanitizer and leak detection, and removes the cluster whatever the outcome.
# VX_SANITIZERS=0 leaves the second build out (for a quick run while working).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

vx_install_missing
# Warnings are errors here, in a folder of its own: the run command's build/ is built without
# -Werror, and sharing one folder made each command reconfigure and rebuild what the other built.
build=${VX_BUILD_DIR:-$VX_ROOT/build-test}
vx_build "$build" -DVX_WERROR=ON
sanitized=
if [ "${VX_SANITIZERS:-1}" != 0 ]; then
    # Only what the tests run: the benchmarks were built (with -Werror) above.
    sanitized=$VX_ROOT/build-sanitize
    vx_build "$sanitized" -DVX_WERROR=ON -DVX_SANITIZE=ON -DVX_BUILD_BENCHMARKS=OFF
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
jobs=(-j"$(nproc)")
ctest --test-dir "$build" --output-on-failure --timeout 600 "${jobs[@]}" "$@"
status=$?
if [ -n "$sanitized" ]; then
    vx_say "running the tests again with AddressSanitizer, UndefinedBehaviorSanitizer and leak detection"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS=suppressions=$VX_ROOT/tests/support/lsan.supp:print_suppressions=0 \
        ctest --test-dir "$sanitized" --output-on-failure --timeout 900 "${jobs[@]}" "$@"
    sanitized_status=$?
    [ "$status" -ne 0 ] || status=$sanitized_status
fi
set -e
if [ $status -ne 0 ] && [ -s "$scratch/server.log" ]; then
    vx_say "server log (last lines):"
    tail -n 20 "$scratch/server.log" >&2
fi
exit $status
