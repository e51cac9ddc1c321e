#!/usr/bin/env bash
# One writer per working folder, with the built program in real X windows driven by real X input
# events and the tools as real processes. A second copy of the program says so in one box and ends
# with exit code 0, writing nothing; the account tool beside a running program waits, fails and
# writes nothing; the first account's dialog waits and stays; a program started while the tool
# holds the folder (asking for the password) ends as a second copy does, and the tool's account is
# there once the tool is done; the lock left by a program killed outright is taken over; an end at
# once (Cancel in an error box, a connection failed at start) removes the lock file; a symbolic
# link or a folder in place of the lock file stops the program as a second copy stops.
# usage: onecopy.sh PROGRAM SETUP_TOOL ACCOUNT_TOOL FIRST_ACCOUNT_DIALOG SHOTS
set -euo pipefail
program=$(realpath "$1")
setup=$(realpath "$2")
account=$(realpath "$3")
dialog=$(realpath "$4")
shots=$5
mkdir -p "$shots"
shots=$(realpath "$shots")
source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"
helper_pid=
trap '[ -z "$helper_pid" ] || kill -9 "$helper_pid" 2>/dev/null || true; cleanup' EXIT

mkdir "$scratch/work"
cd "$scratch/work"
"$setup" --host "${PGHOST:-}" --port "${PGPORT:-5432}" . >/dev/null
printf 'S3cret-pass\n' | "$account" admin >/dev/null

files() { sha256sum Data2.dat Data.dat Options.ini 2>/dev/null || true; }
holder() { cat Velkanorimex.lock 2>/dev/null || true; }
run() { # starts the program in the background: $! is its process id
    env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$program" >>"$scratch/program.log" 2>&1 &
}
window_of() { # process id, exact title: its visible window
    timeout 20 xdotool search --sync --all --onlyvisible --pid "$1" --name "^$2\$" | head -n 1 ||
        fail "no window \"$2\" of process $1: $(cat "$scratch/program.log")"
}
second_copy_ends() { # screenshot name: a program started now shows one box and writes nothing
    local before pid box
    before=$(files)
    run
    pid=$!
    box=$(window_of "$pid" Velkanorimex)
    if xdotool search --all --pid "$pid" --name '^Логин$' >/dev/null 2>&1; then
        fail "a second copy shows the login dialog"
    fi
    sleep 0.3
    import -window "$box" "$shots/$1.png"
    xdotool windowfocus --sync "$box"
    xdotool key Return
    ended "$pid"
    [ "$status" = 0 ] || fail "a second copy did not end with exit code 0"
    [ "$(files)" = "$before" ] || fail "a second copy wrote the folder's files"
}

# A program works in the folder, and holds it.
run
app_pid=$!
login=$(window_of "$app_pid" 'Логин')
[ "$(holder)" = "$app_pid" ] || fail "the lock file does not name the program: $(holder)"

# Two programs.
second_copy_ends second-copy
kill -0 "$app_pid" 2>/dev/null || fail "the first copy ended"

# The program, then the account tool.
before=$(files)
if "$account" --generate-password boris >"$scratch/tool.log" 2>&1; then
    fail "the tool added an account beside a running program"
fi
grep -q "another copy of Velkanorimex (process $app_pid) works in this folder" "$scratch/tool.log" ||
    fail "the tool did not say who holds the folder: $(cat "$scratch/tool.log")"
[ "$(files)" = "$before" ] || fail "the tool wrote beside a running program"

# The program, then the first account's dialog (the users file taken away meanwhile): it waits for
# the folder, says so and stays open; Escape then ends it and nothing is written.
mv Data2.dat "$scratch/Data2.dat"
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$dialog" >"$scratch/dialog.log" 2>&1 &
helper_pid=$!
first=$(window_of "$helper_pid" 'Первая учётная запись')
click "$first" 228 73
xdotool type --delay 20 dora
click "$first" 228 109
xdotool type --delay 20 dora-pass
click "$first" 228 145
xdotool type --delay 20 dora-pass
xdotool key Return
for _ in $(seq 50); do
    xdotool search --all --onlyvisible --pid "$helper_pid" --name '^Первая учётная запись$' \
        >/dev/null 2>&1 || break
    sleep 0.1
