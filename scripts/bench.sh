#!/usr/bin/env bash
# The read benchmark: a private cluster filled with N generated clients (10,000, 100,000 and
# 1,000,000 unless given), the read measured for the server alone (the SELECT run as COPY to
# /dev/null), the wire (the SELECT as COPY to the client, through libpq into nothing), libpq alone
# (the floor), Qt's QSqlQueryModel (the peer) and the program itself, each in its own process, the
# median of RUNS runs (default 5) after one warm-up, the modes taking turns. Prints one table, the
# program's second reads, its stalls and its cancel, the start with and without rows, another
# copy's changes reaching the grid, and last the ratios for the largest N.
# BEFORE=PATH adds the program mode of another build's bench_read (say, of an earlier commit) as
# "before", taking turns with the rest.
# usage: scripts/bench.sh [N...]      RUNS=7 scripts/bench.sh 1000000
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
VX_PACKAGES+=(libqt6sql6-psql)
vx_install_missing
build=$VX_ROOT/build-bench
vx_build "$build" -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF
bench=$(vx_program "$build" bench_read)
runs=${RUNS:-5}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velkanorimex-bench.XXXXXX")
chmod 755 "$scratch"
trap 'vx_cluster_stop "$scratch/data"; rm -rf "$scratch"' EXIT
vx_scratch_cluster "$scratch"
psql_() { psql -X -q -v ON_ERROR_STOP=1 "$@" >/dev/null; }

fill() { # N: the program's database and table with N clients of about 120 bytes of Russian text
    psql_ -d template1 -c 'SET client_min_messages = warning' \
        -c 'DROP DATABASE IF EXISTS db_company_management'
    psql_ -d template1 -c "CREATE DATABASE db_company_management ENCODING 'UTF8' TEMPLATE template0"
    psql_ -d db_company_management -c "CREATE TABLE tb_clients ( vcName VARCHAR ( 128 ), vcPhone VARCHAR ( 16 ), vcAddress VARCHAR ( 256 ), Id SERIAL PRIMARY KEY );"
    psql_ -d db_company_management -c "
      INSERT INTO tb_clients ( vcName, vcPhone, vcAddress )
      SELECT (ARRAY['Иванов','Петрова','Сидоров','Кузнецова','Смирнов','Попова','Васильев',
                    'Новикова'])[1 + i % 8] || ' ' ||
             (ARRAY['Иван','Мария','Пётр','Анна','Сергей','Ольга'])[1 + (i / 8) % 6] || ' ' ||
             (ARRAY['Иванович','Петровна','Сергеевич','Алексеевна'])[1 + (i / 48) % 4],
             '+7 9' || lpad((i % 100)::text, 2, '0') || ' ' || lpad((i % 1000)::text, 3, '0') ||
             ' ' || lpad((i / 7 % 100)::text, 2, '0') || ' ' || lpad((i / 13 % 100)::text, 2, '0'),
             'г. Санкт-Петербург, ' || (ARRAY['ул. Ленина','пр. Мира','ул. Гагарина',
                                             'ул. Садовая'])[1 + i % 4] ||
             ', д. ' || (1 + i % 150) || ', кв. ' || (1 + i % 300)
      FROM generate_series(1, $1) AS i;"
    psql_ -d db_company_management -c 'VACUUM ANALYZE tb_clients'
}

