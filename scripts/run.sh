#!/usr/bin/env bash
# Builds the engine and the player (optimised) and runs the application:
#   run.sh FILE-OR-URL   plays it with sound inside the project's skin (the window root with
#                        its browser and buttons, the video, the on-screen panel: F1 or the
#                        "osd" button) until it ends or the window closes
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
  # The skin: the test skin's document and pictures, as an archive.
  skin="$ROOT/build/release/skin"
  /usr/bin/python3 "$ROOT/tools/skin/make_test_skin.py" "$ROOT/tests/data/skin/test-skin/skin.xml" "$skin"
  # Without a display the player says so ("failed: no display ...") and exits with 3.
  exec "$ROOT/build/release/tools/velmora_play" --skin "$skin/skin.zip::skin.xml" "$@"
fi
exec "$ROOT/scripts/demo.sh" "$ROOT/build/release"