done
first=$(window_of "$helper_pid" 'Первая учётная запись')
[ ! -e Data2.dat ] || fail "the first account's dialog wrote beside a running program"
sleep 0.3
import -window "$first" "$shots/first-account-folder-taken.png"
xdotool windowfocus --sync "$first"
xdotool key Escape
ended "$helper_pid"
[ "$status" = 1 ] || fail "the first account's dialog did not end on Escape"
helper_pid=
[ ! -e Data2.dat ] || fail "the first account's dialog wrote beside a running program"
mv "$scratch/Data2.dat" Data2.dat

# The login dialog's "Выход" at 229,104, 75 x 25: the program ends and lets the folder go.
click "$login" 266 116
ended
[ "$status" = 0 ] || fail "the login dialog's Выход"
[ ! -e Velkanorimex.lock ] || fail "the lock file is left after the program ended"

# The account tool, then the program: the tool holds the folder while it waits for the password.
mkfifo "$scratch/password"
exec 5<>"$scratch/password"
"$account" carol <&5 >"$scratch/tool.log" 2>&1 &
helper_pid=$!
for _ in $(seq 100); do [ "$(holder)" = "$helper_pid" ] && break; sleep 0.1; done
[ "$(holder)" = "$helper_pid" ] || fail "the tool does not hold the folder while it asks"
second_copy_ends tool-holds-the-folder
printf 'carol-pass\n' >&5
exec 5>&-
ended "$helper_pid"
[ "$status" = 0 ] || fail "the tool failed: $(cat "$scratch/tool.log")"
helper_pid=

# The next program finds the tool's account; then it is killed outright, leaving its lock file.
run
app_pid=$!
login=$(window_of "$app_pid" 'Логин')
type_login "$login" carol carol-pass
xdotool key Return
window_of "$app_pid" 'Velkanorimex - carol - База данных и таблица не созданы' >/dev/null
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
killed=$app_pid
app_pid=
[ "$(holder)" = "$killed" ] || fail "no lock file left by the killed program"

# The lock of the killed program is taken over by the next start.
run
app_pid=$!
login=$(window_of "$app_pid" 'Логин')
[ "$(holder)" = "$app_pid" ] || fail "the lock of the killed program was not taken over"
click "$login" 266 116
ended
[ "$status" = 0 ] || fail "the login dialog's Выход after the take-over"
# Every end the program takes itself lets the folder go: Cancel in an error box (the layout file
# taken away)...
ends_at_once() { # box title, key: the program shows that box first; the key ends it at once
    local box
    before=$(files)
    run
    app_pid=$!
    box=$(window_of "$app_pid" "$1")
    xdotool windowfocus --sync "$box"
    xdotool key "$2"
    ended
    [ "$status" = 0 ] || fail "the program ended at once with exit code $status"
    [ ! -e Velkanorimex.lock ] || fail "the lock file is left after the box \"$1\""
    [ "$(files)" = "$before" ] || fail "the program ended at once and wrote the folder's files"
}
mv Data.dat "$scratch/Data.dat"
ends_at_once "$(basename "$program")" Escape
mv "$scratch/Data.dat" Data.dat
# ... and a connection that fails at start.
cp Options.ini "$scratch/Options.ini"
printf '/no/such/socket/folder\r\n5432\r\n' >Options.ini
ends_at_once Velkanorimex Return
cp "$scratch/Options.ini" Options.ini

# Something other than a lock file in its place is neither followed nor replaced: the program
# says so in one box and ends, writing nothing.
ln -s Data2.dat Velkanorimex.lock
second_copy_ends odd-lock-file
[ -L Velkanorimex.lock ] || fail "the symbolic link in place of the lock file was replaced"
rm Velkanorimex.lock
mkdir Velkanorimex.lock
second_copy_ends odd-lock-folder
rmdir Velkanorimex.lock

echo "a second copy, the tools beside a program and a program beside the tool wrote nothing;" \
    "the tool's account logs in; a killed program's lock was taken over; Cancel in an error" \
    "box and a failed connection at start let the folder go; an odd lock file stopped the program"
