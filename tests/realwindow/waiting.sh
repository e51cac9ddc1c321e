#!/usr/bin/env bash
# The program while the server makes it wait, in real X windows driven by real X input events: a
# read held up by another user's lock keeps the window painting and shows its progress window;
# "Отмена" gives the window back with the rows it had and no box, and the same connection serves
# the next read; the server restarted between two commands, the next read works with no box.
# The test command names the script that stops and starts its server in VX_TEST_SERVER_CONTROL.
# usage: waiting.sh PROGRAM SETUP_TOOL ACCOUNT_TOOL
set -euo pipefail
program=$(realpath "$1")
setup=$(realpath "$2")
account=$(realpath "$3")
control=${VX_TEST_SERVER_CONTROL:?run the tests through scripts/test.sh}
source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"
sql() { psql_ -d db_company_management -c "$1"; }
locker=
cleanup_more() {
    [ -n "$locker" ] && unlock
    psql_ -d template1 -c 'DROP DATABASE IF EXISTS db_company_management WITH (FORCE)' >/dev/null
}

psql_ -d template1 -c 'DROP DATABASE IF EXISTS db_company_management WITH (FORCE)' >/dev/null
mkdir "$scratch/work"
cd "$scratch/work"
"$setup" --host "${PGHOST:-}" --port "${PGPORT:-5432}" . >/dev/null
printf 'S3cret-pass\n' | "$account" anna >/dev/null

shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
no_box_for() { # seconds: no message box comes meanwhile
    for _ in $(seq $(($1 * 10))); do
        shown Velkanorimex && fail "a message box: $(cat "$scratch/program.log")"
        sleep 0.1
    done
}
server_process() { # of the program's connection
    psql_ -d template1 -c "SELECT pid FROM pg_stat_activity WHERE datname = \
        'db_company_management' AND backend_type = 'client backend' AND pid <> pg_backend_pid() \
        AND application_name <> 'locker'"
}
query_start() { # of the statement the program's connection ran last
    psql_ -d template1 -c "SELECT query_start FROM pg_stat_activity WHERE pid = $1"
}
unlock() { # ends the other user's session, and its lock with it
    psql_ -d template1 -c "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity \
        WHERE application_name = 'locker'" >/dev/null
    wait "$locker" 2>/dev/null || true
    locker=
}

start_created
sql "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( 'Anna', '1', 'a' )" >/dev/null
click "$main" 659 481 # "Прочитать"
no_box_for 1
server=$(server_process)
[ -n "$server" ] || fail "the program holds no connection to its database"

# Another user holds the table: the read waits on the server.
hold_table
click "$main" 659 481 # "Прочитать"
progress=$(window 'Ожидание сервера')
# The window paints while it waits: made larger, it is drawn anew at its new size.
xdotool windowsize --sync "$main" 1000 600
sleep 0.5
import -window "$main" "$scratch/waiting.png"
[ "$(identify -format '%wx%h' "$scratch/waiting.png")" = 1000x600 ] || fail "not resized"
# The grid's lower right corner, which the window reached only now, is not left black.
[ "$(convert "$scratch/waiting.png" -crop 80x80+880+380 -format '%[fx:mean>0.5]' info:)" = 1 ] ||
    fail "the window did not paint while it waited"
shown 'Ожидание сервера' || fail "the progress window went while the read waited"
xdotool windowfocus --sync "$progress"
xdotool key Escape # "Отмена"
gone 'Ожидание сервера'
no_box_for 1
unlock
cancelled_at=$(query_start "$server")
click "$main" 750 569 # "Прочитать", where the larger window has it
no_box_for 1
[ "$(server_process)" = "$server" ] || fail "the cancel cost the connection"
[ "$(query_start "$server")" != "$cancelled_at" ] || fail "the next read did not reach the server"

# The server restarts between two commands: the next read reconnects, with no box.
bash "$control" stop
bash "$control" start
click "$main" 750 569
no_box_for 2
[ -n "$(server_process)" ] || fail "no new connection after the restart"
sql "SELECT 1" >/dev/null

click "$main" 946 569 # "Выход"
ended
[ "$status" -eq 0 ] || fail "exit code $status"
echo "waiting: the window painted and showed its progress, Отмена gave it back, a restart went unnoticed"
