#!/usr/bin/env bash
# Two copies of the program, each in a working folder of its own, on one database, in real X
# windows driven by real X input events against the private server. Copy A creates the database,
# which copy B follows; then A adds a client through the row editor, edits another and deletes a
# third, and each change shows in B's grid within a second of its commit, with no read there: B's
# connection only fetched the clients named, and B's current row and the rows above the change
# stay as they were. A read in B at the end shows the very rows the changes left. Then a third
# copy, set up afresh while the database exists, finds it at start and shows its rows.
# usage: twocopies.sh PROGRAM SETUP_TOOL ACCOUNT_TOOL
set -euo pipefail
program=$(realpath "$1")
setup=$(realpath "$2")
account=$(realpath "$3")
source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"
sql() { psql_ -d db_company_management -c "$1"; }
b_pid=
c_pid=
cleanup_more() {
    [ -n "$b_pid" ] && kill -9 "$b_pid" 2>/dev/null || true
    [ -n "$c_pid" ] && kill -9 "$c_pid" 2>/dev/null || true
    psql_ -d template1 -c 'DROP DATABASE IF EXISTS db_company_management WITH (FORCE)' >/dev/null
}

psql_ -d template1 -c 'DROP DATABASE IF EXISTS db_company_management WITH (FORCE)' >/dev/null
for copy in a b c; do
    mkdir "$scratch/$copy"
    (cd "$scratch/$copy" && "$setup" --host "${PGHOST:-}" --port "${PGPORT:-5432}" . >/dev/null)
done
printf 'S3cret-pass\n' | (cd "$scratch/a" && "$account" anna >/dev/null)
printf 'S3cret-pass\n' | (cd "$scratch/b" && "$account" boris >/dev/null)
printf 'S3cret-pass\n' | (cd "$scratch/c" && "$account" clara >/dev/null)

