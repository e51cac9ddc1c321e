#!/usr/bin/env bash
# A whole session as a person has it, in real X windows driven by real X input events against the
# private server: log in, create the database and table, add a client through the row editor, open
# the user management dialog, leave. It checks what is shown, what lands in the files and what
# lands in tb_clients, and saves a screenshot of each of the four windows into SHOTS.
# usage: session.sh PROGRAM SETUP_TOOL ACCOUNT_TOOL SHOTS
set -euo pipefail
program=$(realpath "$1")
setup=$(realpath "$2")
account=$(realpath "$3")
shots=$4
mkdir -p "$shots"
shots=$(realpath "$shots")
source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"
sql() { psql -X -q -A -t -d db_company_management -c "$1"; }

psql -X -q -d template1 -c 'DROP DATABASE IF EXISTS db_company_management WITH (FORCE)'
mkdir "$scratch/work"
cd "$scratch/work"
"$setup" --host "${PGHOST:-}" --port "${PGPORT:-5432}" . >/dev/null
printf 'S3cret-pass\n' | "$account" anna >/dev/null

shot() { # window, file name
    sleep 0.3
    import -window "$1" "$shots/$2.png"
}

env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$program" >"$scratch/program.log" 2>&1 &
app_pid=$!

login=$(window 'Логин')
shot "$login" login
type_login "$login" anna S3cret-pass
xdotool key Return
gone 'Логин'
main=$(window 'Velkanorimex - anna - База данных и таблица не созданы')

click "$main" 84 480 # "Создать БД и Т"
main=$(window 'Velkanorimex - anna - База данных и таблица созданы')
[ "$(sql 'SELECT vcName, vcPhone, vcAddress FROM tb_clients')" = 'ФИО|Номер телефона|Адрес' ] ||
    fail "no sample row after creating the database"

click "$main" 727 432 # "Добавить"
editor=$(window 'Добавление строки')
type_client "$editor" 'Ivanov Ivan' '+7 900 123 45 67' 'Moscow, Lenina 1'
shot "$editor" row-editor
xdotool key Return
for _ in $(seq 50); do
    [ "$(sql 'SELECT count(*) FROM tb_clients')" = 2 ] && break
    sleep 0.1
done
[ "$(sql 'SELECT vcName, vcPhone, vcAddress FROM tb_clients WHERE Id = 2')" = \
    'Ivanov Ivan|+7 900 123 45 67|Moscow, Lenina 1' ] ||
    fail "the added row is not in tb_clients: $(sql 'SELECT * FROM tb_clients')"
click "$editor" 633 76 # the editor's "Выход"
gone 'Добавление строки'
shot "$main" main

click "$main" 52 432 # "УП"
users=$(window 'Управление пользователями')
shot "$users" users
click "$users" 425 396 # its "Выход" writes the users file
gone 'Управление пользователями'

click "$main" 855 481 # "Выход"
ended
[ "$status" -eq 0 ] || fail "exit code $status"

# What lands on disk: DBState 1 as the layout's last value, the options as loaded, the users file
# owner-only with one account.
[ "$(od -An -t d4 -j 36 -N 4 Data.dat | tr -d ' ')" = 1 ] || fail "Data.dat does not say created"
[ "$(stat -c %s Data.dat)" = 40 ] || fail "Data.dat is not 40 bytes"
[ "$(head -n 1 Options.ini | tr -d '\r')" = "${PGHOST:-}" ] || fail "Options.ini lost its host"
[ "$(stat -c %a Data2.dat)" = 600 ] || fail "Data2.dat is not owner-only"
[ "$(stat -c %s Data2.dat)" = 32 ] || fail "Data2.dat does not hold one account"
[ "$(sql 'SELECT count(*) FROM tb_clients')" = 2 ] || fail "tb_clients lost rows"
! grep -q 'S3cret-pass' "$scratch/program.log" Data2.dat Data.dat Options.ini ||
    fail "the password appears in the program's output or files"
psql -X -q -d template1 -c 'DROP DATABASE IF EXISTS db_company_management WITH (FORCE)'
echo "session: login, create, add, user management and exit as a person does; screenshots in $shots"
