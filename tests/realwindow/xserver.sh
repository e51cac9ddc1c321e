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

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
export DISPLAY=":$(head -n 1 "$scratch/display")"
