#!/usr/bin/env bash
# CPU load of tarvik while it decodes live audio: the process's CPU time
# (user + system, from /proc/PID/stat) over a measuring window while a dahtx
# transmission is played into the capture source, under Xvfb and a private
# PulseAudio server at 48000 Hz.
#   bench/tarvik_cpu.sh [BUILD_DIR] [SECONDS]     (defaults: build, 60)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
seconds=${2:-60}
tarvik=$build/app/shell/tarvik
dahtx=$build/tools/tx/dahtx

if [ "${TARVIK_CPU_INNER:-}" != 1 ]; then
  exec env TARVIK_CPU_INNER=1 xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" \
    "$top/tools/testenv/with_audio.sh" "$0" "$build" "$seconds"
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

awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
  wall = t1 - t0; cpu = c / hz
  printf "tarvik: %.2f s CPU in %.1f s of decoding at 48000 Hz = %.1f%% of one core\n", cpu, wall, 100 * cpu / wall
}'
