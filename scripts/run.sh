#!/usr/bin/env bash
# Builds everything (optimised) and runs the application:
#   run.sh FILE-OR-URL   plays it in a window with sound until it ends or the window closes
#   run.sh               prints the engine's report
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$ROOT/scripts/deps.sh"
cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$ROOT/build/release" -j "$JOBS"
if [ "$#" -gt 0 ]; then
  exec "$ROOT/build/release/tools/velmora_play" "$@"
fi
if [ -x "$ROOT/build/release/Apps/VelmoraTV" ]; then
  exec "$ROOT/build/release/Apps/VelmoraTV"
fi
exec "$ROOT/build/release/tools/velmora_info"
