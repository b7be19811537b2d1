#!/usr/bin/env bash
# Decoding quality benchmark: generates a corpus of CW recordings with known
# text, decodes every file with dahrx in parallel and prints the character
# and word error rates by condition, speed and SNR, plus the decoding speed.
#
#   bench/quality/run.sh [BUILD_DIR] [options]
#
#   BUILD_DIR       CMake build folder holding tools/rx/dahrx and
#                   bench/quality/dahq_gen (default: build)
#   --out DIR       where table.txt, quality.csv, files.csv and the plot go
#                   (default: BUILD_DIR/quality-results)
#   --jobs N        parallel decoders (default 2)
#   --no-freq       let dahrx find the tone instead of passing --freq
#   --smoke         one short file per condition and per WAV layout
#   --seed N        corpus seed (default 1)
#   --chars N       text length of each file (default 30)
#   --files-per-cell N  recordings per condition, speed and SNR (default 3)
#   --lead-in-s S   noise only before the first element of each file (default 1)
#   --keep          keep the generated corpus and raw outputs
#   --timeout-s N   a decoder run taking longer counts as failed (default 120)
#   --dahrx PATH    decoder to measure (default BUILD_DIR/tools/rx/dahrx)
#   --dahrx-args "ARGS"  more dahrx options for every file, for example
#                   "--fading-envelope --matched-bandwidth"
#   --tools DIR     folder of dahq_gen and dahq_score
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir=""
out_dir=""
jobs=2
use_freq=1
smoke=0
seed=1
chars=30
files_per_cell=3
lead_in_s=1
timeout_s=120
keep=0
dahrx=""
dahrx_args=""
tools=""

die() { echo "run.sh: $*" >&2; exit 1; }
need_value() { [[ $# -ge 2 && -n "$2" ]] || die "option $1 needs a value"; }

while [[ $# -gt 0 ]]; do
  case "$1" in
    --out) need_value "$@"; out_dir="$2"; shift 2 ;;
    --jobs) need_value "$@"; jobs="$2"; shift 2 ;;
    --no-freq) use_freq=0; shift ;;
    --smoke) smoke=1; shift ;;
    --seed) need_value "$@"; seed="$2"; shift 2 ;;
    --chars) need_value "$@"; chars="$2"; shift 2 ;;
    --files-per-cell) need_value "$@"; files_per_cell="$2"; shift 2 ;;
    --lead-in-s) need_value "$@"; lead_in_s="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --timeout-s) need_value "$@"; timeout_s="$2"; shift 2 ;;
    --dahrx) need_value "$@"; dahrx="$2"; shift 2 ;;
    --dahrx-args) need_value "$@"; dahrx_args="$2"; shift 2 ;;
    --tools) need_value "$@"; tools="$2"; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) [[ -z "$build_dir" ]] || die "more than one build folder given"; build_dir="$1"; shift ;;
  esac
done

