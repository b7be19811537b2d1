#!/usr/bin/env bash
# Scores dahrx on real off-air recordings: every clip that the folder's
# manifest.json marks "score": true is decoded with --freq set to its tone,
# and again with the tone left to dahrx, and each mode gets a table of CER
# per clip (white space collapsed, and all white space removed) with the
# mean over the clips; each clip is capped at 100 %.
#
#   bench/quality/real_clips.sh [CORPUS_DIR] [options]
#
#   CORPUS_DIR      folder of manifest.json and the clips
#                   (default: ../shared/corpus/real from the repository top)
#   --build DIR     CMake build folder (default: build)
#   --dahrx PATH    decoder to measure (default BUILD/tools/rx/dahrx)
#   --tools DIR     folder of dahq_score (default BUILD/bench/quality)
#   --mode MODE     freq, search or both (default both)
#   --out DIR       where the tables and per-clip CSV files go
#                   (default: BUILD/real-clip-results)
#   --timeout-s N   a decoder run taking longer counts as failed (default 120)
#   --hard          decode with dahrx --hard (the key-down decisions)
#   --soft          decode with dahrx --soft (soft decisions, dahrx's default)
#
# The clips are read in place; nothing is copied into the repository.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
corpus=""
build_dir=build
dahrx=""
tools=""
mode=both
out_dir=""
timeout_s=120
path_option=""

die() { echo "real_clips.sh: $*" >&2; exit 1; }
need_value() { [[ $# -ge 2 && -n "$2" ]] || die "option $1 needs a value"; }

while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) need_value "$@"; build_dir="$2"; shift 2 ;;
    --dahrx) need_value "$@"; dahrx="$2"; shift 2 ;;
    --tools) need_value "$@"; tools="$2"; shift 2 ;;
    --mode) need_value "$@"; mode="$2"; shift 2 ;;
    --out) need_value "$@"; out_dir="$2"; shift 2 ;;
    --timeout-s) need_value "$@"; timeout_s="$2"; shift 2 ;;
    --hard|--soft) path_option="$1"; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) [[ -z "$corpus" ]] || die "more than one corpus folder given"; corpus="$1"; shift ;;
  esac
done

case "$mode" in
  freq) modes=(freq) ;;
  search) modes=(search) ;;
  both) modes=(freq search) ;;
  *) die "--mode is freq, search or both" ;;
esac
[[ "$timeout_s" =~ ^[1-9][0-9]*$ ]] || die "--timeout-s needs a positive whole number"
corpus="${corpus:-$top/../shared/corpus/real}"
[[ -f "$corpus/manifest.json" ]] || die "$corpus/manifest.json not found"
corpus="$(cd "$corpus" && pwd)"
dahrx="${dahrx:-$build_dir/tools/rx/dahrx}"
tools="${tools:-$build_dir/bench/quality}"
out_dir="${out_dir:-$build_dir/real-clip-results}"
for program in "$dahrx" "$tools/dahq_score"; do
  [[ -x "$program" ]] || die "$program not found or not executable (build the tree first, or pass --dahrx/--tools)"
done
command -v python3 >/dev/null || die "python3 is needed to read manifest.json"

work="$(mktemp -d "${TMPDIR:-/tmp}/dahq-real.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out_dir"

# The scorer's manifest format: the clip's id goes in the condition column,
# its approximate speed in the wpm column.
python3 - "$corpus/manifest.json" "$work/manifest.tsv" <<'EOF'
import json, sys
clips = [c for c in json.load(open(sys.argv[1], encoding="utf-8")) if c.get("score") is True]
if not clips:
    sys.exit("no clip in the manifest is marked for scoring")
with open(sys.argv[2], "w", encoding="utf-8") as out:
    out.write("id\tsection\tcondition\twpm\tsnr_db\tformat\ttone_hz\tduration_s\tfile\ttext\n")
    for n, c in enumerate(clips):
        fields = [n, "real", c["id"], int(round(c.get("approx_wpm", 0))), 0, "wav",
                  c["tone_hz"], c.get("duration_s", 0), c["file"], " ".join(c["text"].split())]
        if any("\t" in str(f) or "\n" in str(f) for f in fields):
            sys.exit("clip %s: tab or line break in a field" % c["id"])
        out.write("\t".join(str(f) for f in fields) + "\n")
EOF

version="$(timeout 2 "$dahrx" --version 2>/dev/null | head -n 1 || true)"
for m in "${modes[@]}"; do
  results="$work/$m"
  mkdir -p "$results"
  tail -n +2 "$work/manifest.tsv" | while IFS=$'\t' read -r id _ _ _ _ _ tone_hz _ file _; do
    args=(--file "$corpus/$file")
    [[ "$m" == freq ]] && args+=(--freq "$tone_hz")
    [[ -n "$path_option" ]] && args+=("$path_option")
    TIMEFORMAT='%U %S'
    { time {
        rc=0
        timeout "$timeout_s" "$dahrx" "${args[@]}" >"$results/$id.txt" 2>"$results/$id.err" </dev/null || rc=$?
        echo "$rc" >"$results/$id.rc"
      }; } 2>"$results/$id.cpu"
  done
  if [[ "$m" == freq ]]; then tuning="tone given with --freq"; else tuning="tone found by dahrx"; fi
  if [[ "$path_option" == --hard ]]; then tuning+=", key-down decisions"; else tuning+=", soft decisions"; fi
  "$tools/dahq_score" --clips --manifest "$work/manifest.tsv" --results "$results" \
    --files-csv "$out_dir/files-$m.csv" \
    --title "Real clips ($corpus): ${version:-unknown decoder version}, $tuning" >"$out_dir/table-$m.txt"
  cat "$out_dir/table-$m.txt"
  echo
done
echo "Figures: $out_dir/table-*.txt, per-clip text in $out_dir/files-*.csv"
