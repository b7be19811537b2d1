#!/usr/bin/env bash
# Makes the bundled sample recording: a short QSO between two stations on
# the same frequency, 800 Hz tone, 10 dB SNR in 2500 Hz, gentle fading,
# 16-bit mono 8000 Hz. The text of every over is exactly what is sent, so
# qso.txt is the exact transcript.
#
#   samples/make_sample.sh [BUILD_DIR [OUT_DIR]]   (default: build, this folder)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
gen="${1:-build}/bench/quality/dahq_gen"
out="${2:-$here}"
[[ -x "$gen" ]] || { echo "make_sample.sh: $gen not found; build the tree first" >&2; exit 1; }

"$gen" render --out "$out/qso.wav" --transcript "$out/qso.txt" --seed 73 \
  --freq 800 --snr 10 --fade-db 4 --fade-period-s 9 \
  --rate 8000 --encoding s16 --channels 1 --over-gap-s 1.2 \
  --over "22:CQ CQ DE DL2ABC DL2ABC K" \
  --over "24:DL2ABC DE G4XYZ UR 579 K"
