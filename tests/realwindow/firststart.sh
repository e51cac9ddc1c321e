#!/usr/bin/env bash
# The menu command's first start, in real X windows driven by real X input events: a working folder
# without accounts, the dialog that asks for the first one. Confirmed, the users file holds that one
# account with every right, owner-only, and the login dialog follows, where the account logs in.
# Cancelled, nothing is written and nothing starts.
# usage: firststart.sh CMAKE BUILD_DIR SHOTS
set -euo pipefail
cmake=$1
build=$(realpath "$2")
shots=$3
mkdir -p "$shots"
shots=$(realpath "$shots")
source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"
program_log=$scratch/desktop.log

# Installed as the package installs it, into a prefix of the test's own, the commands on the PATH.
prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
export PATH="$prefix/bin:$PATH"

start() { # the home folder of this start
    env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb VELKANORIMEX_HOME="$1" velkanorimex-desktop \
        >"$scratch/desktop.log" 2>&1 &
    app_pid=$!
    first=$(window 'Первая учётная запись')
}

# Confirmed.
start "$scratch/home"
work=$scratch/home/work
click "$first" 203 206 # "Создать" with nothing typed: refused, the dialog stays
[ ! -e "$work/Data2.dat" ] || fail "a users file without a name"
click "$first" 228 73
xdotool type --delay 20 anna
click "$first" 228 109
xdotool type --delay 20 S3cret-pass
click "$first" 228 145
xdotool type --delay 20 S3cret-pass
sleep 0.3
import -window "$first" "$shots/first-account.png"
xdotool key Return
login=$(window 'Логин')
[ "$(stat -c %s "$work/Data2.dat")" = 32 ] || fail "the users file does not hold one account"
[ "$(stat -c %a "$work/Data2.dat")" = 600 ] || fail "the users file is not owner-only"
[ "$(head -c 20 "$work/Data2.dat" | tail -c 16 | tr -d '\0')" = anna ] || fail "the account's name"
[ "$(od -An -t d4 -j 28 -N 4 "$work/Data2.dat" | tr -d ' ')" = 7 ] || fail "not every right"
type_login "$login" anna S3cret-pass
xdotool key Return
main=$(window 'Velkanorimex - anna - База данных и таблица не созданы')
click "$main" 855 481 # "Выход"
ended
[ "$status" = 0 ] || fail "the program ended with exit code $status: $(cat "$scratch/desktop.log")"

# Cancelled.
start "$scratch/other"
click "$first" 300 206 # "Отмена"
ended
[ "$status" = 0 ] || fail "the menu command ended with exit code $status after Cancel"
[ ! -e "$scratch/other/work/Data2.dat" ] || fail "a users file after Cancel"
! xdotool search --onlyvisible --name '^Логин$' >/dev/null 2>&1 || fail "the program started"
echo "first start: the dialog made the account, which logs in; Cancel started nothing"
