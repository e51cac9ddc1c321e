#!/usr/bin/env bash
# "Выход" while a change waits on the server, in real X windows driven by real X input events: a
# client added while another user's lock holds the table keeps the window shown with its progress
# window after "Выход"; once the lock goes, the client is in tb_clients and the program ends by
# itself with 0.
# usage: exitwaits.sh PROGRAM SETUP_TOOL ACCOUNT_TOOL
set -euo pipefail
program=$(realpath "$1")
setup=$(realpath "$2")
account=$(realpath "$3")
source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"
sql() { psql_ -d db_company_management -c "$1"; }
locker=
cleanup_more() {
    [ -n "$locker" ] && unlock
    psql_ -d template1 -c 'DROP DATABASE IF EXISTS db_company_management WITH (FORCE)' >/dev/null
}
unlock() { # ends the other user's session, and its lock with it
    psql_ -d template1 -c "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity \
        WHERE application_name = 'locker'" >/dev/null
    wait "$locker" 2>/dev/null || true
    locker=
}

psql_ -d template1 -c 'DROP DATABASE IF EXISTS db_company_management WITH (FORCE)' >/dev/null
mkdir "$scratch/work"
cd "$scratch/work"
"$setup" --host "${PGHOST:-}" --port "${PGPORT:-5432}" . >/dev/null
printf 'S3cret-pass\n' | "$account" anna >/dev/null

start_created

# Another user holds the table: the client to add waits on the server.
hold_table
click "$main" 727 432 # "Добавить"
editor=$(window 'Добавление строки')
type_client "$editor" 'Ivanov Ivan' '+7 900 123 45 67' 'Moscow, Lenina 1'
xdotool key Return
window 'Ожидание сервера' >/dev/null

click "$main" 855 481 # "Выход"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the program ended while the client waited on the server"
xdotool search --onlyvisible --name '^Ожидание сервера$' >/dev/null ||
    fail "the progress window went while the client waited"
[ "$(sql 'SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = '"'Lock'")" = 1 ] ||
    fail "the insert does not wait on the lock any more"

unlock
ended
[ "$status" -eq 0 ] || fail "exit code $status"
[ "$(sql "SELECT vcName, vcPhone, vcAddress FROM tb_clients WHERE vcName = 'Ivanov Ivan'")" = \
    'Ivanov Ivan|+7 900 123 45 67|Moscow, Lenina 1' ] ||
    fail "the client is not in tb_clients: $(sql 'TABLE tb_clients')"
echo "exitwaits: Выход waited for the client held by a lock, which then landed, and the program ended with 0"
