#!/usr/bin/env bash
# Multi-signal benchmark: generates bands of 5 to 30 stations at once in a
# 3 kHz passband, a quarter of them fading (and one SDR-wide band of 100
# stations at 48000 Hz, and I/Q slices of 100 stations at 48000 Hz and 400
# at 192000 Hz), decodes each with dahrx --all, and prints
# per-station CER and spot recall / busted-spot rate by SNR, recall and
# latency to the first spot for steady, hand-keyed and fading CQ callers,
# the CQ marks, plus the CPU share of one core that real-time copy needs
# (process CPU time over audio time).
#
#   bench/quality/band.sh [BUILD_DIR] [--out DIR] [--seconds S] [--seed N] [--smoke]
#                         [--dahrx PATH] [--fading SHARE] [--bands N]
#
#   --seed N       seed of the first band (default 1); the others follow
#   --dahrx PATH   the decoder to measure (default: BUILD_DIR's), e.g. an older build
#   --fading SHARE share of stations that fade 10 dB at 0.3-1 Hz (default 0.25)
#   --bands N      recordings of 5-30 stations (default 10): more for rare events like busts
#   --condition NAME  instead of the mixed bands, N recordings of one condition
#                  (recall, busted share, latency, CPU):
#       fading     10 stations, every one fading 10 dB at 0.3-1 Hz
#       hand       10 stations, every one keyed by hand
#       crowded    45 stations in 200-3000 Hz, down to 40 Hz apart
#       close      5 pairs 40 Hz apart at equal strength (0 to +20 dB)
#       strong     5 pairs: a station (-3 to +10 dB) with one 15 dB stronger 70 Hz above
#       sdr        150 stations across 200-20000 Hz at 48000 Hz (default limit of signals)
#   --dahrx-args "ARGS"  more dahrx arguments for every decode, e.g. "--all-signals 256"
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="build"
out_dir=""
seconds=60
smoke=0
first_seed=1
dahrx=""
fading=0.25
bands=10
condition=""
dahrx_args=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --out) out_dir="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --seed) first_seed="$2"; shift 2 ;;
        --dahrx) dahrx="$2"; shift 2 ;;
        --fading) fading="$2"; shift 2 ;;
        --bands) bands="$2"; shift 2 ;;
        --condition) condition="$2"; shift 2 ;;
        --dahrx-args) dahrx_args="$2"; shift 2 ;;
        --smoke) smoke=1; seconds=20; shift ;;
        -*) echo "band.sh: unknown option $1" >&2; exit 1 ;;
        *) build_dir="$1"; shift ;;
    esac
done
dahrx="${dahrx:-$build_dir/tools/rx/dahrx}"
band="$build_dir/bench/quality/dahq_band"
[[ -x "$dahrx" && -x "$band" ]] || { echo "band.sh: build dahrx and dahq_band in $build_dir first" >&2; exit 1; }
out_dir="${out_dir:-$build_dir/band-results}"
mkdir -p "$out_dir"
dial=7000

# CPU seconds (user + system) of one command, printed to stdout.
cpu_seconds() {
    TIMEFORMAT='%U %S'
    { time "$@" > /dev/null 2>&1 ; } 2>&1 | awk '{printf "%.3f\n", $1 + $2}'
}

# Spots timed from the start of the audio, for the latency to the first spot.
epoch=(--start-time 1970-01-01T00:00:00Z)
"$dahrx" --all --stdin "${epoch[@]}" < /dev/null > /dev/null 2>&1 || epoch=()

read -r -a extra <<< "$dahrx_args"
decode() {  # name extra-dahrx-args...
    local name="$1"; shift
    "$dahrx" --all --json --dial "$dial" "${epoch[@]}" --file "$out_dir/$name.wav" "$@" "${extra[@]}" \
        > "$out_dir/$name.jsonl" 2> "$out_dir/$name.err"
}

# One condition: its recordings, decoded and timed, then scored.
if [[ -n "$condition" ]]; then
    rate=8000
    gen_args=(--stations 10)
    dec_args=()
    case "$condition" in
        fading) gen_args+=(--fading 1) ;;
        hand) gen_args+=(--hand 1) ;;
        crowded) gen_args=(--stations 45 --spacing 40) ;;
        close) gen_args+=(--neighbour 40 0 --min-snr 0 --max-snr 20) ;;
        strong) gen_args+=(--neighbour 70 15 --min-snr -3 --max-snr 10) ;;
        sdr) rate=48000; gen_args=(--stations 150 --rate 48000 --hi 20000); dec_args=(--freq-max 20000) ;;
        *) echo "band.sh: unknown condition $condition" >&2; exit 1 ;;
    esac
    [[ $smoke -eq 1 ]] && bands=1
    pairs=()
    cpu_total=0
    for ((b = 0; b < bands; b++)); do
        seed=$((first_seed + b))
        name="$condition-$seed"
        "$band" gen --out "$out_dir/$name" --seed "$seed" --duration "$seconds" "${gen_args[@]}"
        TIMEFORMAT='%U %S'
        cpu=$({ time decode "$name" "${dec_args[@]}" ; } 2>&1 | awk '{printf "%.3f", $1 + $2}')
        cpu_total=$(awk -v a="$cpu_total" -v b="$cpu" 'BEGIN { print a + b }')
        pairs+=("$out_dir/$name.tsv" "$out_dir/$name.jsonl")
    done
    echo "Condition $condition: ${gen_args[*]} at $rate Hz, $bands recordings of $seconds s, seeds from $first_seed:"
    "$band" score --dial "$dial" "${pairs[@]}" | tee "$out_dir/$condition.txt"
    awk -v c="$cpu_total" -v s="$((bands * seconds))" 'BEGIN {
        printf "CPU share of one core, whole dahrx process: %.2f %% (%.2f s for %d s)\n", 100 * c / s, c, s
    }' | tee -a "$out_dir/$condition.txt"
    exit 0
