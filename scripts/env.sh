# Sourced by the build scripts: ccache outside the clone, shared between clones.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/velmora-ccache}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths inside the clone are hashed relative to it (CCACHE_BASEDIR) and the build folder
# is not hashed (CCACHE_NOHASHDIR), so clones and worktrees share objects. The price: an
# object made in another clone names that clone's build folder as its debug-info compile
# folder; file names (relative) and line numbers stay right.
export CCACHE_NOHASHDIR=1
# The trees share precompiled headers (VELMORA_PCH): ccache caches the objects that use
# one only with these (the header's hash is part of the key; CMake already passes clang
# -fno-pch-timestamp). Without them every such compile is uncacheable and a warm run
# compiles nearly all again.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# What the tests' fixture makers and oracles (ffmpeg, ffprobe, mkvmerge) produce, kept
# beside the compiler cache under content keys, so that a fresh clone finds it too.
export VELMORA_FIXTURE_CACHE="${VELMORA_FIXTURE_CACHE:-$(dirname "$CCACHE_DIR")/velmora-fixtures}"
# Parallel jobs: JOBS=N, else every core this process may use (nproc honours taskset).
JOBS="${JOBS:-$(nproc)}"
