#!/usr/bin/env bash
# The built program in a real X window: it starts, shows only the login dialog, and "Выход"
# ends it with exit code 0. Real X input events, no test hooks inside the program.
set -euo pipefail
program=$(realpath "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velkanorimex-x.XXXXXX")
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Xvfb picks a free display itself and tells which.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
export DISPLAY=":$(head -n 1 "$scratch/display")"

mkdir "$scratch/work"
(cd "$scratch/work" && exec env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$program") \
    >"$scratch/program.log" 2>&1 &
app_pid=$!

login=$(timeout 20 xdotool search --sync --onlyvisible --name '^Логин$' | head -n 1) ||
    fail "no login dialog: $(cat "$scratch/program.log")"
[ "$(xdotool getwindowname "$login")" = "Логин" ] || fail "caption"
geometry=$(xdotool getwindowgeometry "$login")
grep -q 'Geometry: 322x147' <<<"$geometry" || fail "login dialog size: $geometry"
if xdotool search --onlyvisible --name '^Velkanorimex' >/dev/null 2>&1; then
    fail "the main window is visible before any login"
fi

# "Выход" at 229,104, 75 x 25 inside the dialog.
xdotool mousemove --window "$login" 266 116 click 1

for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the program did not end after Выход"; fi
set +e
wait "$app_pid"
status=$?
set -e
app_pid=
[ "$status" -eq 0 ] || fail "exit code $status: $(cat "$scratch/program.log")"
echo "login dialog shown, Выход ended the program with exit code 0"
