#!/usr/bin/env bash
# Runs the codec benchmark, then times gzip -6, gzip -d and lhasa extraction on
# the same input files and packed members, and prints the speed ratios.
# Usage: bench/lzh/compare.sh [path to tarven_bench]   (after `make bench` and `make demo`)
# BASE_TARVEN=path/to/older/tarven adds its rows to the whole-process table.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=${1:-$root/build-bench/tarven_bench}
runs=${RUNS:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

TARVEN_BENCH_KEEP=$work "$bench" --benchmark_filter='BM_(Pack|Unpack)' --benchmark_format=csv \
    >"$work/ours.csv" 2>/dev/null
cd "$work"

# Best wall time in milliseconds of `runs` runs of the command (process start included).
best_ms() {
    local best="" t0 t1 ms
    for _ in $(seq "$runs"); do
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        ms=$(( (t1 - t0) / 1000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    awk -v us="$best" 'BEGIN { printf "%.2f", us / 1000 }'
}
# Real time in ms of one benchmark row of the CSV ("BM_Pack/0" ...).
ours_ms() { awk -F, -v name="\"$1\"" '$1 == name { printf "%.2f", $3 }' ours.csv; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

mkdir -p x
have_lhasa=1
command -v lhasa >/dev/null || have_lhasa=0
start=$(best_ms gzip -6 -c /dev/null)
echo "process start of a tool (gzip on empty input): $start ms; ratios > 1 mean tarven is faster"
printf '%-12s %10s %10s %8s | %10s %10s %10s %8s\n' file pack gzip-6 ratio unpack gzip-d lhasa-x ratio
i=0
for f in rom64k mixed1m; do
    gzip -6 -c "$f.bin" >"$f.gz"
    pack=$(ours_ms "BM_Pack/$i")
    unpack=$(ours_ms "BM_Unpack/$i")
    gz=$(best_ms gzip -6 -c "$f.bin")
    gunz=$(best_ms gzip -d -c "$f.gz")
    if [ "$have_lhasa" = 1 ]; then
        lh=$(cd x && best_ms lhasa xqf "../$f.lzh")
    else
        lh=-
    fi
    printf '%-12s %10s %10s %8s | %10s %10s %10s %8s\n' "$f" "$pack" "$gz" "$(ratio "$gz" "$pack")" \
        "$unpack" "$gunz" "$lh" "$(ratio "$lh" "$unpack")"
    i=$((i + 1))
done
echo "sizes: $(ls -l rom64k.* mixed1m.* | awk '{ printf "%s=%s ", $9, $5 }')"

# Whole processes, tool and peers alternating: listing, extract, add, pack.
if [ -x "$root/build/tarven" ] && [ -x "$root/build/mkimage" ]; then
    echo
    python3 "$root/bench/process_compare.py" --runs "${PROCESS_RUNS:-25}" ${BASE_TARVEN:+--base "$BASE_TARVEN"} \
        "$root/build/tarven" "$root/build/mkimage"
fi
