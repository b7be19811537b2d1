#!/usr/bin/python3
"""Latency of dahrx's text: from the end of each keyed character to the
moment its record leaves dahrx, with the audio written to standard input at
the pace of real time. Reports median and 90th percentile of the final
text and, with --provisional, of the provisional text.

latency.py DAHRX DAHTX [--wpm 12,20,35] [--text TEXT] [-- DAHRX_ARGS...]
"""
import argparse
import difflib
import json
import statistics
import struct
import subprocess
import sys
import threading
import time

RATE = 8000
BLOCK = 80  # 10 ms


def keyed_samples(dahtx, text, wpm):
    wav = subprocess.run([dahtx, "--text", text, "--wpm", str(wpm), "--rate", str(RATE), "--freq", "700",
                          "--amp", "0.5"], check=True, capture_output=True).stdout
    at = 12
    while at + 8 <= len(wav):
        name, size = wav[at:at + 4], struct.unpack("<I", wav[at + 4:at + 8])[0]
        if name == b"data":
            body = wav[at + 8:at + 8 + size]
            return list(struct.unpack("<%df" % (len(body) // 4), body))
        at += 8 + size
    sys.exit("latency: no data chunk from dahtx")


def character_ends(samples, wpm):
    """Seconds at which each keyed character's last mark ends."""
    frame = RATE // 1000
    levels = [max(abs(v) for v in samples[k:k + frame]) for k in range(0, len(samples) - frame, frame)]
    threshold = 0.5 * max(levels)
    dit_ms = 1200.0 / wpm
    ends = []
    last_end = None
    down = False
    for ms, level in enumerate(levels):
        if level >= threshold and not down:
            down = True
            if last_end is not None and ms - last_end > 2.0 * dit_ms:
                ends.append(last_end / 1000.0)
        elif level < threshold and down:
            down = False
            last_end = ms
    if last_end is not None:
        ends.append(last_end / 1000.0)
    return ends


def run(dahrx, args, samples):
    proc = subprocess.Popen([dahrx, "--stdin", "--json", *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    records = []

    def read():
        for line in proc.stdout:
            records.append((time.monotonic(), json.loads(line)))

    reader = threading.Thread(target=read)
    reader.start()
    start = time.monotonic()
    for k in range(0, len(samples), BLOCK):
        due = start + k / RATE
        wait = due - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        proc.stdin.write(struct.pack("<%df" % len(samples[k:k + BLOCK]), *samples[k:k + BLOCK]))
        proc.stdin.flush()
    proc.stdin.close()
    proc.wait()
    reader.join()
    return start, records


def latencies(start, got, want, ends):
    """Latency of each received character that lines up with a keyed one."""
    text = "".join(c for _, c in got)
    out = []
    for block in difflib.SequenceMatcher(None, text, want, autojunk=False).get_matching_blocks():
        for k in range(block.size):
            out.append(got[block.a + k][0] - start - ends[block.b + k])
    return out


def summary(values):
    if not values:
        return "       -        -"
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(round(0.9 * (len(values) - 1))))]
    return "%8.2f %8.2f" % (statistics.median(values), p90)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dahrx")
    parser.add_argument("dahtx")
    parser.add_argument("--wpm", default="12,20,35")
    parser.add_argument("--text", default="CQ CQ DE K1ABC K1ABC PSE K TNX FER CALL UR RST 599 5NN BK")
    parser.add_argument("dahrx_args", nargs="*")
    opts = parser.parse_args()
    print("%5s %-12s %8s %8s %6s  %s" % ("wpm", "text", "median_s", "p90_s", "chars", "copy"))
    for wpm in [int(w) for w in opts.wpm.split(",")]:
        keyed = keyed_samples(opts.dahtx, opts.text, wpm)
        lead = [0.0] * RATE
        samples = lead + keyed + [0.0] * (3 * RATE)
        ends = [1.0 + e for e in character_ends(keyed, wpm)]
        start, records = run(opts.dahrx, opts.dahrx_args, samples)
        finals = [(t, r["char"]) for t, r in records if "char" in r and r["char"] != " "]
        given = [(t, r["provisional"]) for t, r in records if "provisional" in r and r["provisional"] != " "]
        want = opts.text.replace(" ", "")
        for label, got in (("final", finals), ("provisional", given)):
            if not got and label == "provisional":
                continue
            text = "".join(c for _, c in got)
            copy = "same" if text == want else "differs: " + text
            # A copy that differs counts only the characters that line up.
            print("%5d %-12s %s %6d  %s" % (wpm, label, summary(latencies(start, got, want, ends)), len(got), copy))
        sys.stdout.flush()


main()
