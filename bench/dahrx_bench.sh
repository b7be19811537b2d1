#!/usr/bin/env bash
# Whole-process throughput of dahrx: decodes a 1-minute and a 10-minute
# 16-bit mono WAV file and reports the real-time factor (audio seconds per
# second of wall time) and the peak resident memory of each run. The two
# peaks should match: the reader streams the file in fixed blocks.
#
#   bench/dahrx_bench.sh [BUILD_DIR] [options] [-- DAHRX_OPTIONS...]
#
#   --rate HZ     sample rate of the files (default 48000)
#   --repeat N    runs of each file; the fastest is reported, since other
#                 work on a shared machine only ever slows a run (default 1)
#   --core N      pin dahrx to this CPU with taskset (default: not pinned)
#   DAHRX_OPTIONS decoder options, for example --soft --freq-min 200
#                 --freq-max 2000 (default: none)
#
# Needs dahtx, sox and GNU time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
rate=48000
repeat=1
core=""
die() { echo "dahrx_bench: $*" >&2; exit 1; }
need_value() { [[ $# -ge 2 && -n "$2" ]] || die "option $1 needs a value"; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    --rate) need_value "$@"; rate=$2; shift 2 ;;
    --repeat) need_value "$@"; repeat=$2; shift 2 ;;
    --core) need_value "$@"; core=$2; shift 2 ;;
    --) shift; break ;;
    -*) die "unknown option $1" ;;
    *) build=$1; shift ;;
  esac
done
[[ "$rate" =~ ^[1-9][0-9]*$ ]] || die "--rate needs a positive whole number"
[[ "$repeat" =~ ^[1-9][0-9]*$ ]] || die "--repeat needs a positive whole number"
[[ -z "$core" || "$core" =~ ^[0-9]+$ ]] || die "--core needs a CPU number"
dahrx=$build/tools/rx/dahrx
dahtx=$build/tools/tx/dahtx
for tool in "$dahrx" "$dahtx" /usr/bin/time "$(command -v sox)"; do
  [ -x "$tool" ] || die "missing $tool"
done
pin=()
if [[ -n "$core" ]]; then
  command -v taskset >/dev/null || die "--core needs taskset"
  pin=(taskset -c "$core")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/dahrx_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One minute of keyed text at 20 WPM, then ten copies of it end to end.
text=$(printf 'CQ CQ DE DAHDIT TEST K %.0s' $(seq 1 12))
"$dahtx" --text "$text" --rate "$rate" --output "$work/cw.wav" 2>/dev/null
sox "$work/cw.wav" -b 16 -e signed-integer "$work/1min.wav" trim 0 60 pad 0 "$(sox --i -D "$work/cw.wav" | awk '{d=60-$1; print (d>0?d:0)}')"
sox $(for i in $(seq 1 10); do echo "$work/1min.wav"; done) "$work/10min.wav"

echo "dahrx ${*:-(no options)} at $rate Hz, fastest of $repeat run(s)${core:+ on CPU $core}"
printf '%-8s %10s %10s %10s %12s\n' file audio_s wall_s rtf peak_rss_kb
for name in 1min 10min; do
  file=$work/$name.wav
  audio_s=$(sox --i -D "$file")
  best=""
  for _ in $(seq 1 "$repeat"); do
    # GNU time reports wall time in hundredths only; the clock is read around it.
    start_ns=$(date +%s%N)
    /usr/bin/time -v -o "$work/time.txt" "${pin[@]}" "$dahrx" --file "$file" "$@" > "$work/out.txt" 2>/dev/null
    wall=$(awk -v a="$start_ns" -v b="$(date +%s%N)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    if [[ -z "$best" ]] || awk -v w="$wall" -v b="$best" 'BEGIN { exit !(w < b) }'; then
      best=$wall
      rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    fi
  done
  rtf=$(awk -v a="$audio_s" -v w="$best" 'BEGIN { printf "%.1f", (w > 0 ? a / w : 0) }')
  printf '%-8s %10.1f %10.3f %10s %12s\n' "$name" "$audio_s" "$best" "$rtf" "$rss"
done
echo "decoded (first 80 characters of the 10-minute run): $(head -c 80 "$work/out.txt")"
