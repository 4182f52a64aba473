#!/usr/bin/env bash
# Proof that a speed change changed nothing: builds the tool at a baseline
# revision and runs it and the current build over one corpus of whole-process
# runs (adds of many kinds of data, so every packed member lands in the work
# file left behind; listings, releases, extracts, converters). Standard output,
# standard error, exit status, the image and every file left in the run's
# folder must be byte for byte the same.
#
# Usage: bench/same_output.sh [BASE_REV]   (default: the merge-base with main)
#   CURRENT=path/to/tarven   the build under test (default: build/tarven, made with `make`)
#   KEEP=1                   keep the work folder and print its path
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
base_rev=${1:-$(git merge-base HEAD main 2>/dev/null || echo b29b60d)}
base_sha=$(git rev-parse --verify "$base_rev^{commit}")
jobs=${JOBS:-4}

# The baseline build is kept per revision; only the first run pays for it.
base_build=$root/build-same/$base_sha
if [ ! -x "$base_build/tarven" ] || [ ! -x "$base_build/mkimage" ]; then
    src=$(mktemp -d)
    git worktree add --detach "$src/tree" "$base_sha" >/dev/null 2>&1
    cmake -S "$src/tree" -B "$base_build" -DTARVEN_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$base_build" -j "$jobs" --target tarven mkimage >/dev/null
    git worktree remove --force "$src/tree"
    rm -rf "$src"
fi
base_bin=$base_build/tarven
if [ -z "${CURRENT:-}" ]; then
    make -s tarven JOBS="$jobs" >/dev/null
    CURRENT=$root/build/tarven
fi
cur_bin=$(cd "$(dirname "$CURRENT")" && pwd)/$(basename "$CURRENT")

work=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
corpus=$work/corpus
mkdir -p "$corpus"

