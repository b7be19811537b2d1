#!/usr/bin/env bash
# Runs the benchmark on its smoke corpus through the real dahrx and checks
# that the table, the CSV files and the plot come out well formed. It sets no
# threshold on the figures: those belong to the benchmark run itself.
#   smoke_test.sh RUN_SH DAHRX TOOLS_DIR
set -uo pipefail
run_sh="$1" dahrx="$2" tools="$3"
out="$(mktemp -d "${TMPDIR:-/tmp}/dahq-smoke.XXXXXX")"
trap 'rm -rf "$out"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

bash "$run_sh" --smoke --dahrx "$dahrx" --tools "$tools" --out "$out/with-freq" >"$out/log" 2>&1
check "run.sh exits with status 0" test $? -eq 0
bash "$run_sh" --smoke --no-freq --jobs 1 --dahrx "$dahrx" --tools "$tools" --out "$out/no-freq" >"$out/log2" 2>&1
check "run.sh --no-freq exits with status 0" test $? -eq 0
bash "$run_sh" --smoke --dahrx "$out/no-such-dahrx" --tools "$tools" --out "$out/x" >"$out/log3" 2>&1
check "a missing decoder is an error" test $? -eq 1
check "  and says which file is missing" grep -q "no-such-dahrx not found" "$out/log3"

# A decoder that fails or hangs must show up as failed runs, not as a
# decoder that merely printed nothing. (Stand-ins: no real dahrx fails on
# purpose.)
printf '#!/bin/sh\nexit 3\n' >"$out/failing-dahrx"
printf '#!/bin/sh\nexec sleep 30\n' >"$out/hanging-dahrx"
chmod +x "$out/failing-dahrx" "$out/hanging-dahrx"
bash "$run_sh" --smoke --dahrx "$out/failing-dahrx" --tools "$tools" --out "$out/failing" >"$out/log4" 2>&1
check "a failing decoder still gives a table" test $? -eq 0
check "  that counts every run as failed" grep -q "^Files: 26, decoder failures (non-zero exit or time-out): 26" \
  "$out/failing/table.txt"
bash "$run_sh" --smoke --jobs 8 --timeout-s 1 --dahrx "$out/hanging-dahrx" --tools "$tools" --out "$out/hanging" \
  >"$out/log5" 2>&1
check "a hanging decoder is timed out" grep -q "^Files: 26, decoder failures (non-zero exit or time-out): 26" \
  "$out/hanging/table.txt"

table="$out/with-freq/table.txt"
for heading in "CER % by SNR (dB, tone power over noise in 2500 Hz), condition and speed" \
  "CER % by SNR, all speeds pooled" "WER % by SNR, all speeds pooled" "CER % by speed (WPM)" \
  "CER % by WAV layout" \
  "Decoding speed:" "Wall time, rendering and decoding:"; do
  check "table has '$heading'" grep -qF "$heading" "$table"
done
for condition in clean hand farnsworth qsb qrm drift s16-8000-mono u8-8000-mono s32-8000-mono f32-48000-mono \
  s16-8000-stereo; do
  check "table has a row for $condition" grep -qE "^$condition +[0-9 ]" "$table"
done
check "table counts 26 files" grep -q "^Files: 26," "$table"

csv="$out/with-freq/quality.csv"
check "CSV header" test "$(head -n 1 "$csv")" = \
  "section,condition,wpm,snr_db,files,failures,ref_chars,char_edits,cer,ref_words,word_edits,wer,audio_s,cpu_s"
number='-?[0-9]+(\.[0-9]+)?'
row="^(grid|format|total),[a-z0-9-]*,([0-9]+|all),($number|all|>=$number),[0-9]+,[0-9]+,[0-9]+,[0-9]+,$number,[0-9]+,[0-9]+,$number,$number,$number\$"
check "every CSV row is well formed" test "$(tail -n +2 "$csv" | grep -cvE "$row")" -eq 0
check "CSV has a row per grid and format cell" test "$(grep -cE '^(grid|format),' "$csv")" -ge 26
check "CSV total counts 26 files" grep -qE '^total,,all,all,26,' "$csv"
check "per-file CSV has 26 rows" test "$(tail -n +2 "$out/with-freq/files.csv" | wc -l)" -eq 26
check "no-freq run scored 26 files" grep -q "^Files: 26," "$out/no-freq/table.txt"
check "no-freq run says the tone was searched" grep -q "tone found by dahrx" "$out/no-freq/table.txt"
if command -v gnuplot >/dev/null 2>&1; then
  check "plot is a PNG" test "$(head -c 4 "$out/with-freq/cer_vs_snr.png" | tail -c 3)" = "PNG"
fi

# The real-clip scorer on a stand-in corpus: one generated clip marked for
# scoring, one not, in a manifest.json of the real corpus's shape.
real_sh="$(dirname "$run_sh")/real_clips.sh"
mkdir -p "$out/real"
"$tools/dahq_gen" corpus --out "$out/real" --smoke --manifest-only >/dev/null 2>&1
"$tools/dahq_gen" corpus --out "$out/real" --smoke --id 0 >/dev/null 2>&1
IFS=$'\t' read -r _ _ _ _ _ _ tone_hz _ wav text < <(sed -n 2p "$out/real/manifest.tsv")
printf '[{"id": "kept", "file": "%s", "text": "%s", "score": true, "tone_hz": %s},\n {"id": "doubtful", "file": "%s", "text": "X", "score": false, "tone_hz": %s}]\n' \
  "$wav" "$text" "$tone_hz" "$wav" "$tone_hz" >"$out/real/manifest.json"
bash "$real_sh" "$out/real" --dahrx "$dahrx" --tools "$tools" --out "$out/real-results" >"$out/log6" 2>&1
check "real_clips.sh exits with status 0" test $? -eq 0
for mode in freq search; do
  check "  $mode table scores the one clip marked for scoring" grep -q "^mean of 1 clips" "$out/real-results/table-$mode.txt"
  check "  $mode table has its row" grep -qE "^kept +[0-9.]+ +[0-9.]+\$" "$out/real-results/table-$mode.txt"
done
bash "$real_sh" "$out/no-such-corpus" --dahrx "$dahrx" --tools "$tools" >"$out/log7" 2>&1
check "a missing corpus is an error" test $? -eq 1

if [[ $failures -ne 0 ]]; then
  echo "--- run.sh output ---"; cat "$out/log"
fi
echo "$failures failed"
exit $((failures != 0))
