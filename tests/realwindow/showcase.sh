#!/usr/bin/env bash
# The pictures the README shows, taken from the real windows under Xvfb against the private server
# in PGHOST: the login dialog with a name and a password typed in, and the main window after
# "Создать БД и Т" and "Прочитать" over a few clients. Writes SHOTS/login.png and SHOTS/main.png
# (without time stamps, so that an unchanged window gives an unchanged file).
# usage: showcase.sh PROGRAM SETUP_TOOL ACCOUNT_TOOL SHOTS
set -euo pipefail
program=$(realpath "$1")
setup=$(realpath "$2")
account=$(realpath "$3")
shots=$4
mkdir -p "$shots"
shots=$(realpath "$shots")
source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"
psql_() { PGOPTIONS='-c client_min_messages=warning' psql -X -q -v ON_ERROR_STOP=1 "$@" >/dev/null; }

psql_ -d template1 -c 'DROP DATABASE IF EXISTS db_company_management WITH (FORCE)'
mkdir "$scratch/work"
cd "$scratch/work"
# No host, as the menu command prepares a folder: libpq's defaults (PGHOST here) reach the server,
# and the picture shows no temporary folder.
"$setup" --port "${PGPORT:-5432}" . >/dev/null
printf 'S3cret-pass\n' | "$account" admin >/dev/null

picture() { # window, file: the window's pixels, with no time stamps and no pointer
    import -window "$1" -define png:exclude-chunks=date,time +set comment "$2"
}
settled() { # window, file: waits until the window's picture differs from FILE and stays so
    local old before= after
    old=$(md5sum <"$2")
    for _ in $(seq 50); do
        sleep 0.2
        after=$(picture "$1" png:- | md5sum)
        [ "$after" != "$old" ] && [ "$after" = "$before" ] && return 0
        before=$after
    done
    fail "the window did not change, or never settled"
}

env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$program" >"$scratch/program.log" 2>&1 &
app_pid=$!
login=$(window 'Логин')
type_login "$login" admin S3cret-pass
xdotool key Tab # on to "Ввод": no blinking text cursor in the picture
xdotool mousemove 0 0 # nor the pointer
sleep 0.3
picture "$login" "$shots/login.png"
xdotool key space # "Ввод", which has the focus
main=$(window 'Velkanorimex - admin - База данных и таблица не созданы')
click "$main" 84 480 # "Создать БД и Т"
main=$(window 'Velkanorimex - admin - База данных и таблица созданы')
xdotool mousemove 0 0
sleep 0.5
picture "$main" "$scratch/sample.png"

# Another program's change, in one transaction: the table's trigger announces it, and the window
# reads the emptied table again by itself.
psql_ -1 -d db_company_management -c 'TRUNCATE tb_clients RESTART IDENTITY' -c "
    INSERT INTO tb_clients (vcName, vcPhone, vcAddress) VALUES
    ('Иванов Иван Иванович', '+7 495 123-45-67', 'Москва, ул. Ленина, д. 1, кв. 5'),
    ('Петрова Мария Сергеевна', '+7 812 234-56-78', 'Санкт-Петербург, Невский пр., д. 28'),
    ('Сидоров Пётр Алексеевич', '+7 343 345-67-89', 'Екатеринбург, ул. Малышева, д. 51'),
    ('Кузнецова Анна Викторовна', '+7 383 456-78-90', 'Новосибирск, Красный пр., д. 17'),
    ('Смирнов Сергей Павлович', '+7 843 567-89-01', 'Казань, ул. Баумана, д. 9, кв. 12'),
    ('Попова Ольга Николаевна', '+7 863 678-90-12', 'Ростов-на-Дону, ул. Садовая, д. 40')"
settled "$main" "$scratch/sample.png"
xdotool mousemove --window "$main" 659 481 click 1 # "Прочитать" at 610,469, 99 x 25
xdotool mousemove 0 0
sleep 1 # the same rows read again
picture "$main" "$shots/main.png"

click "$main" 855 481 # "Выход"
ended
[ "$status" -eq 0 ] || fail "exit code $status: $(cat "$scratch/program.log")"
psql_ -d template1 -c 'DROP DATABASE IF EXISTS db_company_management WITH (FORCE)'
echo "pictures of the login dialog and of the main window with six clients in $shots"
