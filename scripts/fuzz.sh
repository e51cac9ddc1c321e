#!/usr/bin/env bash
# Fuzzes the three file readers (users, layout, options) with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, SECONDS each (default 60), starting from the corpora in
# tests/fuzz/corpus. Prints each target's executions and findings; exits non-zero on a finding.
# usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
VX_PACKAGES+=(clang-14 libclang-rt-14-dev)
vx_install_missing
seconds=${1:-60}
build=$VX_ROOT/build-fuzz
# Only the fuzz targets and the core they link: nothing else is fuzzed.
CC=clang-14 CXX=clang++-14 vx_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCHMARKS=OFF -DVX_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 fuzz_users fuzz_layout fuzz_options
work=$(mktemp -d "${TMPDIR:-/tmp}/velkanorimex-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
findings=0
for reader in users layout options; do
    mkdir -p "$work/$reader" "$work/findings-$reader"
    cp "$VX_ROOT/tests/fuzz/corpus/$reader/"* "$work/$reader/"
    # A reader must never allocate in proportion to a count it read, nor hang.
    set +e
    fuzzer=$(vx_program "$build" "fuzz_$reader")
    (cd "$work" && "$fuzzer" -max_total_time="$seconds" -timeout=5 \
        -malloc_limit_mb=64 -rss_limit_mb=512 -artifact_prefix="$work/findings-$reader/" \
        "$work/$reader") >"$work/$reader.log" 2>&1
    status=$?
    set -e
    runs=$(grep -o 'Done [0-9]* runs' "$work/$reader.log" | grep -o '[0-9]*' || echo 0)
    found=$(find "$work/findings-$reader" -type f | wc -l)
    printf '%-8s %12s executions in %ss, %s findings\n' "$reader" "$runs" "$seconds" "$found"
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
        findings=$((findings + 1))
        tail -n 30 "$work/$reader.log" >&2
        mkdir -p "$VX_ROOT/build-fuzz/findings"
        cp -r "$work/findings-$reader" "$VX_ROOT/build-fuzz/findings/" 2>/dev/null || true
    fi
done
exit "$findings"