# ---- the corpus: fixed bytes, made the same way for both builds ----------
python3 - "$corpus" <<'EOF'
import os, random, sys
out = sys.argv[1]
def put(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
rng = random.Random(12)
text = open("/usr/share/common-licenses/GPL-3", "rb").read() if os.path.exists("/usr/share/common-licenses/GPL-3") else b"the image holds a chain of packed components\n" * 3000
exe = open("/bin/sh", "rb").read()
put("empty.bin", b"")
put("one.bin", b"\x41")
put("two.bin", b"AB")
put("a300.bin", b"A" * 300)
put("zeros300.bin", bytes(300))
for n in (8191, 8192, 8193, 16383, 16384, 16385, 24577, 40000, 70000):
    put("text%d.bin" % n, (text * 4)[:n])
    put("zeros%d.bin" % n, bytes(n))
for n in (8192, 16385, 40000):
    put("random%d.bin" % n, bytes(rng.getrandbits(8) for _ in range(n)))
# 1 MiB of segments: text, x86 code, ROMs, zeros, random.
roms = [open(os.path.join(d, f), "rb").read() for d in ("/usr/share/seabios", "/usr/lib/ipxe/qemu")
        if os.path.isdir(d) for f in sorted(os.listdir(d))]
mix = bytearray()
while len(mix) < 1 << 20:
    kind = rng.randrange(5)
    n = 2000 + rng.randrange(30000)
    if kind == 0:
        s = rng.randrange(len(text) - n) if len(text) > n else 0
        mix += text[s:s + n]
    elif kind == 1:
        s = rng.randrange(len(exe) - n)
        mix += exe[s:s + n]
    elif kind == 2 and roms:
        r = roms[rng.randrange(len(roms))]
        s = rng.randrange(max(1, len(r) - n))
        mix += r[s:s + n]
    elif kind == 3:
        mix += bytes(n)
    else:
        mix += bytes(rng.getrandbits(8) for _ in range(n))
put("mix1m.bin", bytes(mix[:1 << 20]))
EOF
i=0
for exe in /usr/bin/ls /usr/bin/gzip /bin/sh /usr/bin/env /usr/bin/cmake; do
    [ -f "$exe" ] || continue
    head -c 49152 "$exe" | tail -c 40000 >"$corpus/cut$i.bin"
    i=$((i + 1))
done
for f in /usr/share/seabios/*.bin /usr/lib/ipxe/qemu/*.rom; do
    [ -f "$f" ] && cp "$f" "$corpus/"
done
cp tests/ops/fixtures/*.bmp "$corpus/" 2>/dev/null || true
head -c 60000 /usr/share/common-licenses/GPL-3 >"$corpus/notes.txt" 2>/dev/null || cp "$corpus/text40000.bin" "$corpus/notes.txt"

# Images made by the baseline's own image maker: the 256 KB demo, its upper
# 128 KB (a 128 KB image), and a roomier 256 KB one with two components released.
"$base_build/mkimage" "$corpus/demo.bin"
tail -c 131072 "$corpus/demo.bin" >"$corpus/half.bin"
(cd "$corpus" && cp demo.bin roomy.bin && printf '' | "$base_bin" roomy.bin /oem0 release >/dev/null 2>&1 &&
    "$base_bin" roomy.bin /acpi release >/dev/null 2>&1) || true
# The demo with its micro code component's stream spoiled: the listing's
# take-out meets a fatal unpack error.
python3 - "$corpus/demo.bin" "$corpus/badcpu.bin" <<'EOF2'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
h = d.find(b"CPUCODE.BIN") - 22
data = h + d[h] + 2
d[data:data + 8] = b"\xff" * 8
open(sys.argv[2], "wb").write(d)
EOF2

# ---- the runs ------------------------------------------------------------
cases=()
# run_case NAME STDIN FILES -- ARGS: FILES (comma-separated, from the corpus)
# are copied into the run's folder; STDIN is fed with printf %b.
add_case() { cases+=("$*"); }
for img in demo.bin half.bin roomy.bin badcpu.bin; do
    add_case "list-$img||$img||$img /d"
done
for f in "$corpus"/*; do
    b=$(basename "$f")
    case "$b" in demo.bin | half.bin | roomy.bin | badcpu.bin | *.bmp) continue ;; esac
    add_case "oem1-$b||roomy.bin,$b||roomy.bin /oem1 $b"
    # The same member unpacked again by the tool, where it fits the image.
    add_case "oem1x-$b|out.bin\\n|roomy.bin,$b||roomy.bin /oem1 $b /oem1 extract"
done
for f in "$corpus"/vgabios*.bin "$corpus"/pxe-*.rom; do
    [ -f "$f" ] || continue
    b=$(basename "$f")
    add_case "vga-$b|1\\n|roomy.bin,$b||roomy.bin /vga $b"
    add_case "pci-$b|1\\n|roomy.bin,$b||roomy.bin /pci $b"
done
add_case "isa|1\\n|roomy.bin,vgabios-isavga.bin||roomy.bin /isa vgabios-isavga.bin"
add_case "other|1\\n|roomy.bin,text8193.bin||roomy.bin /other 5000:0 text8193.bin"
add_case "two-adds||roomy.bin,text16385.bin,cut0.bin||roomy.bin /oem2 text16385.bin /oem3 cut0.bin /d"
add_case "add-release||roomy.bin,text40000.bin||roomy.bin /oem2 text40000.bin /oem2 release"
for slot in vga pci logo cpucode oem0 acpi; do
    add_case "release-$slot|1\\n|demo.bin||demo.bin /$slot release"
    add_case "extract-$slot|1\\nout.bin\\n|demo.bin||demo.bin /$slot extract"
    add_case "extract-half-$slot|1\\nout.bin\\n|half.bin||half.bin /$slot extract"
done
add_case "release-list|1\\n|demo.bin||demo.bin /vga release /d"
for b in "$corpus"/*.bmp; do
    b=$(basename "$b")
    add_case "logo-$b||roomy.bin,$b||roomy.bin /logo $b"
    add_case "epa-$b||roomy.bin,$b||roomy.bin /epa1 $b"
done
add_case "mib||roomy.bin,notes.txt||roomy.bin /mib notes.txt"
add_case "err||demo.bin,random40000.bin||/err demo.bin /vga random40000.bin /oem0 release"

run_all() {  # BINARY FOLDER
    local bin=$1 top=$2 case_line name input files args dir
    for case_line in "${cases[@]}"; do
        IFS='|' read -r name input files _ args <<<"$case_line"
        dir=$top/$name
        mkdir -p "$dir"
        for f in ${files//,/ }; do cp "$corpus/$f" "$dir/"; done
        # shellcheck disable=SC2086
        (cd "$dir" && printf '%b' "$input" | "$bin" $args >"$top/$name.out" 2>"$top/$name.err"; echo $? >"$top/$name.rc") || true
    done
}
run_all "$base_bin" "$work/base"
run_all "$cur_bin" "$work/cur"

if diff -r "$work/base" "$work/cur" >"$work/diff.txt" 2>&1; then
    members=$(find "$work/cur" -name bios.rom | wc -l)
    echo "same output: ${#cases[@]} runs, $members packed work files, base $(git rev-parse --short "$base_sha") vs $cur_bin"
else
    echo "OUTPUT DIFFERS from base $(git rev-parse --short "$base_sha"):"
    head -40 "$work/diff.txt"
    exit 1
fi