[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die "--jobs needs a positive whole number"
[[ "$seed" =~ ^[0-9]+$ ]] || die "--seed needs a whole number"
[[ "$chars" =~ ^[1-9][0-9]*$ ]] || die "--chars needs a positive whole number"
[[ "$files_per_cell" =~ ^[1-9][0-9]*$ ]] || die "--files-per-cell needs a positive whole number"
[[ "$lead_in_s" =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "--lead-in-s needs a number of seconds, 0 or more"
[[ "$timeout_s" =~ ^[1-9][0-9]*$ ]] || die "--timeout-s needs a positive whole number"
build_dir="${build_dir:-build}"
dahrx="${dahrx:-$build_dir/tools/rx/dahrx}"
tools="${tools:-$build_dir/bench/quality}"
out_dir="${out_dir:-$build_dir/quality-results}"
for program in "$dahrx" "$tools/dahq_gen" "$tools/dahq_score"; do
  [[ -x "$program" ]] || die "$program not found or not executable (build the tree first, or pass --dahrx/--tools)"
done
dahrx="$(cd "$(dirname "$dahrx")" && pwd)/$(basename "$dahrx")"

work="$(mktemp -d "${TMPDIR:-/tmp}/dahq.XXXXXX")"
if [[ $keep -eq 1 ]]; then
  echo "Corpus and raw outputs kept in $work" >&2
else
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/corpus" "$work/results" "$out_dir"

# Only the manifest is written up front; each job renders its own file,
# decodes it and deletes it (unless --keep), so the corpus never sits on
# disk whole and generation runs in parallel too.
generate_args="--seed $seed --chars $chars --files-per-cell $files_per_cell --lead-in-s $lead_in_s"
[[ $smoke -eq 1 ]] && generate_args+=" --smoke"
# shellcheck disable=SC2086  # the arguments are validated numbers and flags
"$tools/dahq_gen" corpus --out "$work/corpus" --manifest-only $generate_args

# CPU time is the decoder's alone (bash's time over the child: user + system).
decode_one() {
  local id="$1" tone_hz="$2" file="$3"
  # shellcheck disable=SC2086
  "$GEN" corpus --out "$CORPUS" --id "$id" $GEN_ARGS || { echo "cannot render recording $id" >&2; return 255; }
  local args=(--file "$CORPUS/$file")
  [[ "$USE_FREQ" -eq 1 ]] && args+=(--freq "$tone_hz")
  # shellcheck disable=SC2206  # the extra options are split into words on purpose
  [[ -n "$DAHRX_ARGS" ]] && args+=($DAHRX_ARGS)
  local TIMEFORMAT='%U %S'
  { time {
      timeout "$TIMEOUT_S" "$DAHRX" "${args[@]}" >"$RESULTS/$id.txt" 2>"$RESULTS/$id.err"
      echo $? >"$RESULTS/$id.rc"
    }; } 2>"$RESULTS/$id.cpu"
  [[ "$KEEP" -eq 1 ]] || rm -f "$CORPUS/$file"
}
export -f decode_one
export GEN="$tools/dahq_gen" GEN_ARGS="$generate_args" DAHRX="$dahrx" CORPUS="$work/corpus" \
  RESULTS="$work/results" USE_FREQ="$use_freq" KEEP="$keep" TIMEOUT_S="$timeout_s" \
  DAHRX_ARGS="$dahrx_args"

start_s=$SECONDS
tail -n +2 "$work/corpus/manifest.tsv" | cut -f 1,7,9 | tr '\t' ' ' |
  xargs -P "$jobs" -L 1 bash -c 'decode_one "$@"' _
wall_s=$((SECONDS - start_s))

if [[ $use_freq -eq 1 ]]; then tuning="tone given with --freq"; else tuning="tone found by dahrx"; fi
version="$(timeout 2 "$dahrx" --version 2>/dev/null | head -n 1 || true)"
[[ -n "$dahrx_args" ]] && tuning+=", options $dahrx_args"
title="CW decoding quality: ${version:-unknown decoder version}, $tuning, seed $seed"
"$tools/dahq_score" --manifest "$work/corpus/manifest.tsv" --results "$work/results" \
  --csv "$out_dir/quality.csv" --files-csv "$out_dir/files.csv" --plot-data "$out_dir/cer_vs_snr.dat" \
  --title "$title" >"$out_dir/table.txt"
echo "Wall time, rendering and decoding: ${wall_s} s with $jobs parallel jobs" >>"$out_dir/table.txt"
cat "$out_dir/table.txt"

if command -v gnuplot >/dev/null 2>&1; then
  gnuplot -c "$here/plot.gp" "$out_dir/cer_vs_snr.dat" "$out_dir/cer_vs_snr.png" "$tuning"
  echo "Plot: $out_dir/cer_vs_snr.png"
else
  echo "gnuplot not found: no plot (data in $out_dir/cer_vs_snr.dat)"
fi
echo "Figures: $out_dir/table.txt, $out_dir/quality.csv, $out_dir/files.csv"
