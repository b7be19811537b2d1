#!/usr/bin/env python3
"""Scores qso.sh's decodes: CER with all white space removed (each file
capped at 100 %), pooled per SNR over the contacts of a section, the worst
contact at each SNR, and every contact on its own line, for the key-down
(--hard) and the soft path, tone given and searched, at each sample rate."""
import sys
from collections import OrderedDict

from soft_table import edits, squeeze

TUNINGS = (("freq", "tone given (--freq, the first sender's)"), ("search", "tone searched"))
PATHS = ("hard", "soft")
NOISELESS_SNR_DB = 99.0
SECTIONS = OrderedDict([
    ("qso", "contacts of two or three stations"),
    ("solo", "of the same contacts sent by their first operator alone"),
    ("ramp", "senders 20 % faster by the end of a long over"),
    ("keyer", "senders turning the keyer's speed mid-sentence"),
])


def snr_label(snr):
    return "clean" if snr >= NOISELESS_SNR_DB else f"{snr:+g}"


def rate_of(layout):
    return int(layout.split("-")[1])


def load(manifest, work):
    """One record per recording and decode: section, contact, snr, rate, tuning, path, edits, ref, failed."""
    records = []
    with open(manifest, encoding="utf-8") as f:
        next(f)
        for line in f:
            rid, section, contact, _wpm, snr, layout, _tone, _dur, _file, text = line.rstrip("\n").split("\t")
            ref = squeeze(text)
            for tuning, _ in TUNINGS:
                for path in PATHS:
                    base = f"{work}/{rid}.{tuning}-{path}"
                    try:
                        with open(base + ".txt", errors="replace") as out:
                            got = squeeze(out.read())
                        with open(base + ".rc") as rc:
                            failed = rc.read().strip() != "0"
                    except FileNotFoundError:
                        got, failed = "", True
                    records.append({
                        "section": section, "contact": contact, "snr": float(snr), "rate": rate_of(layout),
                        "tuning": tuning, "path": path, "edits": min(len(ref), edits(ref, got)), "ref": len(ref),
                        "failed": failed, "id": rid, "got": got,
                    })
    return records


def cer(records):
    ref = sum(r["ref"] for r in records)
    return 100.0 * sum(r["edits"] for r in records) / ref if ref else float("nan")


def figure(value, width):
    return f"{'-':>{width}}" if value != value else f"{value:{width}.1f}"


def select(records, **keys):
    return [r for r in records if all(r[k] == v for k, v in keys.items())]


def unique(records, key):
    return list(OrderedDict((r[key], None) for r in records))


def section_summary(records, section, title):
    chosen = select(records, section=section)
    if not chosen:
        return
    snrs = sorted(unique(chosen, "snr"), reverse=True)
    contacts = unique(chosen, "contact")
    print(f"{section}: {len(contacts)} {title}; CER % with white space removed")
    print(f"{'tuning':7} {'rate':>6} {'path':8} {'':6}" + "".join(f"{snr_label(s):>7}" for s in snrs) +
          "   worst contact, 0 dB and above")
    for tuning, _ in TUNINGS:
        for rate in unique(chosen, "rate"):
            for path in PATHS:
                cell = select(chosen, tuning=tuning, rate=rate, path=path)
                pooled = [cer(select(cell, snr=s)) for s in snrs]
                worst = [max(cer(select(cell, snr=s, contact=c)) for c in contacts) for s in snrs]
                good = [r for r in cell if r["snr"] >= 0]
                name, value = max(((c, cer(select(good, contact=c))) for c in contacts), key=lambda cv: cv[1])
                lead = f"{tuning:7} {rate:6} {path:8} "
                print(lead + f"{'all':6}" + "".join(f"{v:7.1f}" for v in pooled) + f"   {name.split()[0]} {value:.1f}")
                print(" " * len(lead) + f"{'worst':6}" + "".join(f"{v:7.1f}" for v in worst))
    print()


def per_contact(records, tuning, tuning_title, rate):
    chosen = select(records, tuning=tuning, rate=rate)
    if not chosen:
        return
    print(f"Per contact, {tuning_title}, {rate} Hz: CER % with white space removed")
    groups = [(section, sorted(unique(select(chosen, section=section), "snr"), reverse=True))
              for section in unique(chosen, "section")]
    width = max(len(c) for c in unique(chosen, "contact")) + 2
    for section, snrs in groups:
        heads = "".join(f"{snr_label(s):>6}" for s in snrs)
        print(f"{'':{width}}{'hard':^{6 * len(snrs)}} | {'soft':^{6 * len(snrs)}}")
        print(f"{section:{width}}{heads} | {heads}")
        for contact in unique(select(chosen, section=section), "contact"):
            cells = {path: "".join(figure(cer(select(chosen, contact=contact, path=path, snr=s)), 6) for s in snrs)
                     for path in PATHS}
            print(f"{contact:{width}}{cells['hard']} | {cells['soft']}")
    print()


def main(manifest, work):
    records = load(manifest, work)
    for section, title in SECTIONS.items():
        section_summary(records, section, title)
    for tuning, title in TUNINGS:
        for rate in unique(records, "rate"):
            per_contact(records, tuning, title, rate)
    failed = sorted({r["id"] for r in records if r["failed"]}, key=int)
    print(f"Files: {len(unique(records, 'id'))}, decodes: {len(records)}, "
          f"failed decodes (non-zero exit or time-out): {sum(r['failed'] for r in records)}"
          + (f" (recordings {' '.join(failed)})" if failed else ""))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
