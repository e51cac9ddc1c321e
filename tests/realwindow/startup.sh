#!/usr/bin/env bash
# The built program in a real X window, driven by real X input events with no test hooks inside
# it: it starts in a folder prepared by the tools, shows only the login dialog, lets the tool's
# account log in, and the main window's "Выход" ends it with exit code 0. A second start ends
# through the login dialog's "Выход".
set -euo pipefail
program=$(realpath "$1")
setup=$(realpath "$2")
account=$(realpath "$3")
source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"

mkdir "$scratch/work"
cd "$scratch/work"
"$setup" --host "${PGHOST:-}" --port "${PGPORT:-5432}" . >/dev/null
printf 'S3cret-pass\n' | "$account" admin >/dev/null
users_before=$(sha256sum Data2.dat)

start_program() {
    env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$program" >"$scratch/program.log" 2>&1 &
    app_pid=$!
    login=$(timeout 20 xdotool search --sync --onlyvisible --name '^Логин$' | head -n 1) ||
        fail "no login dialog: $(cat "$scratch/program.log")"
}


expect_exit_0() {
    for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app_pid" 2>/dev/null; then fail "the program did not end after $1"; fi
    set +e
    wait "$app_pid"
    local status=$?
    set -e
    app_pid=
    [ "$status" -eq 0 ] || fail "exit code $status after $1: $(cat "$scratch/program.log")"
}

start_program
[ "$(xdotool getwindowname "$login")" = "Логин" ] || fail "caption"
geometry=$(xdotool getwindowgeometry "$login")
grep -q 'Geometry: 322x147' <<<"$geometry" || fail "login dialog size: $geometry"
if xdotool search --onlyvisible --name '^Velkanorimex' >/dev/null 2>&1; then
    fail "the main window is visible before any login"
fi

# Name and password typed into their edits, then Enter.
type_login "$login" admin S3cret-pass
xdotool key Return
title='Velkanorimex - admin - База данных и таблица не созданы'
main=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1) ||
    fail "no main window after the login"
if xdotool search --onlyvisible --name '^Логин$' >/dev/null 2>&1; then
    fail "the login dialog is still visible after the login"
fi

# The main window's "Выход" at 818,469, 75 x 25.
click "$main" 855 481
expect_exit_0 "the main window's Выход"
[ "$(sha256sum Data2.dat)" = "$users_before" ] || fail "closing the main window wrote Data2.dat"

# A second start, left through the login dialog's "Выход" at 229,104, 75 x 25.
start_program
click "$login" 266 116
expect_exit_0 "the login dialog's Выход"

# A start with the server unreachable: one message box, and after its OK the program ends with
# exit code 0, never shows the login dialog and writes no file.
printf '/no/such/socket/folder\r\n5432\r\n' >Options.ini
files_before=$(sha256sum Data2.dat Data.dat Options.ini)
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$program" >"$scratch/program.log" 2>&1 &
app_pid=$!
box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Velkanorimex$' | head -n 1) ||
    fail "no message box for the unreachable server: $(cat "$scratch/program.log")"
if xdotool search --onlyvisible --name '^Логин$' >/dev/null 2>&1; then
    fail "the login dialog is shown although the server is unreachable"
fi
xdotool windowfocus --sync "$box"
xdotool key Return
expect_exit_0 "the message box of the unreachable server"
[ "$(sha256sum Data2.dat Data.dat Options.ini)" = "$files_before" ] ||
    fail "files written although the server was unreachable"
echo "logged in as the tool's account; both exits and the unreachable server end with code 0"
