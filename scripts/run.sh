#!/usr/bin/env bash
# Builds the engine and the player (optimised) and runs the application:
#   run.sh FILE-OR-URL   plays it in a window with sound until it ends or the window closes
#   run.sh               prints the engine's report
# It installs and builds only what running needs (scripts/deps.sh run); tests,
# benchmarks and fuzz targets are scripts/test.sh's.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$ROOT/scripts/deps.sh" run
cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
targets=(velmora_play velmora_info)
[ -f "$ROOT/Apps/VelmoraTV/Linux/main.cpp" ] && targets+=(VelmoraTV)
cmake --build "$ROOT/build/release" -j "$JOBS" --target "${targets[@]}"
if [ "$#" -gt 0 ]; then
  # Without a display the player says so ("failed: no display ...") and exits with 3.
  exec "$ROOT/build/release/tools/velmora_play" "$@"
fi
if [ -x "$ROOT/build/release/Apps/VelmoraTV" ]; then
  exec "$ROOT/build/release/Apps/VelmoraTV"
fi
exec "$ROOT/build/release/tools/velmora_info"
