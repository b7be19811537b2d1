#!/usr/bin/env bash
# Runs the whole test suite twice: a plain build and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs what it needs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install_deps.sh"

export CI=${CI:-true}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_variant() {
  local dir=$1
  shift
  bash "$top/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$(nproc)"
}

run_variant "$top/build" 
run_variant "$top/build-sanitize" -DDAHDIT_SANITIZE=ON -DDAHDIT_BUILD_BENCH=OFF

# A bounded fuzzing run of the WAV reader (clang, libFuzzer, ASan, UBSan).
bash "$top/tools/rx/fuzz/run_fuzz.sh" 60 > "$top/build-fuzz.log" 2>&1 || { tail -n 40 "$top/build-fuzz.log" >&2; exit 1; }
echo "All tests passed in both builds."