median() { # column number; the runs on standard input
    awk -v c="$1" '{ print $c }' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

run() { # mode: one measured run
    if [ "$1" = before ]; then "$BEFORE" program; else "$bench" "$1"; fi
}

measure() { # modes...: one warm-up each, then RUNS rounds that take the modes in turn, so a
    # slow spell of the machine falls on all of them alike; prints one line of medians per mode
    local mode
    for mode in "$@"; do run "$mode" >/dev/null 2>&1; done
    for mode in "$@"; do : >"$scratch/runs.$mode"; done
    for _ in $(seq "$runs"); do
        for mode in "$@"; do run "$mode" >>"$scratch/runs.$mode" 2>/dev/null; done
    done
    for mode in "$@"; do
        local columns
        columns=$(head -n 1 "$scratch/runs.$mode" | wc -w)
        printf '%s ' "$mode"
        for c in $(seq "$columns"); do printf '%s ' "$(median "$c" <"$scratch/runs.$mode")"; done
        echo
    done
}

printf '%-9s %-8s %10s %10s %10s %10s\n' rows who wall_ms peak_MiB delete_ms scroll_ms
declare -A wall peak reread ratio typed waited started first
for n in "${sizes[@]}"; do
    vx_say "filling $n rows"
    fill "$n"
    while read -r who m0 m1 m2 m3 m4 m5 m6 m7 m8 m9 m10 m11 m12 m13 m14; do
        wall[$n,$who]=$m0
        peak[$n,$who]=$m1
        printf '%-9s %-8s %10s %10s %10s %10s\n' "$n" "$who" "$m0" "$m1" "${m2:--}" "${m3:--}"
        [ "$who" = program ] && reread[$n]="$m4 $m5 $m6 $m7 $m8" && typed[$n]="$m9 $m10" &&
            waited[$n]="$m11 $m12 $m13" && first[$n]=$m14
    done < <(measure server wire floor peer program ${BEFORE:+before})
    while read -r who m0 _; do started[$n,$who]=$m0; done < <(measure startup startup-rows)
    # Each run pairs its two reads in one process: the median of their ratio is the steadier figure.
    ratio[$n]=$(awk '{ print $6 / $5 }' "$scratch/runs.program" | median 1)
done
echo
echo "the read button, the grid emptied first: into the empty grid, then into the full grid"
printf '%-9s %12s %12s %8s %14s %14s %14s\n' rows empty_ms full_ms full/empty MiB_emptied \
    MiB_after_1 MiB_after_2
for n in "${sizes[@]}"; do
    read -r e f me m1 m2 <<<"${reread[$n]}"
    printf '%-9s %12s %12s %10.2f %14s %14s %14s\n' "$n" "$e" "$f" "${ratio[$n]}" "$me" "$m1" "$m2"
done
echo "(full/empty: the median of each run's ratio)"
echo
echo "a key typed in the grid, up to its paint: found nowhere (every row looked at), found half-way"
for n in "${sizes[@]}"; do
    read -r miss hit <<<"${typed[$n]}"
    printf '%-9s %10s ms %10s ms\n' "$n" "$miss" "$hit"
done
echo
echo "the window's event loop during the reads (its longest gap between ticks of a 5 ms timer), and a"
echo "read cancelled half-way: from \"Отмена\" to the window taking commands, and to the connection free"
printf '%-9s %10s %12s %12s\n' rows stall_ms window_ms connection_ms
for n in "${sizes[@]}"; do
    read -r longest ready free <<<"${waited[$n]}"
    printf '%-9s %10s %12s %12s\n' "$n" "$longest" "$ready" "$free"
done
echo
echo "start to the login dialog painted, the database not created and created with its rows"
for n in "${sizes[@]}"; do
    printf '%-9s %10s ms %10s ms\n' "$n" "${started[$n,startup]}" "${started[$n,startup-rows]}"
done
while read -r who m0 _; do started[$who]=$m0; done < <(measure bare)
printf '(a bare Qt window: %s ms)\n' "${started[bare]}"
n=${sizes[-1]}
read -r longest _ free <<<"${waited[$n]}"
# The filter line on the largest N generated clients (bench_grid, the grid alone), the median of
# RUNS runs of each step, from the text set as a key sets it to the grid painted.
echo
echo "the filter on $n clients, up to the grid painted (open: the window's own time; folded: the"
echo "texts folded beside the window from the open; then each text as typed, and cleared)"
grid_bench=$(vx_program "$build" bench_grid)
for ((run = 0; run < runs; run++)); do "$grid_bench" "$n" 2>/dev/null | grep -E '^filter [a-z]+ +[0-9.]+ ms'; done |
    awk '{ key = $2; ms[key] = ms[key] " " $3; if (!(key in order)) { order[key] = ++steps; name[steps] = key; rest[key] = $0; sub(/^filter [a-z]* +[0-9.]+ ms +/, "", rest[key]) } }
         END { for (i = 1; i <= steps; i++) { k = name[i]; n = split(substr(ms[k], 2), v, " "); for (a = 2; a <= n; a++) for (b = a; b > 1 && v[b - 1] + 0 > v[b] + 0; b--) { t = v[b]; v[b] = v[b - 1]; v[b - 1] = t } m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2; printf "%-10s %8.1f ms  %s\n", k, m, rest[k]; if (k != "open" && k != "folded" && m > worst) worst = m } printf "%.0f\n", worst > "/dev/stderr" }' 2>"$scratch/filter.worst"
filter_worst=$(cat "$scratch/filter.worst")
# The update that changes a client only while it holds the texts the user saw, against the update
# by Id alone, on the largest table: the medians of 1,000 of each, taking turns.
read -r plain_ms guarded_ms guarded < <("$bench" guarded)
echo
echo "an update of one client, announced: by Id alone $plain_ms ms, guarded by the texts the user saw $guarded_ms ms"
# Another copy's changes on the largest table, from its commit to this copy's grid painted with
# them, and the window's longest stall meanwhile: one client at a time (the median of 90 changes,
# edits, adds and deletes taking turns), and 10,000 clients changed in one transaction.
read -r _ share share_stall burst burst_stall storm_stall storm_before storm_after < <(measure live)
echo
echo "another copy's changes on $n clients, from its commit to the grid painted"
printf '%-40s %8s ms, stall %6s ms\n' "one client at a time (median)" "$share" "$share_stall" \
    "10,000 clients in one transaction" "$burst" "$burst_stall"
echo "a storm of 1,000,000 announcements from anyone, up to the read it ends in: stall" \
    "$storm_stall ms, memory $storm_before MiB before, $storm_after MiB after"
awk -v n="$n" -v pw="${wall[$n,program]}" -v sw="${wall[$n,server]}" -v ww="${wall[$n,wire]}" \
    -v fw="${wall[$n,floor]}" -v qw="${wall[$n,peer]}" -v pp="${peak[$n,program]}" \
    -v fp="${peak[$n,floor]}" -v qp="${peak[$n,peer]}" -v stall="$longest" -v cancel="$free" \
    -v sr="${started[$n,startup-rows]}" -v s0="${started[$n,startup]}" -v fk="$filter_worst" \
    -v gu="$guarded" -v ls="$share" -v lb="$burst" -v lbs="$burst_stall" \
    -v ss="$storm_stall" -v sb="$storm_before" -v sa="$storm_after" -v fs="${first[$n]}" \
    'BEGIN { printf "read %d rows: wall program/server %.2f program/wire %.2f program/peer %.2f program/floor %.2f; peak MiB program %.0f peer %.0f floor %.0f; stall ms %.0f; cancel ms %.0f; start with rows/without %.2f; filter key ms %s; share ms %s; burst ms %s stall %s; guarded update %s; storm stall ms %s MiB %s to %s; first screen ms %s after first row\n", n, pw / sw, pw / ww, pw / qw, pw / fw, pp, qp, fp, stall, cancel, sr / s0, fk, ls, lb, lbs, gu, ss, sb, sa, fs }'
if [ -n "${BEFORE:-}" ]; then
    awk -v pw="${wall[$n,program]}" -v bw="${wall[$n,before]}" \
        'BEGIN { printf "program/before %.2f\n", pw / bw }'
fi
