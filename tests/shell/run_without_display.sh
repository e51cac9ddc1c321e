#!/usr/bin/env bash
# The run command on a machine without a display says so in one line, and how to run it, before it
# installs or builds anything.
# usage: run_without_display.sh SOURCE_ROOT
set -euo pipefail
set +e
output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VX_BUILD_DIR=/nonexistent \
    timeout 20 bash "$1/scripts/run.sh" 2>&1)
status=$?
set -e
[ "$status" -eq 1 ] || { echo "exit code $status: $output"; exit 1; }
[ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] || { echo "more than one line: $output"; exit 1; }
grep -q 'no display' <<<"$output" && grep -q 'xvfb-run' <<<"$output" ||
    { echo "unclear: $output"; exit 1; }
echo "run command without a display: $output"