fi

pattern=(5 10 15 20 25 30 10 20 30 15)
[[ $smoke -eq 1 ]] && pattern=(5 10) && bands=2
counts=()
for ((b = 0; b < bands; b++)); do counts+=("${pattern[b % ${#pattern[@]}]}"); done
pairs=()
seed=$first_seed
for n in "${counts[@]}"; do
    name="band-$n-$seed"
    "$band" gen --out "$out_dir/$name" --stations "$n" --seed "$seed" --duration "$seconds" --fading "$fading"
    decode "$name"
    pairs+=("$out_dir/$name.tsv" "$out_dir/$name.jsonl")
    seed=$((seed + 1))
done
[[ ${#epoch[@]} -gt 0 ]] || echo "This dahrx has no --start-time: latency not measured"
echo "Bands of 5-30 stations, 200-3000 Hz at 8000 Hz, fading share $fading, ${#counts[@]} recordings of $seconds s:"
"$band" score --dial "$dial" "${pairs[@]}" | tee "$out_dir/table.txt"

# CPU: 30 stations in 3 kHz at 8000 Hz, and 100 across 200-20000 Hz at 48000 Hz.
"$band" gen --out "$out_dir/cpu-30" --stations 30 --seed $((first_seed + 100)) --duration "$seconds"
"$band" gen --out "$out_dir/cpu-100" --stations 100 --seed $((first_seed + 101)) --duration "$seconds" --rate 48000 --hi 20000
cpu30=$(cpu_seconds "$dahrx" --all --json --dial "$dial" --file "$out_dir/cpu-30.wav" "${extra[@]}")
cpu100=$(cpu_seconds "$dahrx" --all --json --dial "$dial" --file "$out_dir/cpu-100.wav" --freq-max 20000 --all-signals 128 "${extra[@]}")
decode cpu-100 --freq-max 20000 --all-signals 128
echo
echo "100 stations, 200-20000 Hz at 48000 Hz:"
"$band" score --dial "$dial" "$out_dir/cpu-100.tsv" "$out_dir/cpu-100.jsonl" | tee -a "$out_dir/table.txt"
echo

# SDR slices as I/Q (--iq), both sides of the centre: 100 stations at
# 48000 Hz, and 400 at 192000 Hz (half as long: rendering them is slow).
# Without --iq support in the dahrx measured, these are left out.
iq_rows=""
if "$dahrx" --all --iq --stdin --rate 48000 < /dev/null > /dev/null 2>&1; then
    iq_seconds=$(( seconds / 2 > 10 ? seconds / 2 : 10 ))
    "$band" gen --out "$out_dir/iq-48k" --stations 100 --seed $((first_seed + 102)) --duration "$seconds" --rate 48000 --iq \
        --fading "$fading"
    "$band" gen --out "$out_dir/iq-192k" --stations 400 --seed $((first_seed + 103)) --duration "$iq_seconds" --rate 192000 \
        --iq --fading "$fading"
    cpu_iq48=$(cpu_seconds "$dahrx" --all --iq --json --dial "$dial" --file "$out_dir/iq-48k.wav" --all-signals 256 "${extra[@]}")
    cpu_iq192=$(cpu_seconds "$dahrx" --all --iq --json --dial "$dial" --file "$out_dir/iq-192k.wav" --all-signals 1024 "${extra[@]}")
    decode iq-48k --iq --all-signals 256
    decode iq-192k --iq --all-signals 1024
    for name in iq-48k iq-192k; do
        echo
        echo "I/Q slice $name, fading share $fading:"
        "$band" score --dial "$dial" "$out_dir/$name.tsv" "$out_dir/$name.jsonl" | tee -a "$out_dir/table.txt"
    done
    iq_rows=$(awk -v a="$cpu_iq48" -v b="$cpu_iq192" -v s="$seconds" -v t="$iq_seconds" 'BEGIN {
        printf "  100 stations, I/Q at 48000 Hz:        %5.2f %% (%.2f s for %d s)\n", 100 * a / s, a, s
        printf "  400 stations, I/Q at 192000 Hz:       %5.2f %% (%.2f s for %d s)\n", 100 * b / t, b, t
    }')
fi
echo
{
    awk -v a="$cpu30" -v b="$cpu100" -v s="$seconds" 'BEGIN {
        printf "CPU share of one core, whole dahrx process:\n"
        printf "  30 stations, 3 kHz at 8000 Hz:        %5.2f %% (%.2f s for %d s)\n", 100 * a / s, a, s
        printf "  100 stations, 20 kHz at 48000 Hz:     %5.2f %% (%.2f s for %d s)\n", 100 * b / s, b, s
    }'
    [[ -z "$iq_rows" ]] || echo "$iq_rows"
} | tee -a "$out_dir/table.txt"
