#!/usr/bin/env bash
# Builds and runs every test:
#   1. the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer;
#   2. the threading tests (label "threads") under ThreadSanitizer;
#   3. the fuzz targets built with clang and libFuzzer, each run briefly on its seeds.
# Set FUZZ_SECONDS (default 10) to fuzz longer; SKIP_TSAN=1 or SKIP_FUZZ=1 to skip a pass.
# A pass whose tests fail does not stop the next one; the script ends with the tests each
# pass skipped and why, the list of failed passes and a non-zero status when one failed.
# A build that fails stops it at once.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$ROOT/scripts/deps.sh" test

step() { printf '\n=== %s\n' "$*"; }
failed=()
skips=()
digests=()
# Notes what a pass's failed tests printed that matters (scripts/failed_tests.py), so that
# the end of the log says why, however far up the failure scrolled.
note_failures() {
  local text
  text="$(python3 "$ROOT/scripts/failed_tests.py" "$2")"
  [ -z "$text" ] || digests+=("$1:"$'\n'"$text")
}
# Notes the test cases a pass skipped, with the reasons they gave (from the programs'
# reports in Testing/gtest).
note_skips() {
  local list
  list="$(python3 "$ROOT/scripts/skipped_tests.py" "$2")"
  [ -z "$list" ] || skips+=("$1 ($(printf '%s\n' "$list" | wc -l)):"$'\n'"$list")
}

step "AddressSanitizer + UndefinedBehaviorSanitizer: all tests"
cmake -S "$ROOT" -B "$ROOT/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON >/dev/null
cmake --build "$ROOT/build/asan" -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
rm -rf "$ROOT/build/asan/Testing/gtest" "$ROOT/build/asan/Testing/Temporary/LastTestsFailed.log"
(cd "$ROOT/build/asan" && ctest -j "$JOBS" --output-on-failure --timeout 600) || failed+=("AddressSanitizer tests")
note_skips "AddressSanitizer tests" "$ROOT/build/asan"
note_failures "AddressSanitizer tests" "$ROOT/build/asan"

if [ "${SKIP_TSAN:-0}" != 1 ]; then
  step "ThreadSanitizer: threading tests"
  cmake -S "$ROOT" -B "$ROOT/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON \
        -DVELMORA_BENCH=OFF >/dev/null
  cmake --build "$ROOT/build/tsan" -j "$JOBS" --target velmora_thread_tests
  rm -rf "$ROOT/build/tsan/Testing/gtest" "$ROOT/build/tsan/Testing/Temporary/LastTestsFailed.log"
  (cd "$ROOT/build/tsan" && TSAN_OPTIONS="halt_on_error=1" \
     ctest -j "$JOBS" -L threads --output-on-failure --timeout 600 --no-tests=ignore) || failed+=("ThreadSanitizer tests")
  note_skips "ThreadSanitizer tests" "$ROOT/build/tsan"
  note_failures "ThreadSanitizer tests" "$ROOT/build/tsan"
fi

if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  step "libFuzzer: each target on its seed corpus"
  cmake -S "$ROOT" -B "$ROOT/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON -DVELMORA_WERROR=ON \
        -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
  cmake --build "$ROOT/build/fuzz" -j "$JOBS" --target velmora_fuzzers
  shopt -s nullglob
  targets=("$ROOT"/build/fuzz/fuzz/*_fuzz)
  # The targets run side by side, one per core, each for FUZZ_SECONDS.
  fuzz_one() {
    t="$1"
    name="$(basename "$t" _fuzz)"
    corpus="$ROOT/build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds=()
    [ -d "$ROOT/fuzz/corpus/$name" ] && seeds+=("$ROOT/fuzz/corpus/$name")
    echo "fuzzing $name for ${FUZZ_SECONDS:-10} s"
    "$t" -max_total_time="${FUZZ_SECONDS:-10}" -timeout=10 -rss_limit_mb=2048 \
         -artifact_prefix="$ROOT/build/fuzz/crash-$name-" "$corpus" "${seeds[@]}" 2>"$ROOT/build/fuzz/$name.log" \
      || { tail -n 40 "$ROOT/build/fuzz/$name.log"; echo "fuzz target $name failed"; return 1; }
  }
  export -f fuzz_one
  export ROOT
  if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets"
  else
    printf '%s\0' "${targets[@]}" | xargs -0 -n 1 -P "$JOBS" bash -c 'fuzz_one "$0"' || failed+=("fuzz targets")
  fi
fi
if [ ${#skips[@]} -ne 0 ]; then
  step "skipped tests and why"
  printf '%s\n' "${skips[@]}"
fi
if [ ${#digests[@]} -ne 0 ]; then
  step "what the failed tests printed"
  printf '%s\n' "${digests[@]}"
fi
if [ ${#failed[@]} -ne 0 ]; then
  step "failed: ${failed[*]}"
  exit 1
fi
step "all tests passed"
