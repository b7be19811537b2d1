#!/usr/bin/env bash
# Contacts on one frequency: renders dahq_gen's contacts (two or three
# stations taking turns, 10-45 WPM each, tones within 50 Hz of the first
# sender's, levels within 8 dB, 0.5-3 s pauses; single senders speeding up
# through a long over or turning the keyer mid-sentence; three overs at
# 32/16/28 WPM) at +10 to -6 dB, 8000 and 48000 Hz, decodes every file with
# dahrx --hard and dahrx (soft decisions), each with --freq set to the first sender's tone
# and with the tone search, and prints the CER with white space removed per
# SNR and per contact, with the worst contact.
#
#   bench/quality/qso.sh [BUILD_DIR] [options]
#
#   --jobs N            parallel decodes (default 4)
#   --seed N            corpus seed (default 1)
#   --contacts N        contacts of two or three stations (default 12)
#   --speed-changes N   senders of each speed-change kind (default 6)
#   --dahrx PATH        decoder to measure (default BUILD_DIR/tools/rx/dahrx)
#   --dahrx-args "ARGS" more dahrx options for every decode
#   --timeout-s N       a decode taking longer counts as failed (default 120)
#   --out DIR           where table.txt goes (default BUILD_DIR/qso-results)
#   --keep              keep the recordings and decoded text
#
# The example is also rendered with dahtx and sox as an operator would make
# it (noiseless, 8000 Hz), when both are there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir=""
jobs=4
seed=1
contacts=12
speed_changes=6
dahrx=""
dahrx_args=""
timeout_s=120
out_dir=""
keep=0
die() { echo "qso.sh: $*" >&2; exit 1; }
need_value() { [[ $# -ge 2 && -n "$2" ]] || die "option $1 needs a value"; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    --jobs) need_value "$@"; jobs="$2"; shift 2 ;;
    --seed) need_value "$@"; seed="$2"; shift 2 ;;
    --contacts) need_value "$@"; contacts="$2"; shift 2 ;;
    --speed-changes) need_value "$@"; speed_changes="$2"; shift 2 ;;
    --dahrx) need_value "$@"; dahrx="$2"; shift 2 ;;
    --dahrx-args) need_value "$@"; dahrx_args="$2"; shift 2 ;;
    --timeout-s) need_value "$@"; timeout_s="$2"; shift 2 ;;
    --out) need_value "$@"; out_dir="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) [[ -z "$build_dir" ]] || die "more than one build folder given"; build_dir="$1"; shift ;;
  esac
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die "--jobs needs a positive whole number"
[[ "$seed" =~ ^[0-9]+$ ]] || die "--seed needs a whole number"
[[ "$contacts" =~ ^[0-9]+$ ]] || die "--contacts needs a whole number"
[[ "$speed_changes" =~ ^[0-9]+$ ]] || die "--speed-changes needs a whole number"
[[ "$timeout_s" =~ ^[1-9][0-9]*$ ]] || die "--timeout-s needs a positive whole number"
build_dir="${build_dir:-build}"
gen="$build_dir/bench/quality/dahq_gen"
dahrx="${dahrx:-$build_dir/tools/rx/dahrx}"
dahtx="$build_dir/tools/tx/dahtx"
for program in "$gen" "$dahrx"; do [[ -x "$program" ]] || die "$program not found (build the tree first)"; done
dahrx="$(cd "$(dirname "$dahrx")" && pwd)/$(basename "$dahrx")"
out_dir="${out_dir:-$build_dir/qso-results}"
mkdir -p "$out_dir"
work="$(mktemp -d "${TMPDIR:-/tmp}/dahqso.XXXXXX")"
if [[ $keep -eq 1 ]]; then echo "Recordings and decodes kept in $work" >&2; else trap 'rm -rf "$work"' EXIT; fi
mkdir -p "$work/corpus" "$work/results"
gen_args="--seed $seed --contacts $contacts --speed-changes $speed_changes"
# shellcheck disable=SC2086  # validated numbers
"$gen" contacts --out "$work/corpus" --manifest-only $gen_args 2>/dev/null
manifest="$work/corpus/manifest.tsv"

