#!/usr/bin/env bash
# The bundled sample must be exactly what its script makes, so its
# transcript is exact: a change to the generator shows up here until
# samples/make_sample.sh is run again.
#   sample_test.sh SAMPLES_DIR BUILD_DIR
set -uo pipefail
samples="$1" build="$2"
out="$(mktemp -d "${TMPDIR:-/tmp}/dahq-sample.XXXXXX")"
trap 'rm -rf "$out"' EXIT
bash "$samples/make_sample.sh" "$build" "$out" || { echo "FAILED: make_sample.sh"; exit 1; }
status=0
for file in qso.wav qso.txt; do
  if cmp -s "$out/$file" "$samples/$file"; then
    echo "ok: $file is reproduced"
  else
    echo "FAILED: $file differs from what samples/make_sample.sh makes; run it again"
    status=1
  fi
done
exit $status
