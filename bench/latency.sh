#!/usr/bin/env bash
# latency.sh [BUILD_DIR] [DAHRX_ARGS...]: how long after a character is keyed
# dahrx gives its text, final and provisional, at 12, 20 and 35 WPM, with
# the audio fed to standard input at the pace of real time (about two
# minutes). Default arguments: --soft --provisional.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--soft --provisional)
for tool in "$build/tools/rx/dahrx" "$build/tools/tx/dahtx"; do
  [ -x "$tool" ] || { echo "latency: missing $tool" >&2; exit 1; }
done
exec python3 "$top/bench/latency.py" "$build/tools/rx/dahrx" "$build/tools/tx/dahtx" -- "${args[@]}"
