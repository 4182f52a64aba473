#!/usr/bin/env python3
"""Whole-process timings of the tool against its peers, taken in one run with
the commands alternating, so that the machine's load hits all of them alike.

Usage: bench/process_compare.py [--runs N] [--base OLD_TARVEN] TARVEN MKIMAGE

For each run: wall time, CPU time (user + system, from wait4) and peak RSS,
taken by bench/spawn.c.
Medians are printed, and every row as a ratio to its peer. With --base, the
same tool rows are measured for an older build too (before/after in one run).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def build_inputs(work, tarven, mkimage):
    """The images and members the runs use, made by the tool under test."""
    def sh(args, stdin=b""):
        subprocess.run(args, cwd=work, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    sh([mkimage, "demo.bin"])
    shutil.copy(os.path.join(work, "demo.bin"), os.path.join(work, "roomy.bin"))
    sh([tarven, "roomy.bin", "/oem0", "release"])
    sh([tarven, "roomy.bin", "/acpi", "release"])
    # A 60 KB component: text and code, the kind an option slot holds.
    text = open("/usr/share/common-licenses/GPL-3", "rb").read()
    code = open("/bin/sh", "rb").read()[8192:8192 + 30720]
    with open(os.path.join(work, "c60k.bin"), "wb") as f:
        f.write(text[:30720] + code)
    shutil.copy(os.path.join(work, "roomy.bin"), os.path.join(work, "ext.bin"))
    sh([tarven, "ext.bin", "/oem0", "c60k.bin"])
    os.rename(os.path.join(work, "bios.rom"), os.path.join(work, "c60k.lzh"))
    # The 1 MiB mix of the codec benchmark, and its packed forms.
    rng = __import__("random").Random(2024)
    roms = []
    for d in ("/usr/share/seabios", "/usr/lib/ipxe/qemu"):
        if os.path.isdir(d):
            roms += [open(os.path.join(d, n), "rb").read() for n in sorted(os.listdir(d))]
    exe = open("/bin/sh", "rb").read()
    mix = bytearray()
    while len(mix) < 1 << 20:
        kind, n = rng.randrange(5), 2000 + rng.randrange(30000)
        if kind == 0:
            s = rng.randrange(max(1, len(text) - n)); mix += text[s:s + n]
        elif kind == 1:
            s = rng.randrange(len(exe) - n); mix += exe[s:s + n]
        elif kind == 2 and roms:
            r = roms[rng.randrange(len(roms))]; s = rng.randrange(max(1, len(r) - n)); mix += r[s:s + n]
        elif kind == 3:
            mix += bytes(n)
        else:
            mix += os.urandom(n)
    with open(os.path.join(work, "mix1m.bin"), "wb") as f:
        f.write(mix[:1 << 20])
    sh([tarven, "roomy.bin", "/oem1", "mix1m.bin"])  # packs, then finds no room: the member stays
    os.rename(os.path.join(work, "bios.rom"), os.path.join(work, "mix1m.lzh"))
    with open(os.path.join(work, "mix1m.gz"), "wb") as f:
        subprocess.run(["gzip", "-6", "-c", "mix1m.bin"], cwd=work, stdout=f)
    # A 40 KB option ROM for the add.
    rom = "/usr/share/seabios/vgabios-stdvga.bin"
    shutil.copy(rom if os.path.exists(rom) else os.path.join(work, "c60k.bin"), os.path.join(work, "rom40k.bin"))
    shutil.copy(os.path.join(work, "roomy.bin"), os.path.join(work, "add-pristine.bin"))


def measure(work, spawn, args, stdin_name, before):
    if before:
        before()
    stdin = open(os.path.join(work, stdin_name), "rb") if stdin_name else subprocess.DEVNULL
    result = os.path.join(work, "spawn.txt")
    subprocess.run([spawn, result] + args, cwd=work, stdin=stdin, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    if stdin_name:
        stdin.close()
    wall, cpu, rss_kb, _status = open(result).read().split()
    return float(wall), float(cpu), int(rss_kb) / 1024.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=31)
    ap.add_argument("--base")
    ap.add_argument("tarven")
    ap.add_argument("mkimage")
    a = ap.parse_args()
    tarven = os.path.abspath(a.tarven)
    base = os.path.abspath(a.base) if a.base else None
    work = tempfile.mkdtemp()
    try:
        build_inputs(work, tarven, os.path.abspath(a.mkimage))
        # Timed through a tiny static spawner: see spawn.c.
        spawn = os.path.join(work, "spawn")
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run(["cc", "-O2", "-static", "-o", spawn, os.path.join(here, "spawn.c")], check=True)
        with open(os.path.join(work, "name.txt"), "w") as f:
            f.write("out.bin\n")

        def fresh_add_image():
            shutil.copy(os.path.join(work, "add-pristine.bin"), os.path.join(work, "add.bin"))

        lhasa = shutil.which("lhasa")
        rows = []  # (label, args, stdin, before, peer label)
        tools = [("", tarven)] + ([("base ", base)] if base else [])
        rows.append(("/bin/true", ["/bin/true"], None, None, None))
        gzip = shutil.which("gzip")
        for tag, t in tools:
            rows.append((tag + "tarven /d 256 KB", [t, "demo.bin", "/d"], None, None, "/bin/true"))
        if lhasa:
            rows.append(("lhasa xqf 60 KB member", [lhasa, "xqf", "c60k.lzh"], None, None, None))
        for tag, t in tools:
            rows.append((tag + "tarven extract 60 KB", [t, "ext.bin", "/oem0", "extract"], "name.txt", None,
                         "lhasa xqf 60 KB member" if lhasa else None))
        for tag, t in tools:
            rows.append((tag + "tarven add 40 KB ROM", [t, "add.bin", "/pci", "rom40k.bin"], None, fresh_add_image,
                         "/bin/true"))
        rows.append(("gzip -6 1 MiB mix", [gzip, "-6", "-c", "mix1m.bin"], None, None, None))
        for tag, t in tools:
            rows.append((tag + "tarven pack 1 MiB mix", [t, "roomy.bin", "/oem1", "mix1m.bin"], None, None,
                         "gzip -6 1 MiB mix"))
        rows.append(("gzip -d 1 MiB mix", [gzip, "-d", "-c", "mix1m.gz"], None, None, None))
        if lhasa:
            rows.append(("lhasa xqf 1 MiB mix", [lhasa, "xqf", "mix1m.lzh"], None, None, None))

        samples = {r[0]: [] for r in rows}
        for _ in range(a.runs):
            for label, args, stdin, before, _peer in rows:
                samples[label].append(measure(work, spawn, args, stdin, before))
        med = {k: tuple(statistics.median(s[i] for s in v) for i in range(3)) for k, v in samples.items()}
        print(f"medians of {a.runs} alternating runs; ratio = this row / its peer (wall, CPU)")
        print(f"{'run':28} {'wall ms':>8} {'CPU ms':>8} {'RSS MB':>7}  {'peer':24} {'wall x':>6} {'CPU x':>6}")
        for label, _a, _s, _b, peer in rows:
            w, c, m = med[label]
            line = f"{label:28} {w:8.2f} {c:8.2f} {m:7.2f}"
            if peer:
                pw, pc, _ = med[peer]
                line += f"  {peer:24} {w / pw:6.2f} {c / pc if pc else float('nan'):6.2f}"
            print(line)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
