#!/usr/bin/env bash
# Copy of the desktop window against dahrx on off-air recordings: every
# scored clip of a corpus folder (manifest.json) is played into the private
# PulseAudio null sink while tarvik runs under Xvfb with the clip's tone
# fixed; its transcript log is the window's copy. dahrx decodes the same file
# with the same tone and speed limit, once as it is and once after the same
# short lead-in of digital silence the window hears. Prints the character
# error rates (white space removed) against the manifest text.
#   bench/tarvik_real_clips.sh [BUILD_DIR] [--corpus DIR] [--jobs N] [--only ID]
#   (defaults: build, ../shared/corpus/real beside the repository, 3 clips at a time)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "${TARVIK_CLIP_INNER:-}" = 1 ]; then
  # One clip inside its own X server and audio server: BUILD WAV TONE OUT.
  build=$1 wav=$2 tone=$3 out=$4
  mkdir -p "$out/home/.tarvik"
  printf '{"toneFreqHz": %s, "toneFreqFixed": true, "wpmMax": 50, "wsEnabled": false, "rigPort": "", "transcriptLogPath": "%s"}\n' \
    "$tone" "$out/window.txt" >"$out/home/.tarvik/settings.json"
  cd "$out"
  streams() { pactl list short source-outputs | wc -l; }
  before=$(streams)
  HOME=$out/home "$build/app/shell/tarvik" >"$out/tarvik.log" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  # Played as soon as the window records: a long run of digital silence in
  # front (which no receiver delivers) would change what the cold decoder
  # learns, and dahrx sees none.
  for _ in $(seq 100); do [ "$(streams)" -gt "$before" ] && break; sleep 0.1; done
  sleep 0.2
  paplay -d cw_null "$wav"
  sleep 6   # the last word is released after the decoder's word gap
  kill "$pid"; wait "$pid" 2>/dev/null || true
  trap - EXIT
  "$build/tools/rx/dahrx" --freq "$tone" --wpm-max 50 --file "$wav" >"$out/dahrx.txt" 2>/dev/null
  # The window's decoder always hears some digital silence from the null
  # sink before the clip; dahrx given the same lead-in shows what that alone
  # does to the copy.
  rate=$(soxi -r "$wav")
  sox -n -r "$rate" -c 1 -b 16 -e signed "$out/lead.wav" trim 0 0.3
  sox "$out/lead.wav" "$wav" -b 16 -e signed "$out/padded.wav"
  "$build/tools/rx/dahrx" --freq "$tone" --wpm-max 50 --file "$out/padded.wav" >"$out/dahrx-lead.txt" 2>/dev/null
  exit 0
fi

build=$top/build
corpus=$top/../shared/corpus/real
jobs=3
only=
while [ $# -gt 0 ]; do
  case "$1" in
    --corpus) corpus=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -*) echo "tarvik_real_clips: unknown option $1" >&2; exit 1 ;;
    *) build=$1; shift ;;
  esac
done
build=$(cd "$build" && pwd)
work=$(mktemp -d)
[ -n "${TARVIK_CLIPS_KEEP:-}" ] && echo "work: $work" >&2 || trap 'rm -rf "$work"' EXIT

# id, file and tone of every scored clip.
/usr/bin/python3 - "$corpus/manifest.json" "$only" >"$work/clips.txt" <<'PY'
import json, sys
for e in json.load(open(sys.argv[1])):
    if e.get("score") and (not sys.argv[2] or e["id"] == sys.argv[2]):
        print(e["id"], e["file"], e["tone_hz"])
PY

run_clip() {
  local id=$1 file=$2 tone=$3
  mkdir -p "$work/$id"
  TARVIK_CLIP_INNER=1 xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" \
    "$top/tools/testenv/with_audio.sh" "$script" "$build" "$corpus/$file" "$tone" "$work/$id" \
    >"$work/$id/run.log" 2>&1 || echo "tarvik_real_clips: $id failed, see its run.log" >&2
}
export -f run_clip
script=$top/bench/tarvik_real_clips.sh
export top build corpus work script
xargs -P "$jobs" -L 1 bash -c 'run_clip "$@"' _ <"$work/clips.txt"

/usr/bin/python3 - "$corpus/manifest.json" "$work" "$only" <<'PY'
import json, os, re, sys

def squeeze(text):
    return re.sub(r"\s+", "", text.upper())

def window_copy(path):
    # The log holds the view's text: session lines and line stamps go.
    if not os.path.exists(path):
        return ""
    lines = [l for l in open(path, encoding="utf-8") if not l.startswith("--- ")]
    return re.sub(r"\[\d\d:\d\d:\d\d\] ", "", "".join(lines))

def cer(ref, hyp):
    prev = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        cur = [i]
        for j, h in enumerate(hyp, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (r != h)))
        prev = cur
    return 100.0 * prev[-1] / max(len(ref), 1)

work = sys.argv[2]
rows = []
def read(path):
    return open(path).read() if os.path.exists(path) else ""

print(f"{'clip':32} {'tone':>7} {'window CER':>11} {'dahrx CER':>10} {'diff':>6} {'dahrx+lead':>11}")
for e in json.load(open(sys.argv[1])):
    if not e.get("score") or (sys.argv[3] and e["id"] != sys.argv[3]):
        continue
    ref = squeeze(e["text"])
    d = os.path.join(work, e["id"])
    w = cer(ref, squeeze(window_copy(os.path.join(d, "window.txt"))))
    x = cer(ref, squeeze(read(os.path.join(d, "dahrx.txt"))))
    lead = cer(ref, squeeze(read(os.path.join(d, "dahrx-lead.txt"))))
    rows.append((w, x, lead))
    print(f"{e['id']:32} {e['tone_hz']:7.1f} {w:10.1f}% {x:9.1f}% {w - x:+6.1f} {lead:10.1f}%")
    if os.environ.get("TARVIK_CLIPS_SHOW"):
        print("   window:", window_copy(os.path.join(d, "window.txt")).replace("\n", " | ").strip())
        print("   dahrx: ", read(os.path.join(d, "dahrx.txt")).strip())
if rows:
    mw = sum(r[0] for r in rows) / len(rows)
    mx = sum(r[1] for r in rows) / len(rows)
    ml = sum(r[2] for r in rows) / len(rows)
    print(f"{'mean':32} {'':7} {mw:10.1f}% {mx:9.1f}% {mw - mx:+6.1f} {ml:10.1f}%")
PY
