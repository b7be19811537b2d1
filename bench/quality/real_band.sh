#!/usr/bin/env bash
# The multi-signal decoder on real off-air recordings: runs dahrx --all on
# every clip of the folder's manifest.json and prints, per clip, how many
# signals were reported, how many of them lie within 30 Hz of the clip's
# station, the CER of the station's copy (what those signals hold, white
# space collapsed and removed), how many characters the other signals
# reported, and the spots. Clips whose transcript is doubtful ("score":
# false) are marked and left out of the means.
#
#   bench/quality/real_band.sh [CORPUS_DIR] [--build DIR] [--out DIR]
#
#   CORPUS_DIR   folder of manifest.json and the clips
#                (default: ../shared/corpus/real from the repository top)
#   --build DIR  CMake build folder (default: build)
#   --out DIR    where each clip's dahrx --json output and the table go
#                (default: BUILD/real-band-results)
#
# The clips are read in place; nothing is copied into the repository.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
corpus=""
build_dir=build
out_dir=""

die() { echo "real_band.sh: $*" >&2; exit 1; }
need_value() { [[ $# -ge 2 && -n "$2" ]] || die "option $1 needs a value"; }

while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) need_value "$@"; build_dir="$2"; shift 2 ;;
    --out) need_value "$@"; out_dir="$2"; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) [[ -z "$corpus" ]] || die "more than one corpus folder given"; corpus="$1"; shift ;;
  esac
done

corpus="${corpus:-$top/../shared/corpus/real}"
[[ -f "$corpus/manifest.json" ]] || die "$corpus/manifest.json not found"
corpus="$(cd "$corpus" && pwd)"
dahrx="$build_dir/tools/rx/dahrx"
[[ -x "$dahrx" ]] || die "$dahrx not found (build the tree first)"
command -v python3 >/dev/null || die "python3 is needed to read manifest.json"
out_dir="${out_dir:-$build_dir/real-band-results}"
mkdir -p "$out_dir"
dial=7000

clips="$(python3 -c '
import json, sys
for c in json.load(open(sys.argv[1], encoding="utf-8")):
    print("%s\t%s" % (c["id"], c["file"]))
' "$corpus/manifest.json")"
while IFS=$'\t' read -r id file; do
  timeout 120 "$dahrx" --all --json --dial "$dial" --file "$corpus/$file" \
    >"$out_dir/$id.jsonl" 2>"$out_dir/$id.err" </dev/null || echo "real_band.sh: dahrx failed on $id" >&2
done <<<"$clips"

python3 - "$corpus/manifest.json" "$out_dir" "$dial" <<'EOF' | tee "$out_dir/table.txt"
import json, os, re, sys

manifest, out_dir, dial_khz = sys.argv[1], sys.argv[2], float(sys.argv[3])
NEAR_HZ = 30.0

def levenshtein(a, b):
    previous = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        current = [i] + [0] * len(b)
        for j in range(1, len(b) + 1):
            current[j] = min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1]))
        previous = current
    return previous[len(b)]

def collapsed(text):
    return " ".join(text.upper().split())

def cer(reference, hypothesis):
    return min(1.0, levenshtein(reference, hypothesis) / max(1, len(reference)))

print("%-30s %5s %7s %8s %8s %6s  %s" % ("clip", "sigs", "station", "CER", "CER nosp", "other", "spots"))
sums = {"sigs": 0, "near": 0, "cer": 0.0, "nosp": 0.0, "other": 0, "clips": 0}
for clip in json.load(open(manifest, encoding="utf-8")):
    signals, spots = {}, []
    with open(os.path.join(out_dir, clip["id"] + ".jsonl"), encoding="utf-8") as lines:
        for line in lines:
            record = json.loads(line)
            if "spot" in record:
                spots.append(record["spot"])
                continue
            signal = signals.setdefault(record["signal"], {"freq": record["freq"], "text": ""})
            signal["freq"] = record["freq"]
            if "char" in record:
                signal["text"] += record["char"]
    reported = {k: s for k, s in signals.items() if s["text"].strip()}
    near = {k: s for k, s in reported.items() if abs(s["freq"] - clip["tone_hz"]) <= NEAR_HZ}
    copy = collapsed(" ".join(reported[k]["text"] for k in sorted(near)))
    reference = collapsed(clip["text"])
    rate = cer(reference, copy)
    nosp = cer(reference.replace(" ", ""), copy.replace(" ", ""))
    other = sum(len(s["text"].replace(" ", "")) for k, s in reported.items() if k not in near)
    calls = []
    for spot in spots:
        m = re.match(r"DX de \S+ +([0-9.]+) +(\S+) ", spot)
        if m:
            off_hz = (float(m.group(1)) - dial_khz) * 1000.0
            mark = "" if abs(off_hz - clip["tone_hz"]) <= 100.0 else "(off station)"
            calls.append(m.group(2) + mark)
    scored = clip.get("score") is True
    name = clip["id"] + ("" if scored else " *")
    print("%-30s %5d %7d %7.1f%% %7.1f%% %6d  %s" % (name, len(reported), len(near), 100 * rate, 100 * nosp,
                                                    other, " ".join(calls) or "-"))
    if scored:
        sums["clips"] += 1
        sums["sigs"] += len(reported)
        sums["near"] += len(near)
        sums["cer"] += rate
        sums["nosp"] += nosp
        sums["other"] += other
n = max(1, sums["clips"])
print("%-30s %5.1f %7.1f %7.1f%% %7.1f%% %6.0f" % ("mean of %d scored clips" % sums["clips"], sums["sigs"] / n,
      sums["near"] / n, 100 * sums["cer"] / n, 100 * sums["nosp"] / n, sums["other"] / n))
print("sigs: signals that reported text; station: of those, within %.0f Hz of the clip's tone;" % NEAR_HZ)
print("CER: the station's copy against the transcript (capped at 100 %); other: characters of the other signals;")
print("* transcript doubtful, not in the mean; a spot more than 100 Hz from the station is marked.")
EOF
