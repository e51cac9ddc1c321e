#!/usr/bin/env bash
# The fuzzing command builds the core and the fuzz targets with clang, whose C++ front end takes
# less of libstdc++ than g++ does: each of those sources is compiled here by clang, syntax only, so
# that what only clang rejects shows in every test run rather than at the next fuzzing.
# usage: clang-check.sh FLAGS_FILE SOURCE...   (exit 77, a skipped test, without clang)
set -uo pipefail
flags=$1
shift
clang=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$clang" ]; then
    echo "no clang++ here: the fuzz targets' sources were not checked (apt-get install clang-14)"
    exit 77
fi
status=0
for source in "$@"; do
    "$clang" -fsyntax-only @"$flags" "$source" || status=1
done
[ "$status" -ne 0 ] || echo "$# sources compile with $("$clang" --version | head -n 1)"
exit "$status"
