#!/usr/bin/env python3
"""Scores soft_compare.sh's decodes: CER with all white space removed, per
cell pooled over its recordings (edits over reference length, each file
capped at 100 %), hard and soft side by side, then the CPU time of each."""
import sys
from collections import OrderedDict


def edits(a, b):
    previous = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        current = [i]
        for j, cb in enumerate(b, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (ca != cb)))
        previous = current
    return previous[-1]


def squeeze(text):
    return "".join(text.upper().split())


def cpu_s(path):
    with open(path) as f:
        user, system = f.read().split()[-2:]
    return float(user) + float(system)


def main(jobs_file, work):
    cells = OrderedDict()
    seconds = {"hard": 0.0, "soft": 0.0}
    audio_s = 0.0
    for line in open(jobs_file):
        rid, set_name, label, _wpm, _tone, text, _options = line.rstrip("\n").split("\t")
        ref = squeeze(text)
        cell = cells.setdefault((set_name, label), {"ref": 0, "hard": 0, "soft": 0})
        cell["ref"] += len(ref)
        for mode in ("hard", "soft"):
            with open(f"{work}/{rid}.{mode}", errors="replace") as f:
                got = squeeze(f.read())
            cell[mode] += min(len(ref), edits(ref, got))
            seconds[mode] += cpu_s(f"{work}/{rid}.{mode}.cpu")
        with open(f"{work}/{rid}.len") as f:
            audio_s += float(f.read() or 0)
    print(f"{'set':8} {'cell':18} {'hard %':>8} {'soft %':>8}")
    for (set_name, label), cell in cells.items():
        hard = 100.0 * cell["hard"] / cell["ref"]
        soft = 100.0 * cell["soft"] / cell["ref"]
        print(f"{set_name:8} {label:18} {hard:8.1f} {soft:8.1f}")
    if audio_s > 0:
        for mode in ("hard", "soft"):
            print(f"{mode}: {audio_s / max(seconds[mode], 1e-9):.0f} x real time per core (whole dahrx process)")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
