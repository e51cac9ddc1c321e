#!/usr/bin/env bash
# The menu command's first start, in real X windows driven by real X input events: a working folder
# without accounts, the dialog that asks for the first one. Confirmed, the users file holds that one
# account with every right, owner-only, and the login dialog follows, where the account logs in.
# Cancelled, nothing is written and nothing starts.
# usage: firststart.sh DESKTOP_COMMAND PROGRAM SETUP_TOOL FIRST_ACCOUNT_DIALOG SHOTS
set -euo pipefail
desktop=$(realpath "$1")
program=$(realpath "$2")
setup=$(realpath "$3")
dialog=$(realpath "$4")
shots=$5
mkdir -p "$shots"
shots=$(realpath "$shots")
source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"

# Laid out as the package installs it: the commands on the PATH, the dialog among the helpers.
prefix=$scratch/prefix
mkdir -p "$prefix/bin" "$prefix/libexec/velkanorimex"
cp "$desktop" "$prefix/bin/velkanorimex-desktop"
ln -s "$program" "$prefix/bin/velkanorimex"
ln -s "$setup" "$prefix/bin/velkanorimex-setup"
ln -s "$dialog" "$prefix/libexec/velkanorimex/velkanorimex-first-account"
export PATH="$prefix/bin:$PATH"

window() { # the visible window whose title is exactly $1
    timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1 ||
        fail "no window \"$1\": $(cat "$scratch/desktop.log")"
}
click() { # window, x, y inside its client area
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
}
# Not in a command substitution: a subshell cannot wait for the shell's own child, and reads -1
# for one that had not ended when it was made.
ended() { # waits for the started command to end; sets status to its exit code
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && fail "still running"
    set +e
    wait "$app_pid"
    status=$?
    set -e
    app_pid=
}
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
click "$login" 200 29
xdotool type --delay 20 anna
click "$login" 200 69
xdotool type --delay 20 S3cret-pass
xdotool key Return
main=$(window 'Velkanorimex - anna - База данных и таблица не созданы')
click "$main" 855 481 # "Выход"
ended
[ "$status" = 0 ] || fail "the program did not end with exit code 0"

# Cancelled.
start "$scratch/other"
click "$first" 300 206 # "Отмена"
ended
[ "$status" = 0 ] || fail "the menu command did not end with exit code 0 after Cancel"
[ ! -e "$scratch/other/work/Data2.dat" ] || fail "a users file after Cancel"
! xdotool search --onlyvisible --name '^Логин$' >/dev/null 2>&1 || fail "the program started"
echo "first start: the dialog made the account, which logs in; Cancel started nothing"
