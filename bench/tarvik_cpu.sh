#!/usr/bin/env bash
# CPU load of tarvik while it decodes live audio: the process's CPU time
# (user + system, from /proc/PID/stat) over a measuring window while a dahtx
# transmission is played into the capture source, under Xvfb and a private
# PulseAudio server at 48000 Hz.
#   bench/tarvik_cpu.sh [BUILD_DIR] [SECONDS] [MODE]   (defaults: build, 60, none)
# MODE soft decodes with soft decisions (the key-down path then runs beside
# them for the provisional text) and hard with the key-down path alone, both
# searching 200-2000 Hz; without a MODE tarvik runs on its default settings.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
seconds=${2:-60}
mode=${3:-}
case "$mode" in
  ""|soft|hard) ;;
  *) echo "tarvik_cpu: MODE is soft or hard, not $mode" >&2; exit 1 ;;
esac
tarvik=$build/app/shell/tarvik
dahtx=$build/tools/tx/dahtx

if [ "${TARVIK_CPU_INNER:-}" != 1 ]; then
  exec env TARVIK_CPU_INNER=1 xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" \
    "$top/tools/testenv/with_audio.sh" "$0" "$build" "$seconds" "$mode"
fi

work=$(mktemp -d)
tarvik_pid=
player_pid=
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  [ -n "$tarvik_pid" ] && kill "$tarvik_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$dahtx" --text "CQ CQ CQ DE TEST TEST K = RST 599 599 NAME ALEX QTH PARIS = BK" \
  --wpm 20 --freq 800 --amp 0.5 --rate 48000 --output "$work/tx.wav"

if [ -n "$mode" ]; then
  mkdir -p "$work/.tarvik"
  soft=false
  [ "$mode" = soft ] && soft=true
  printf '{"softDecoding": %s, "toneFreqMinHz": 200, "toneFreqMaxHz": 2000}\n' "$soft" >"$work/.tarvik/settings.json"
fi

cd "$work"
HOME=$work "$tarvik" >"$work/tarvik.log" 2>&1 &
tarvik_pid=$!
sleep 3   # window up, capture open
kill -0 "$tarvik_pid"

# The loop ends its own player when it is stopped.
( trap 'kill "$p" 2>/dev/null; exit 0' TERM
  while true; do paplay -d cw_null "$work/tx.wav" & p=$!; wait "$p"; done ) &
player_pid=$!
sleep 2   # signal flowing, decoder settled

cpu_ticks() { awk '{print $14 + $15}' "/proc/$tarvik_pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(date +%s.%N)
c0=$(cpu_ticks)
sleep "$seconds"
c1=$(cpu_ticks)
t1=$(date +%s.%N)

awk -v label="${mode:+ ($mode)}" -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
  wall = t1 - t0; cpu = c / hz
  printf "tarvik%s: %.2f s CPU in %.1f s of decoding at 48000 Hz = %.1f%% of one core\n", label, cpu, wall, 100 * cpu / wall
}'
