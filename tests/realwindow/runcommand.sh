#!/usr/bin/env bash
# The run command as a newcomer starts it, in real X windows driven by real X input events: a data
# folder that does not exist yet, a display, standard input closed, none of the test command's
# server settings. The run command builds (here: finds this build up to date), makes the cluster
# and the first account, prints its password and starts the program; the account logs in, the
# main window's "Выход" ends the program, and the run command ends with exit code 0 leaving no
# server process behind. A second start in the same folder reaches the login dialog again, and the
# same account with the same password logs in. Without a runtime folder of the session's the run
# command makes a private one, so that Qt has nothing to warn about, and removes it at the end;
# and it tells a newcomer to create the database first.
# usage: runcommand.sh SOURCE_ROOT BUILD_DIR PROGRAM
set -euo pipefail
root=$(realpath "$1")
build=$(realpath "$2")
program=$(realpath "$3")
source "$root/scripts/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"

# As root the run command gives the cluster to nobody, who must pass through the scratch folder.
chmod 755 "$scratch"
home=$scratch/home
run_pid=
cleanup_more() { # whatever a failure left running: the program, the run command, the cluster
    [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
    [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null || true
    vx_cluster_stop "$home/pgdata" 2>/dev/null || true
}
built=$(stat -c %Y "$program")


start_run() { # log file: the run command started, up to its login dialog
    local log=$1 started=$EPOCHREALTIME
    mkdir -p "$scratch/tmp"
    env -u QT_QPA_PLATFORM -u PGHOST -u PGPORT -u PGUSER -u PGDATABASE -u VELKANORIMEX_FIRST_ACCOUNT \
        -u XDG_RUNTIME_DIR TMPDIR="$scratch/tmp" VELKANORIMEX_HOME="$home" VX_BUILD_DIR="$build" \
        bash "$root/scripts/run.sh" <&- >"$log" 2>&1 &
    run_pid=$!
    # One waiting search: a new search every moment would take the processor from the build.
    timeout 50 xdotool search --sync --onlyvisible --name '^Логин$' >"$scratch/login" 2>&1 &
    local search=$!
    while kill -0 "$search" 2>/dev/null; do
        if ! kill -0 "$run_pid" 2>/dev/null; then
            kill "$search"
            fail "the run command ended before any login dialog: $(cat "$log")"
        fi
        sleep 0.2
    done
    wait "$search" || fail "no login dialog from the run command: $(cat "$log")"
    login=$(head -n 1 "$scratch/login")
    app_pid=$(xdotool getwindowpid "$login")
    seconds=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
}

log_in_and_leave() { # log file, password
    local log=$1 password=$2 server main status pid state
    if xdotool search --onlyvisible --name '^Velkanorimex' >/dev/null 2>&1; then
        fail "the main window is visible before any login"
    fi
    # The cluster's processes, to find none of them after the end.
    server=$(head -n 1 "$home/pgdata/postmaster.pid")
    server="$server $(pgrep -P "$server" | tr '\n' ' ')"
    type_login "$login" admin "$password"
    xdotool key Return
    main=$(timeout 20 xdotool search --sync --onlyvisible \
        --name '^Velkanorimex - admin - База данных и таблица не созданы$' | head -n 1) ||
        fail "no main window after the login: $(cat "$log")"
    click "$main" 855 481 # "Выход" at 818,469, 75 x 25
    for _ in $(seq 300); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$run_pid" 2>/dev/null && fail "the run command did not end after Выход: $(cat "$log")"
    set +e
    wait "$run_pid"
    status=$?
    set -e
    run_pid=
    app_pid=
    [ "$status" -eq 0 ] || fail "the run command ended with exit code $status: $(cat "$log")"
    for pid in $server; do # ended, though perhaps not yet reaped by its new parent
        state=$(ps -o stat= -p "$pid") && [[ $state != Z* ]] &&
            fail "server process $pid is left: $(ps -o pid,stat,args -p "$pid")"
    done
    [ ! -e "$home/pgdata/postmaster.pid" ] || fail "the cluster was not stopped"
    ! grep -q XDG_RUNTIME_DIR "$log" || fail "Qt warned of the runtime folder: $(cat "$log")"
    [ -z "$(ls -A "$scratch/tmp")" ] || fail "left in the temporary folder: $(ls -A "$scratch/tmp")"
    grep -q 'press "Создать БД и Т"' "$log" || fail "no first step for a new database: $(cat "$log")"
}

start_run "$scratch/first.log"
first=$seconds
password=$(sed -n 's/^its password: //p' "$scratch/first.log")
[ -n "$password" ] || fail "no password printed for the first account: $(cat "$scratch/first.log")"
log_in_and_leave "$scratch/first.log" "$password"

start_run "$scratch/second.log"
! grep -q 'password' "$scratch/second.log" || fail "a second first account: $(cat "$scratch/second.log")"
log_in_and_leave "$scratch/second.log" "$password"

[ "$(stat -c %Y "$program")" = "$built" ] || fail "the run command built the program again"
echo "run command: login dialog after $first s (new folder) and $seconds s (again);" \
    "logged in, ended with 0, no server left"
