#!/usr/bin/env bash
# Checks that the layers depend one way, by the #include lines of the sources: core (no widgets, no
# libpq) <- db (the only folder that includes libpq) <- table (the client table, no widgets) <- gui <-
# app (the programs' entry points);
# tools include core alone and link nothing else; a window's source includes no other window's
# designed form; the tests' support of the core and of the database stays within its layer. Prints
# each offending line and fails when there is one.
# usage: scripts/check-layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"

declare -A rank=([core]=0 [db]=1 [table]=2 [gui]=3 [app]=4)
# The windows: each has a designed form of its own name.
windows=()
for form in gui/*.ui; do
    windows+=("$(basename "${form%.ui}")")
done
is_window() {
    local name
    for name in "${windows[@]}"; do [ "$name" = "$1" ] && return 0; done
    return 1
}
failures=0
fail() {
    printf '%s\n' "$*" >&2
    failures=$((failures + 1))
}

for folder in core db table gui app tools; do
    [ -d "$folder" ] || fail "$folder/: missing"
done
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">]'
while IFS=: read -r file line text; do
    [[ $text =~ $include ]] || continue
    target=${BASH_REMATCH[1]}
    folder=${file%%/*}
    base=${file##*/}
    where="$file:$line: $target"
    case "$target" in
    libpq-fe.h | libpq/* | postgresql/*)
        [ "$folder" = db ] || fail "$where: libpq outside db/"
        ;;
    ui_*.h)
        [ "$folder" = gui ] && [ "$target" = "ui_${base%.*}.h" ] ||
            fail "$where: another window's designed form"
        ;;
    gui/*.h)
        # Only the composition root knows every window.
        header=$(basename "${target%.h}")
        if is_window "$header" && is_window "${base%.*}" && [ "$header" != "${base%.*}" ]; then
            fail "$where: a window includes another window's header"
        fi
        ;;&
    */*)
        layer=${target%%/*}
        [ -n "${rank[$layer]+set}" ] || continue
        if [ "$folder" = tools ]; then
            [ "$layer" = core ] || fail "$where: a tool includes beyond core"
        elif [ "${rank[$layer]}" -gt "${rank[$folder]}" ]; then
            fail "$where: $folder/ includes from $layer/, a layer above it"
        fi
        ;;
    esac
done < <(grep -rn --include='*.h' --include='*.cpp' --include='*.h.in' '#[[:space:]]*include' \
    core db table gui app tools)

# The tests' support by layer: the core's includes neither the database nor the windows (nor
# libpq), the database's no window, so that a test of the core links neither.
if [ -d tests/support ]; then
    while IFS=: read -r file line text; do
        [[ $text =~ $include ]] || continue
        target=${BASH_REMATCH[1]}
        case "${file##*/}:$target" in
        Core*:db/* | Core*:gui/* | Core*:libpq* | Core*:tests/support/Db* | Core*:tests/support/Gui* | \
            Db*:gui/* | Db*:tests/support/Gui*)
            fail "$file:$line: $target: the support of a lower layer includes a higher one"
            ;;
        esac
    done < <(grep -rn --include='*.h' --include='*.cpp' '#[[:space:]]*include' tests/support)
fi

# The tools link the core library alone; forms find no other folder's designed forms.
if grep -E 'target_link_libraries' tools/CMakeLists.txt | grep -qE 'vx_(db|gui)|Widgets|LIBPQ'; then
    fail "tools/CMakeLists.txt: a tool links beyond core"
fi
if grep -rq 'AUTOUIC_SEARCH_PATHS' --include=CMakeLists.txt .; then
    fail "CMakeLists.txt: designed forms are searched for in other folders"
fi

if [ "$failures" -gt 0 ]; then
    echo "layer check: $failures offending lines" >&2
    exit 1
fi
echo "layer check: core <- db <- table <- gui <- app, tools on core, each window on its own" \
    "header and form"
