#!/bin/sh
# Whole-process times of the inspection readers on the 256 KB demo image,
# beside the 80-column listing "/d": --verify, --json /d, --extract-all and
# --build of the untouched folder back into an image.
# Usage: bench/readers/compare.sh [BUILD_DIR] [RUNS]   (after `make demo`, which builds tarven and mkimage)
set -eu
BUILD=${1:-build}
RUNS=${2:-200}
ROUNDS=5
TOOL=$(cd "$BUILD" && pwd)/tarven
MKIMAGE=$(cd "$BUILD" && pwd)/mkimage
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
"$MKIMAGE" demo.bin > /dev/null

# Best of ROUNDS rounds of RUNS runs, in microseconds per run.
per_run() {
    best=
    r=0
    while [ $r -lt $ROUNDS ]; do
        start=$(date +%s%N)
        i=0
        while [ $i -lt $RUNS ]; do
            "$@" > /dev/null 2>&1 || true
            i=$((i + 1))
        done
        end=$(date +%s%N)
        rm -rf out.*  # the extracts of the round, removed outside the timing
        t=$(( (end - start) / RUNS / 1000 ))
        if [ -z "$best" ] || [ $t -lt $best ]; then best=$t; fi
        r=$((r + 1))
    done
    echo $best
}

# Each extract into a folder of its own, as a fresh extract is.
n=0
extract() { n=$((n + 1)); "$TOOL" demo.bin --extract-all=out.$n; }

list=$(per_run "$TOOL" demo.bin /d)
verify=$(per_run "$TOOL" --verify demo.bin)
json=$(per_run "$TOOL" --json demo.bin /d)
verify_json=$(per_run "$TOOL" --json --verify demo.bin)
all=$(per_run extract)
"$TOOL" demo.bin --extract-all=tree > /dev/null
build=$(per_run "$TOOL" --build=tree --output=built.bin)
build_dry=$(per_run "$TOOL" --build=tree --output=built.bin --dry-run)
cmp -s built.bin demo.bin || { echo "the untouched folder did not build into the image" >&2; exit 1; }
true_run=$(per_run /bin/true)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-28s %8s %8s\n' "whole process (256 KB)" "us/run" "vs /d"
printf '%-28s %8d %8s\n' "/bin/true" "$true_run" "$(ratio "$true_run" "$list")"
printf '%-28s %8d %8s\n' "/d" "$list" "1.00"
printf '%-28s %8d %8s\n' "--verify" "$verify" "$(ratio "$verify" "$list")"
printf '%-28s %8d %8s\n' "--json /d" "$json" "$(ratio "$json" "$list")"
printf '%-28s %8d %8s\n' "--json --verify" "$verify_json" "$(ratio "$verify_json" "$list")"
printf '%-28s %8d %8s\n' "--extract-all" "$all" "$(ratio "$all" "$list")"
printf '%-28s %8d %8s\n' "--build (untouched folder)" "$build" "$(ratio "$build" "$list")"
printf '%-28s %8d %8s\n' "--build --dry-run" "$build_dry" "$(ratio "$build_dry" "$list")"
