#!/usr/bin/env bash
# dahrx_bench.sh [BUILD_DIR]: decodes a 1-minute and a 10-minute 48000 Hz
# 16-bit mono WAV file with the whole dahrx process and reports the
# real-time factor (audio seconds per second of wall time) and the peak
# resident memory of each run. The two peaks should match: the reader
# streams the file in fixed blocks. Needs dahtx, sox and GNU time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
dahrx=$build/tools/rx/dahrx
dahtx=$build/tools/tx/dahtx
for tool in "$dahrx" "$dahtx" /usr/bin/time "$(command -v sox)"; do
  [ -x "$tool" ] || { echo "dahrx_bench: missing $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/dahrx_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One minute of keyed text at 20 WPM, then ten copies of it end to end.
text=$(printf 'CQ CQ DE DAHDIT TEST K %.0s' $(seq 1 12))
"$dahtx" --text "$text" --rate 48000 --output "$work/cw.wav" 2>/dev/null
sox "$work/cw.wav" -b 16 -e signed-integer "$work/1min.wav" trim 0 60 pad 0 "$(sox --i -D "$work/cw.wav" | awk '{d=60-$1; print (d>0?d:0)}')"
sox $(for i in $(seq 1 10); do echo "$work/1min.wav"; done) "$work/10min.wav"

printf '%-8s %10s %10s %10s %12s\n' file audio_s wall_s rtf peak_rss_kb
for name in 1min 10min; do
  file=$work/$name.wav
  audio_s=$(sox --i -D "$file")
  # GNU time reports wall time in hundredths only; the clock is read around it.
  start_ns=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.txt" "$dahrx" --file "$file" > "$work/out.txt" 2>/dev/null
  wall=$(awk -v a="$start_ns" -v b="$(date +%s%N)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  rtf=$(awk -v a="$audio_s" -v w="$wall" 'BEGIN { printf "%.1f", (w > 0 ? a / w : 0) }')
  printf '%-8s %10.1f %10.3f %10s %12s\n' "$name" "$audio_s" "$wall" "$rtf" "$rss"
done
echo "decoded (first 80 characters of the 10-minute run): $(head -c 80 "$work/out.txt")"
