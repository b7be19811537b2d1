#!/usr/bin/env bash
# Installs what the suite needs on Debian 12, builds it, and decodes the
# bundled sample recording with dahrx.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install_deps.sh"
bash "$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "--- decoding samples/qso.wav (transcript in samples/qso.txt) ---"
"$top/build/tools/rx/dahrx" --file "$top/samples/qso.wav"
