# Sourced by the real-window tests: a scratch folder, an Xvfb server of their own on a display
# it picks itself, and the clean-up of both (and of the program, app_pid) whatever happens; a test
# that starts more defines cleanup_more, which runs first.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velkanorimex-x.XXXXXX")
xvfb_pid=
app_pid=
cleanup() {
    if declare -F cleanup_more >/dev/null; then cleanup_more; fi
    [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The visible window whose title is exactly $1, waited for; a test names its program's log in
# program_log (the scratch folder's program.log unless it says otherwise).
window() {
    timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1 ||
        fail "no window \"$1\": $(cat "${program_log:-$scratch/program.log}" 2>/dev/null)"
}
# Waits until no visible window has the title $1.
gone() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "window \"$1\" is still shown"
}
# Waits up to 20 s for process $1 (the program, app_pid, when none is named) to end, and sets
# status to its exit code. Not in a subshell: only this shell may wait for the process.
ended() {
    local pid=${1:-$app_pid}
    for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "process $pid did not end: $(cat "${program_log:-$scratch/program.log}" 2>/dev/null)"
    set +e
    wait "$pid"
    status=$?
    set -e
    [ "$pid" != "$app_pid" ] || app_pid=
}
# Types name $2 and password $3 into the login dialog $1, each into its field.
type_login() {
    click "$1" 200 29
    xdotool type --delay 20 "$2"
    click "$1" 200 69
    xdotool type --delay 20 "$3"
}
# Starts $program in the current folder (its process in $app_pid), logs in as anna with
# "S3cret-pass", and creates the database and table: the main window is then $main.
start_created() {
    env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$program" >"$scratch/program.log" 2>&1 &
    app_pid=$!
    local login
    login=$(window 'Логин')
    type_login "$login" anna S3cret-pass
    xdotool key Return
    main=$(window 'Velkanorimex - anna - База данных и таблица не созданы')
    click "$main" 84 480 # "Создать БД и Т"
    main=$(window 'Velkanorimex - anna - База данных и таблица созданы')
}
# Types a client's name $2, phone $3 and address $4 into the row editor $1, each into its field.
# Latin letters: xdotool types other scripts by remapping a spare key, which races under load.
type_client() {
    click "$1" 124 29
    xdotool type --delay 30 "$2"
    click "$1" 328 29
    xdotool type --delay 30 "$3"
    click "$1" 549 29
    xdotool type --delay 30 "$4"
}
# psql quietly, rows unaligned, stopping at the first error.
psql_() { PGOPTIONS='-c client_min_messages=warning' psql -X -q -A -t -v ON_ERROR_STOP=1 "$@"; }
# Another user's session, named "locker", holds tb_clients locked against every other use until it
# is ended; returns once the lock is held, its process in $locker.
hold_table() {
    PGAPPNAME=locker psql_ -d db_company_management -c 'BEGIN' \
        -c 'LOCK TABLE tb_clients IN ACCESS EXCLUSIVE MODE' -c 'SELECT pg_sleep(120)' >/dev/null 2>&1 &
    locker=$!
    for _ in $(seq 50); do
        [ "$(psql_ -d template1 -c "SELECT count(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock' \
            AND relation = (SELECT oid FROM pg_class WHERE relname = 'tb_clients')" \
            2>/dev/null || true)" != 0 ] && break
        sleep 0.1
    done
}
# A left click at x, y ($2, $3) inside the client area of window $1, given a moment to land.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
export DISPLAY=":$(head -n 1 "$scratch/display")"
