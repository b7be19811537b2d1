#!/usr/bin/env bash
# Runs qso.sh on one contact of each kind through the real dahrx and checks
# that every table comes out and every decode is accounted for; then a
# failing decoder must show up as failed decodes, and a missing one as an
# error. It sets no threshold on the figures.
#   qso_smoke_test.sh QSO_SH BUILD_DIR
set -uo pipefail
qso_sh="$1" build="$2"
out="$(mktemp -d "${TMPDIR:-/tmp}/dahqso-smoke.XXXXXX")"
trap 'rm -rf "$out"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
small=(--contacts 1 --speed-changes 1 --jobs 4)

bash "$qso_sh" "$build" "${small[@]}" --out "$out/real" >"$out/log" 2>&1
check "qso.sh exits with status 0" test $? -eq 0
table="$out/real/table.txt"
for heading in "qso: 1 contacts" "solo: 1 of the same contacts" "ramp: 1 senders" "keyer: 1 senders" \
  "Per contact, tone given (--freq, the first sender's), 8000 Hz" "Per contact, tone searched, 48000 Hz"; do
  check "the table holds '$heading'" grep -qF "$heading" "$table"
done
# Four paths for every row: tone given and searched, key-down and soft.
check "  with a line per rate and path" test "$(grep -cE '^(freq|search) +(8000|48000) (hard|soft) +all' "$table")" -eq 32
decodes=$(grep -oE '^Files: [0-9]+, decodes: [0-9]+' "$table" | grep -oE '[0-9]+$')
check "  every decode is counted, none failed" grep -qE "^Files: [0-9]+, decodes: $decodes, failed decodes \(non-zero exit or time-out\): 0$" "$table"

printf '#!/bin/sh\nexit 3\n' >"$out/failing-dahrx"
chmod +x "$out/failing-dahrx"
bash "$qso_sh" "$build" "${small[@]}" --dahrx "$out/failing-dahrx" --out "$out/failing" >"$out/log2" 2>&1
check "a failing decoder still gives a table" test $? -eq 0
check "  that counts every decode as failed" \
  grep -qE "failed decodes \(non-zero exit or time-out\): $decodes " "$out/failing/table.txt"
bash "$qso_sh" "$build" "${small[@]}" --dahrx "$out/no-such-dahrx" --out "$out/x" >"$out/log3" 2>&1
check "a missing decoder is an error" test $? -eq 1
check "  that names it" grep -q "no-such-dahrx not found" "$out/log3"

[[ $failures -eq 0 ]] || { echo "--- qso.sh output:"; cat "$out/log"; }
exit $((failures > 0))
