#!/usr/bin/env bash
# Runs the whole test suite twice: a plain build and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; then the library and the
# command-line tools built with clang, and the tests that run threads under
# ThreadSanitizer. Installs what it needs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install_deps.sh"

export CI=${CI:-true}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:suppressions=$top/scripts/tsan.supp}

run_variant() {
  local dir=$1
  shift
  bash "$top/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$(nproc)"
}

run_variant "$top/build" 
run_variant "$top/build-sanitize" -DDAHDIT_SANITIZE=ON -DDAHDIT_BUILD_BENCH=OFF

# A second compiler: clang builds the library, both command-line tools and
# their tests (the desktop application only with the first).
run_variant "$top/build-clang" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDAHDIT_BUILD_APP=OFF -DDAHDIT_BUILD_BENCH=OFF

# ThreadSanitizer on the tests whose code runs threads: the transmit
# stream's lock, the spot server, the WAV reader fed from a thread, and live
# capture with the decoder on PortAudio's thread. A vanished audio server is
# detected by a timeout that ThreadSanitizer stretches past a minute; the
# plain builds cover it.
tsan=$top/build-tsan
tsan_tests=(tx_stream_test dahrx_all_test dahrx_wav_test dahrx_progress_test dahrx_live_test)
cmake -S "$top" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDAHDIT_SANITIZE_THREAD=ON \
  -DDAHDIT_BUILD_APP=OFF -DDAHDIT_BUILD_BENCH=OFF > "$tsan.configure.log" 2>&1 || { cat "$tsan.configure.log" >&2; exit 1; }
cmake --build "$tsan" -j "$(nproc)" --target dahrx dahtx "${tsan_tests[@]}"
GTEST_FILTER=-LiveCapture.AudioServerGoneEndsTheRunWithAnError \
  ctest --test-dir "$tsan" --output-on-failure --timeout 600 -j "$(nproc)" \
  -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"

# A bounded fuzzing run of the WAV reader (clang, libFuzzer, ASan, UBSan).
bash "$top/tools/rx/fuzz/run_fuzz.sh" 60 > "$top/build-fuzz.log" 2>&1 || { tail -n 40 "$top/build-fuzz.log" >&2; exit 1; }
echo "All tests passed in every build."
