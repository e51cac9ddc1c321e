#!/usr/bin/env bash
# An ordinary user without sudo, with Debian packages missing: the run, test and package commands
# stop at once with one line that says what to run as root. As root the check runs as nobody.
# usage: install_without_root.sh SOURCE_ROOT
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velkanorimex-nosudo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
mkdir "$scratch/bin"
# A PATH with what the check needs and no sudo; the library copied where that user may read it.
for tool in awk bash dirname dpkg-query id; do ln -s "$(command -v "$tool")" "$scratch/bin/"; done
cp "$1/scripts/lib.sh" "$scratch/"
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(runuser -u nobody --)
set +e
output=$(cd / && "${as_user[@]}" env -i PATH="$scratch/bin" bash -c 'set -euo pipefail
    source "$1/lib.sh"
    VX_PACKAGES+=(velkanorimex-no-such-package)
    vx_install_missing
    echo "went on"' _ "$scratch" 2>&1)
status=$?
set -e
[ "$status" -ne 0 ] || { echo "went on without the package: $output"; exit 1; }
[ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] || { echo "more than one line: $output"; exit 1; }
grep -q 'as root' <<<"$output" && grep -q 'apt-get install.*velkanorimex-no-such-package' \
    <<<"$output" || { echo "unclear: $output"; exit 1; }
echo "without root and sudo: $output"
