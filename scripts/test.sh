#!/usr/bin/env bash
# Builds and runs every test:
#   1. the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer;
#   2. the threading tests (label "threads") under ThreadSanitizer;
#   3. the fuzz targets built with clang and libFuzzer, each run for a share of processor
#      time on its seeds, beside the tests at idle priority.
# The tests that judge real-time pace (label "pace") run last and alone, with the fuzzing
# paused. Set FUZZ_SECONDS (default 10, processor time per target) to fuzz longer;
# SKIP_TSAN=1 or SKIP_FUZZ=1 to skip a pass.
# A pass whose tests fail does not stop the next one; the script ends with the tests each
# pass skipped and why, the list of failed passes and a non-zero status when one failed. A
# test whose only fault is a crash of LeakSanitizer's tracer at its exit runs once more
# (rerun_tracer_deaths below).
# A build that fails stops it at once.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$ROOT/scripts/deps.sh" test

# Each step's heading says how long the run has taken so far (where the time goes).
started=$SECONDS
step() { printf '\n=== [%dm%02ds] %s\n' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) "$*"; }
failed=()
skips=()
digests=()
reruns=()
# Notes what a pass's failed tests printed that matters (scripts/failed_tests.py), so that
# the end of the log says why, however far up the failure scrolled.
note_failures() {
  local text
  text="$(python3 "$ROOT/scripts/failed_tests.py" "$2" "$3")"
  [ -z "$text" ] || digests+=("$1:"$'\n'"$text")
}
# Notes the test cases a pass skipped, with the reasons they gave (from the programs'
# reports in Testing/gtest).
note_skips() {
  local list
  list="$(python3 "$ROOT/scripts/skipped_tests.py" "$2")"
  [ -z "$list" ] || skips+=("$1 ($(printf '%s\n' "$list" | wc -l)):"$'\n'"$list")
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# What system libraries lose by themselves (each line with its reason there).
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan_suppressions.txt"
# The sanitizers name a report's frames with the llvm-symbolizer of the clang that built
# the trees (deps.sh installs it); without one they print bare addresses.
symbolizer="$(clang -print-prog-name=llvm-symbolizer)"
if [ -x "$symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH="$symbolizer" TSAN_SYMBOLIZER_PATH="$symbolizer" UBSAN_SYMBOLIZER_PATH="$symbolizer"
else
  echo "test.sh: clang has no llvm-symbolizer ($symbolizer): the sanitizers' reports will not name functions" >&2
fi
# Runs ctest in a build folder with the given options; a failure is noted under the name.
run_tests() {
  local name="$1" dir="$2"
  shift 2
  # CTest starts the tests it knows to take longest first, so that every core stays busy
  # to the end; a fresh build folder learns that from the times kept in the tree.
  if [ ! -s "$dir/Testing/Temporary/CTestCostData.txt" ]; then
    mkdir -p "$dir/Testing/Temporary"
    cp "$ROOT/tests/ctest_costs.txt" "$dir/Testing/Temporary/CTestCostData.txt"
  fi
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  # What ctest prints is kept too: the digest reads a failure's output from there when
  # LastTest.log lacks it.
  local console="$dir/Testing/Temporary/console.log"
  (cd "$dir" && ctest -j "$JOBS" --output-on-failure --timeout 600 "$@" 2>&1 | tee "$console"
   exit "${PIPESTATUS[0]}") || rerun_tracer_deaths "$name" "$dir" "$console" || failed+=("$name")
  note_failures "$name" "$dir" "$console"
}
# LeakSanitizer's tracer (the process that stops every thread for the leak check at exit)
# now and then crashes at a loaded program's exit ("Tracer caught signal 11") after every
# case passed: a fault of the sanitizer runtime, and no leak report. Each failed test whose
# only fault that is (scripts/failed_tests.py tracer-deaths) runs once more, alone. The
# first run's logs stay for the digest, less the tests that passed the second time and
# with the second run of those that failed again. True when no failure is left.
rerun_tracer_deaths() {
  local name="$1" dir="$2" console="$3" temp="$2/Testing/Temporary" test pattern deaths
  mapfile -t deaths < <(python3 "$ROOT/scripts/failed_tests.py" tracer-deaths "$dir" "$console")
  [ ${#deaths[@]} -ne 0 ] || return 1
  cp "$temp/LastTest.log" "$temp/LastTest.first.log"
  cp "$temp/LastTestsFailed.log" "$temp/LastTestsFailed.first.log"
  for test in "${deaths[@]}"; do
    pattern="^$(printf '%s' "$test" | sed 's/[][\\.*^$+?(){}|]/\\&/g')\$"
    if (cd "$dir" && ctest -R "$pattern" --no-tests=error --output-on-failure --timeout 600 2>&1 | tee -a "$console"
        exit "${PIPESTATUS[0]}"); then
      awk -v test="$test" '{ name = $0; sub(/^[0-9]+:/, "", name) } name != test' \
          "$temp/LastTestsFailed.first.log" >"$temp/LastTestsFailed.left.log"
      mv "$temp/LastTestsFailed.left.log" "$temp/LastTestsFailed.first.log"
      reruns+=("$name: $test: LeakSanitizer's tracer crashed at exit (not a leak report); ran again: passed")
    else
      cat "$temp/LastTest.log" >>"$temp/LastTest.first.log"
      reruns+=("$name: $test: LeakSanitizer's tracer crashed at exit (not a leak report); ran again: failed")
    fi
  done
  mv "$temp/LastTest.first.log" "$temp/LastTest.log"
  mv "$temp/LastTestsFailed.first.log" "$temp/LastTestsFailed.log"
  [ ! -s "$temp/LastTestsFailed.log" ]
}

# The three builds come first: the fuzz targets then fuzz beside the tests, on the
# processor time the tests leave (many tests wait on real time).
step "Builds: AddressSanitizer + UndefinedBehaviorSanitizer (all), libFuzzer, ThreadSanitizer (threading tests)"
# The test trees are built with clang, which compiles them about twice as fast as GCC (one
# job at a time). The engine and the tests share precompiled headers (VELMORA_PCH), and the debug
# information is line tables only (VELMORA_LINE_TABLES): enough for every report and
# stack. The fuzz targets have a tree of their own: the fuzzer's coverage hooks in the
# engine made the decoders' tests two to three times slower.
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_WERROR=ON -DVELMORA_UNITY=ON
       -DVELMORA_LINE_TABLES=ON)
# The fuzz targets' seeds and kept crashers are replayed by the fuzz tree's own targets
# (below), so the AddressSanitizer tree does not build them again; without a fuzz pass it
# does.
replay_here=OFF
[ "${SKIP_FUZZ:-0}" != 1 ] || replay_here=ON
cmake -S "$ROOT" -B "$ROOT/build/asan" -G Ninja "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
      -DVELMORA_PCH=ON -DVELMORA_FUZZ_REPLAY=$replay_here >/dev/null
cmake --build "$ROOT/build/asan" -j "$JOBS"
step "AddressSanitizer tree built"
fuzz_pid=
if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  cmake -S "$ROOT" -B "$ROOT/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang[@]}" -DVELMORA_FUZZ=ON \
        -DVELMORA_PCH=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
  cmake --build "$ROOT/build/fuzz" -j "$JOBS" --target velmora_fuzzers
  step "libFuzzer targets: their seeds and kept crashers, replayed once"
  run_tests "fuzz replays" "$ROOT/build/fuzz"
  shopt -s nullglob
  targets=("$ROOT"/build/fuzz/fuzz/*_fuzz)
  # Each target fuzzes for FUZZ_SECONDS of processor time at idle priority, JOBS at a time;
  # the pass is paused while the tests that judge real-time pace run; its report comes at
  # the end.
  python3 "$ROOT/scripts/fuzz_pass.py" --jobs "$JOBS" --cpu-seconds "${FUZZ_SECONDS:-10}" --idle --own-group \
          "$ROOT/build/fuzz" "$ROOT/fuzz/corpus" "${targets[@]}" >"$ROOT/build/fuzz/pass.log" 2>&1 &
  fuzz_pid=$!
  trap '[ -z "$fuzz_pid" ] || kill -- -"$fuzz_pid" 2>/dev/null || true' EXIT
fi
# The ThreadSanitizer tree is built while the fuzz targets take what processor time the
# build leaves.
if [ "${SKIP_TSAN:-0}" != 1 ]; then
  cmake -S "$ROOT" -B "$ROOT/build/tsan" -G Ninja "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON \
        -DVELMORA_PCH=ON -DVELMORA_BENCH=OFF >/dev/null
  cmake --build "$ROOT/build/tsan" -j "$JOBS" --target velmora_thread_tests
  step "ThreadSanitizer tree built"
fi

step "AddressSanitizer + UndefinedBehaviorSanitizer: all tests but those that judge real-time pace"
rm -rf "$ROOT/build/asan/Testing/gtest"
run_tests "AddressSanitizer tests" "$ROOT/build/asan" -LE pace

if [ "${SKIP_TSAN:-0}" != 1 ]; then
  step "ThreadSanitizer: threading tests"
  rm -rf "$ROOT/build/tsan/Testing/gtest"
  TSAN_OPTIONS="halt_on_error=1" run_tests "ThreadSanitizer tests" "$ROOT/build/tsan" -L threads --no-tests=ignore
  note_skips "ThreadSanitizer tests" "$ROOT/build/tsan"
fi

step "AddressSanitizer + UndefinedBehaviorSanitizer: the tests that judge real-time pace, alone"
[ -z "$fuzz_pid" ] || kill -USR2 "$fuzz_pid" 2>/dev/null || true
run_tests "AddressSanitizer pace tests" "$ROOT/build/asan" -L pace
note_skips "AddressSanitizer tests" "$ROOT/build/asan"
[ -z "$fuzz_pid" ] || kill -CONT "$fuzz_pid" 2>/dev/null || true

if [ -n "$fuzz_pid" ]; then
  step "libFuzzer: each target on its seed corpus"
  wait "$fuzz_pid" || failed+=("fuzz targets")
  fuzz_pid=
  cat "$ROOT/build/fuzz/pass.log"
fi
if [ ${#skips[@]} -ne 0 ]; then
  step "skipped tests and why"
  printf '%s\n' "${skips[@]}"
fi
if [ ${#reruns[@]} -ne 0 ]; then
  step "tests run again: LeakSanitizer's tracer crashed at their exit"
  printf '%s\n' "${reruns[@]}"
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
