#!/usr/bin/env bash
# Checks that two dahrx builds decode byte for byte alike: a change meant to
# leave the copy as it was (a faster loop, a new layout) must not move a
# single character. Renders part of the quality corpus (every Nth grid
# recording and every recording of the other sections), part of the
# contacts, and takes the real clips in place; decodes each with both
# programs with soft decisions over 200-2000 Hz, with soft decisions at the
# given tone, with JSON and provisional records, and on the key-down path
# (--hard) with JSON; and lists every file and option set whose output or exit status
# differs. Exit status 0 when none does.
#
#   bench/quality/same_output.sh BEFORE_DAHRX AFTER_DAHRX [options]
#
#   --build DIR   CMake build folder holding bench/quality/dahq_gen
#                 (default: build)
#   --every N     every Nth grid recording and contact (default 4)
#   --real DIR    folder of the real clips and their manifest.json
#                 (default: ../shared/corpus/real from the repository top;
#                 none if it is missing)
#   --jobs N      parallel decodes (default 4)
#   --keep        keep the recordings and outputs
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
build_dir=build
every=4
real="$top/../shared/corpus/real"
jobs=4
keep=0
programs=()
die() { echo "same_output.sh: $*" >&2; exit 1; }
need_value() { [[ $# -ge 2 && -n "$2" ]] || die "option $1 needs a value"; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) need_value "$@"; build_dir="$2"; shift 2 ;;
    --every) need_value "$@"; every="$2"; shift 2 ;;
    --real) need_value "$@"; real="$2"; shift 2 ;;
    --jobs) need_value "$@"; jobs="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) programs+=("$1"); shift ;;
  esac
done
[[ ${#programs[@]} -eq 2 ]] || die "give the dahrx before and the dahrx after"
[[ "$every" =~ ^[1-9][0-9]*$ ]] || die "--every needs a positive whole number"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die "--jobs needs a positive whole number"
gen="$build_dir/bench/quality/dahq_gen"
[[ -x "$gen" ]] || die "$gen not found (build the tree first, or pass --build)"
for program in "${programs[@]}"; do [[ -x "$program" ]] || die "$program not found or not executable"; done
before="$(cd "$(dirname "${programs[0]}")" && pwd)/$(basename "${programs[0]}")"
after="$(cd "$(dirname "${programs[1]}")" && pwd)/$(basename "${programs[1]}")"

work="$(mktemp -d "${TMPDIR:-/tmp}/dahsame.XXXXXX")"
if [[ $keep -eq 1 ]]; then echo "Recordings and outputs kept in $work" >&2; else trap 'rm -rf "$work"' EXIT; fi
mkdir -p "$work/corpus" "$work/contacts" "$work/out"
"$gen" corpus --out "$work/corpus" --manifest-only --seed 1 --files-per-cell 1 >/dev/null 2>&1
"$gen" contacts --out "$work/contacts" --manifest-only --seed 1 >/dev/null 2>&1

# One line per file: kind, id (or path), tone.
list="$work/list.txt"
tail -n +2 "$work/corpus/manifest.tsv" |
  awk -F'\t' -v n="$every" '$2 != "grid" || $1 % n == 0 { print "corpus", $1, $7 }' >"$list"
tail -n +2 "$work/contacts/manifest.tsv" |
  awk -F'\t' -v n="$every" '$1 % n == 0 { print "contacts", $1, $7 }' >>"$list"
if [[ -f "$real/manifest.json" ]]; then
  python3 -c 'import json, sys
for clip in json.load(open(sys.argv[1] + "/manifest.json")):
    print("real", sys.argv[1] + "/" + clip["file"], round(clip["tone_hz"]))' "$real" >>"$list"
fi

decode_one() {
  local kind="$1" id="$2" tone_hz="$3" file name
  if [[ "$kind" == real ]]; then
    file="$id"
    name="real_$(basename "$id" .wav)"
  else
    "$GEN" "$kind" --out "$WORK/$kind" --id "$id" --seed 1 $([[ "$kind" == corpus ]] && echo --files-per-cell 1) \
      >/dev/null 2>&1 || { echo "cannot render $kind recording $id" >&2; return 255; }
    file=$(awk -F'\t' -v id="$id" '$1 == id { print $9 }' "$WORK/$kind/manifest.tsv")
    file="$WORK/$kind/$file"
    name="${kind}_$id"
  fi
  local sets=("--soft --freq-min 200 --freq-max 2000" "--soft --freq $tone_hz"
              "--soft --json --provisional --freq-min 200 --freq-max 2000" "--hard --json --freq-min 200 --freq-max 2000")
  local k=0 options side program
  for options in "${sets[@]}"; do
    for side in before after; do
      program=$BEFORE
      [[ $side == after ]] && program=$AFTER
      # shellcheck disable=SC2086  # the option sets are split into words on purpose
      { "$program" --file "$file" $options 2>/dev/null; echo "status $?"; } >"$WORK/out/$name.$k.$side"
    done
    cmp -s "$WORK/out/$name.$k.before" "$WORK/out/$name.$k.after" || echo "differs: $name with $options"
    k=$((k + 1))
  done
  [[ "$kind" == real || "$KEEP" -eq 1 ]] || rm -f "$file"
}
export -f decode_one
export GEN="$gen" WORK="$work" BEFORE="$before" AFTER="$after" KEEP="$keep"

xargs -P "$jobs" -L 1 bash -c 'decode_one "$@"' _ <"$list" | tee "$work/differs.txt"
files=$(wc -l <"$list")
differing=$(wc -l <"$work/differs.txt")
echo "$files files, 4 option sets each: $differing decodes differ"
[[ "$differing" -eq 0 ]]
