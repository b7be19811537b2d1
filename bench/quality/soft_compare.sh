#!/usr/bin/env bash
# Hard against soft decisions, side by side: renders the sets below with
# dahq_gen, decodes every file with dahrx --hard and with dahrx (tone given)
# and prints the character error rate of each, white space ignored.
#
#   bench/quality/soft_compare.sh [BUILD_DIR] [--jobs N] [--texts N] [--seed N] [--out DIR] [--keep]
#
#   snr      20 WPM, +3 to -12 dB in 1.5 dB steps
#   hand     20 WPM, +10 dB, mark and gap spread 8, 15 and 25 %
#   fading   20 WPM, +10 dB, 10 and 20 dB deep, 1 Hz (fast) and 0.2 Hz (slow)
#   speed    5 to 60 WPM, +3 dB
#   qrm      20 WPM, +10 dB, a second station 150 Hz away, 6 dB stronger or weaker
#   drift    20 WPM, 0 dB, the tone drifting 0.5 or 1 Hz/s
# Each cell holds --texts recordings (default 10), each with its own text.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir=""
jobs=4
texts=10
seed=11
out_dir=""
keep=0
die() { echo "soft_compare.sh: $*" >&2; exit 1; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    --jobs) jobs="${2:?--jobs needs a value}"; shift 2 ;;
    --texts) texts="${2:?--texts needs a value}"; shift 2 ;;
    --seed) seed="${2:?--seed needs a value}"; shift 2 ;;
    --out) out_dir="${2:?--out needs a value}"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) build_dir="$1"; shift ;;
  esac
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die "--jobs needs a positive whole number"
[[ "$texts" =~ ^[1-9][0-9]*$ ]] || die "--texts needs a positive whole number"
[[ "$seed" =~ ^[0-9]+$ ]] || die "--seed needs a whole number"
build_dir="${build_dir:-build}"
gen="$build_dir/bench/quality/dahq_gen"
dahrx="$build_dir/tools/rx/dahrx"
for program in "$gen" "$dahrx"; do [[ -x "$program" ]] || die "$program not found (build the tree first)"; done
out_dir="${out_dir:-$build_dir/soft-compare}"
mkdir -p "$out_dir"
work="$(mktemp -d "${TMPDIR:-/tmp}/dahsoft.XXXXXX")"
if [[ $keep -eq 1 ]]; then echo "Decodes kept in $work" >&2; else trap 'rm -rf "$work"' EXIT; fi

# Texts and tones from a corpus manifest, so they are the benchmark's own traffic.
mkdir -p "$work/texts"
"$gen" corpus --out "$work/texts" --manifest-only --seed "$seed" --chars 30 --files-per-cell 1 >/dev/null
mapfile -t rows < <(awk -F'\t' 'NR > 1 && $2 == "grid" && $3 == "clean" { print $7 "\t" $10 }' "$work/texts/manifest.tsv" |
  head -n "$texts")
[[ ${#rows[@]} -eq $texts ]] || die "the corpus holds fewer than $texts texts"

# One line per recording: set, label, wpm, dahq_gen options.
plan="$work/plan.tsv"
{
  for snr in 3 1.5 0 -1.5 -3 -4.5 -6 -7.5 -9 -10.5 -12; do echo -e "snr\t$snr dB\t20\t--snr $snr"; done
  for j in 0.08 0.15 0.25; do echo -e "hand\tspread $j\t20\t--snr 10 --element-jitter $j --gap-jitter $j"; done
  for depth in 10 20; do
    echo -e "fading\t$depth dB 1 Hz\t20\t--snr 10 --fade-db $depth --fade-period-s 1"
    echo -e "fading\t$depth dB 0.2 Hz\t20\t--snr 10 --fade-db $depth --fade-period-s 5"
  done
  for wpm in 5 10 15 20 25 30 40 50 60; do echo -e "speed\t$wpm WPM\t$wpm\t--snr 3"; done
  for level in 6 -6; do echo -e "qrm\t150 Hz, ${level} dB\t20\t--snr 10 --qrm-offset-hz 150 --qrm-db $level"; done
  for rate in 0.5 1; do echo -e "drift\t$rate Hz/s\t20\t--snr 0 --drift-hz-per-s $rate"; done
} >"$plan"

jobs_file="$work/jobs.tsv"
n=0
while IFS=$'\t' read -r set label wpm options; do
  for ((k = 0; k < texts; ++k)); do
    IFS=$'\t' read -r tone text <<<"${rows[$k]}"
    echo -e "$n\t$set\t$label\t$wpm\t$tone\t$text\t$options"
    n=$((n + 1))
  done
done <"$plan" >"$jobs_file"

decode_one() {
  local id="$1" wpm="$2" tone="$3" text="$4" options="$5"
  local wav="$WORK/$id.wav"
  # shellcheck disable=SC2086  # options are the plan's own flags
  "$GEN" render --out "$wav" --over "$wpm:$text" --freq "$tone" --seed "$((SEED * 1000 + id))" $options >/dev/null 2>&1
  local TIMEFORMAT='%U %S'
  { time "$DAHRX" --file "$wav" --freq "$tone" --hard >"$WORK/$id.hard" 2>/dev/null; } 2>"$WORK/$id.hard.cpu"
  { time "$DAHRX" --file "$wav" --freq "$tone" >"$WORK/$id.soft" 2>/dev/null; } 2>"$WORK/$id.soft.cpu"
  soxi -D "$wav" >"$WORK/$id.len" 2>/dev/null || echo 0 >"$WORK/$id.len"
  rm -f "$wav"
}
export -f decode_one
export GEN="$gen" DAHRX="$dahrx" WORK="$work" SEED="$seed"
awk -F'\t' '{ print $1 "\t" $4 "\t" $5 "\t" $6 "\t" $7 }' "$jobs_file" |
  xargs -P "$jobs" -d '\n' -n 1 bash -c 'IFS=$'"'"'\t'"'"' read -r a b c d e <<<"$1"; decode_one "$a" "$b" "$c" "$d" "$e"' _

python3 "$here/soft_table.py" "$jobs_file" "$work" | tee "$out_dir/table.txt"
