#!/usr/bin/env bash
# Builds the engine and the player (optimised) and runs the application:
#   run.sh FILE-OR-URL   plays it with sound inside the program's own skin (the file's
#                        name, the video, the seek bar, pause/play, sound, volume and full
#                        screen; keys in the README) until it ends or the window closes
#   run.sh --plain FILE-OR-URL   the same in a bare window sized to the picture
#   run.sh               the TV application against the local test TV service (scripts/demo.sh:
#                        a throwaway authority and certificate for 127.0.0.1, a random demo
#                        password it prints, settings kept under build/release/demo)
#   run.sh --report      prints the engine's report
# It installs and builds only what running needs (scripts/deps.sh run); tests,
# benchmarks and fuzz targets are scripts/test.sh's.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$ROOT/scripts/deps.sh" run
cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
targets=(velmora_play velmora_info VelmoraTV velmora_resources)
cmake --build "$ROOT/build/release" -j "$JOBS" --target "${targets[@]}"
if [ "${1:-}" = "--plain" ]; then
  shift
  [ "$#" -gt 0 ] || { echo "usage: $0 [--plain] FILE-OR-URL" >&2; exit 2; }
  exec "$ROOT/build/release/tools/velmora_play" "$@"
fi
if [ "${1:-}" = "--report" ]; then
  exec "$ROOT/build/release/tools/velmora_info"
fi
if [ "$#" -gt 0 ]; then
  # The program's own skin (its "player" window) and translation table, as the build
  # packs them. Without a display the player says so ("failed: no display ...") and
  # exits with 3.
  share="$ROOT/build/release/share/velmoratv"
  exec "$ROOT/build/release/tools/velmora_play" --skin "$share/skin.zip::skin.xml" \
       --translation "$share/translation.ttb" "$@"
fi
exec "$ROOT/scripts/demo.sh" "$ROOT/build/release"
