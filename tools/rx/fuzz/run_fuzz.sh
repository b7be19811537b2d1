#!/usr/bin/env bash
# run_fuzz.sh SECONDS: builds the WAV reader's libFuzzer target with clang in
# its own build directory and fuzzes it for SECONDS, starting from the seed
# corpus and the kept regression inputs. A crashing input is written to
# BUILD/artifacts/ and the script fails; copy such a file into
# tools/rx/fuzz/regressions/ once the fault is fixed, so dahrx_wav_test
# replays it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
seconds=${1:?usage: run_fuzz.sh SECONDS}
build=${DAHRX_FUZZ_BUILD:-$top/build-fuzz}

cmake -S "$top" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDAHDIT_FUZZ=ON -DDAHDIT_BUILD_TESTS=OFF \
  -DDAHDIT_BUILD_BENCH=OFF -DDAHDIT_BUILD_APP=OFF > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" --target dahrx_wav_fuzz -j "$(nproc)"

# The fuzzer adds what it learns to the working corpus, never to the seeds.
work=$build/fuzz-corpus
mkdir -p "$work" "$build/artifacts"
cp -n "$here"/corpus/* "$here"/regressions/* "$work"/ 2>/dev/null || true
"$build/tools/rx/fuzz/dahrx_wav_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$work"