# The example exactly as it was first reported: three dahtx files joined
# with two seconds of silence after each.
if [[ -x "$dahtx" ]] && command -v sox >/dev/null; then
  id=$(($(wc -l <"$manifest") - 1))
  tx="$work/corpus/dahtx"
  mkdir -p "$tx"
  "$dahtx" --text "CQ CQ DE W1AW W1AW K" --wpm 32 --rate 8000 --freq 700 --output "$tx/a.wav" 2>/dev/null
  "$dahtx" --text "W1AW DE K9XYZ K9XYZ UR 579 579 K" --wpm 16 --rate 8000 --freq 700 --output "$tx/b.wav" 2>/dev/null
  "$dahtx" --text "K9XYZ DE W1AW TNX UR 599 BK" --wpm 28 --rate 8000 --freq 700 --output "$tx/c.wav" 2>/dev/null
  sox -n -r 8000 -c 1 -e float -b 32 "$tx/s.wav" trim 0 2
  sox "$tx/a.wav" "$tx/s.wav" "$tx/b.wav" "$tx/s.wav" "$tx/c.wav" "$tx/s.wav" "$work/corpus/$id.wav"
  text="CQ CQ DE W1AW W1AW K W1AW DE K9XYZ K9XYZ UR 579 579 K K9XYZ DE W1AW TNX UR 599 BK"
  printf '%s\texample\texample02 32/16/28 WPM from dahtx\t32\t99\tf32-8000-mono\t700\t0\t%s.wav\t%s\n' \
    "$id" "$id" "$text" >>"$manifest"
fi

# Every recording once, then its four decodes; the file is deleted after.
decode_one() {
  local id="$1" tone="$2" file="$3"
  local wav="$CORPUS/$file"
  if [[ ! -f "$wav" ]]; then
    # shellcheck disable=SC2086
    "$GEN" contacts --out "$CORPUS" --id "$id" $GEN_ARGS 2>/dev/null || { echo "cannot render recording $id" >&2; return 255; }
  fi
  local tuning path args
  for tuning in freq search; do
    for path in hard soft; do
      args=(--file "$wav")
      [[ $tuning == freq ]] && args+=(--freq "$tone")
      [[ $path == hard ]] && args+=(--hard)
      # shellcheck disable=SC2206  # the extra options are split into words on purpose
      [[ -n "$DAHRX_ARGS" ]] && args+=($DAHRX_ARGS)
      local rc=0
      timeout "$TIMEOUT_S" "$DAHRX" "${args[@]}" >"$RESULTS/$id.$tuning-$path.txt" 2>/dev/null </dev/null || rc=$?
      echo "$rc" >"$RESULTS/$id.$tuning-$path.rc"
    done
  done
  [[ "$KEEP" -eq 1 ]] || rm -f "$wav"
}
export -f decode_one
export GEN="$gen" GEN_ARGS="$gen_args" DAHRX="$dahrx" CORPUS="$work/corpus" RESULTS="$work/results" \
  DAHRX_ARGS="$dahrx_args" TIMEOUT_S="$timeout_s" KEEP="$keep"

start_s=$SECONDS
tail -n +2 "$manifest" | cut -f 1,7,9 | tr '\t' ' ' | xargs -P "$jobs" -L 1 bash -c 'decode_one "$@"' _
wall_s=$((SECONDS - start_s))

version="$(timeout 2 "$dahrx" --version 2>/dev/null | head -n 1 || true)"
{
  echo "QSO benchmark: ${version:-unknown decoder version}, seed $seed${dahrx_args:+, options $dahrx_args}"
  echo
  python3 "$here/qso_table.py" "$manifest" "$work/results"
  echo "Wall time, rendering and decoding: ${wall_s} s with $jobs parallel jobs"
} | tee "$out_dir/table.txt"