start() { # copy, user: the copy started in its folder and logged in; $! is its process id
    (cd "$scratch/$1" && exec env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$program" \
        >"$scratch/$1.log" 2>&1) &
    program_log=$scratch/$1.log
    type_login "$(window 'Логин')" "$2" S3cret-pass
    xdotool key Return
    gone 'Логин'
}
start a anna
app_pid=$!
a=$(window 'Velkanorimex - anna - База данных и таблица не созданы')
start b boris
b_pid=$!
b=$(window 'Velkanorimex - boris - База данных и таблица не созданы')
program_log=$scratch/b.log
# One above the other, so that neither hides the other (the row editor opens over A).
xdotool windowmove --sync "$a" 0 0
xdotool windowmove --sync "$b" 0 512

click "$a" 84 480 # "Создать БД и Т"
a=$(window 'Velkanorimex - anna - База данных и таблица созданы')
b=$(window 'Velkanorimex - boris - База данных и таблица созданы')
# Rows the copies read (a change made outside the program is announced to none).
sql "TRUNCATE tb_clients RESTART IDENTITY; INSERT INTO tb_clients ( vcName, vcPhone, vcAddress )
     VALUES ( 'Anna', '+7 900 000 00 01', 'Moscow 1' ), ( 'Boris', '+7 900 000 00 02', 'Omsk 2' ),
            ( 'Clara', '+7 900 000 00 03', 'Tver 3' ), ( 'Denis', '+7 900 000 00 04', 'Ufa 4' )"
click "$b" 659 481 # "Прочитать"
click "$a" 659 481

# B's grid, the rows as the grid draws them from its top left corner: a header, then rows.
rows_top=24
row_height=22
grid() { # file: B's grid as shown
    import -window "$b" png:- | convert - -crop 877x388+16+16 +repage "$1"
}
row_y() { # row: the vertical middle of that row in a copy's window
    echo $((16 + rows_top + $1 * row_height + row_height / 2))
}
click "$b" 300 "$(row_y 0)" # B's current row: Anna
xdotool mousemove --window "$a" 450 455 # away from B, over nothing that lights up

shown_in_b() { # what, SQL condition of the commit, first row, last row: after its commit, B's
    # grid changes within a second, only in those rows, and B's connection fetched, not read
    local what=$1 commit=$2 first=$3 last=$4 committed= box w h x y
    for _ in $(seq 100); do
        [ "$(sql "SELECT $commit")" = t ] && committed=$EPOCHREALTIME && break
        sleep 0.05
    done
    [ -n "$committed" ] || fail "$what: A's change did not reach the database"
    while :; do
        grid "$scratch/after.ppm"
        cmp -s "$scratch/before.ppm" "$scratch/after.ppm" || break
        awk -v a="$committed" -v b="$EPOCHREALTIME" 'BEGIN { exit !(b - a > 1) }' &&
            fail "$what: not in B's grid a second after the commit"
        sleep 0.05
    done
    sleep 0.3 # the repaint done
    grid "$scratch/after.ppm"
    box=$(convert "$scratch/before.ppm" "$scratch/after.ppm" -compose difference -composite \
        -colorspace gray -threshold 0 -format '%@' info:)
    IFS='x+' read -r w h x y <<<"$box"
    [ "$y" -ge $((rows_top + first * row_height)) ] &&
        [ $((y + h)) -le $((rows_top + (last + 1) * row_height)) ] ||
        fail "$what: B's grid changed at $box, not only in its rows $first to $last"
    [ "$(sql "SELECT count(*) FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND
            datname = 'db_company_management' AND query LIKE '% WHERE Id = ANY %'")" = 1 ] ||
        fail "$what: B did not fetch the client"
    [ "$(sql "SELECT count(*) FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND
            datname = 'db_company_management' AND query LIKE '% ORDER BY vcName%'")" = 0 ] ||
        fail "$what: B read the table"
    cp "$scratch/after.ppm" "$scratch/before.ppm"
}

# An add through the row editor: the client is appended to B's rows.
click "$a" 727 432 # "Добавить"
editor=$(window 'Добавление строки')
type_client "$editor" 'Zoe' '+7 900 000 00 05' 'Kazan 5'
grid "$scratch/before.ppm"
xdotool key Return
shown_in_b add "count(*) = 5 FROM tb_clients" 4 4
click "$editor" 633 76 # "Выход"
gone 'Добавление строки'

# An edit through the row editor: Clara's phone changes in B's row.
click "$a" 300 "$(row_y 2)"
xdotool key Return
editor=$(window 'Редактирование строки')
click "$editor" 328 29
xdotool key ctrl+a
xdotool type --delay 30 '+7 911 111 11 11'
grid "$scratch/before.ppm"
xdotool key Return # "Сохранить"
shown_in_b edit "vcPhone = '+7 911 111 11 11' FROM tb_clients WHERE vcName = 'Clara'" 2 2
click "$editor" 633 76
gone 'Редактирование строки'

# A delete by the Delete key: Denis goes from B's rows, Zoe moves up.
click "$a" 300 "$(row_y 3)"
grid "$scratch/before.ppm"
xdotool key Delete
shown_in_b delete "count(*) = 4 FROM tb_clients" 3 4

# B's read shows the rows the changes left, as B shows them now.
xdotool windowfocus --sync "$b"
xdotool key F5
read_done=
for _ in $(seq 50); do
    [ "$(sql "SELECT count(*) FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND
        state = 'idle' AND query LIKE '% ORDER BY vcName%'")" = 1 ] && read_done=1 && break
    sleep 0.1
done
[ -n "$read_done" ] || fail "F5 in B did not read"
xdotool mousemove --window "$a" 450 455
click "$a" 450 455
grid "$scratch/read.ppm"
sleep 0.3 # the repaint done
cmp -s "$scratch/before.ppm" "$scratch/read.ppm" ||
    fail "B's rows differ from what a read shows: $(compare -metric AE "$scratch/before.ppm" \
        "$scratch/read.ppm" null: 2>&1)"

# A new desk: its folder knows nothing of the database, which it finds at start and reads.
reads() { # the connections whose last statement was a finished read
    sql "SELECT count(*) FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND state = 'idle'
        AND query LIKE '% ORDER BY vcName%'"
}
[ "$(reads)" = 1 ] || fail "a read other than B's before the new desk started"
start c clara
c_pid=$!
c=$(window 'Velkanorimex - clara - База данных и таблица созданы')
xdotool windowmove --sync "$c" 400 0
read_done=
for _ in $(seq 50); do [ "$(reads)" = 2 ] && read_done=1 && break; sleep 0.1; done
[ -n "$read_done" ] || fail "the new desk did not read the table at start"
sleep 0.3 # the rows painted
colours=$(import -window "$c" png:- | convert - -crop 600x22+40+40 +repage -format '%k' info:)
[ "$colours" -gt 2 ] || fail "the new desk's first row is empty ($colours colours)"
click "$c" 855 481 # "Выход"
ended "$c_pid"
c_pid=
[ "$status" -eq 0 ] || fail "C's exit code $status"

click "$a" 855 481 # "Выход"
ended
[ "$status" -eq 0 ] || fail "A's exit code $status"
click "$b" 855 481
ended "$b_pid"
b_pid=
[ "$status" -eq 0 ] || fail "B's exit code $status"
echo "two copies: A's add, edit and delete showed in B's grid within a second, without a read;"
echo "a new desk found the database at start and read it"
