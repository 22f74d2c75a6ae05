#!/usr/bin/env bash
# The thumbnail generator as a program (bench/support/ThumbnailCli.cpp) against the tools a
# user would otherwise run for a 256x192 thumbnail from the middle of a clip: ffmpeg
# (seek to half the duration, one frame, scaled at the display aspect to cover the box,
# cropped in the middle) and ffmpegthumbnailer -s 256. Timed with hyperfine: one file of
# each container, then 100 files of mixed containers, each tool started once per file;
# ours also once for all 100. Prints the ratios ours/tool of the mean times (below 1 means
# ours is faster).
#
#   bench/thumbnail_cli.sh [BUILD_DIR]     (default build/bench, optimised as run_all.py builds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
for tool in hyperfine ffmpeg ffprobe ffmpegthumbnailer python3; do
  command -v "$tool" >/dev/null || { echo "thumbnail_cli.sh: $tool is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done
source "$root/scripts/env.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target thumbnail_cli >/dev/null
cli=$(find "$build" -name thumbnail_cli -type f -perm -u+x | head -1)
fixtures=$build/testdata/codec
names=(thumb_segments.mp4 thumb_segments.mkv thumb_segments.avi thumb_segments_wide.mkv)
python3 "$root/tools/make_codec_fixtures.py" "$fixtures" "${names[@]}" >/dev/null
work=$(mktemp -d /tmp/thumbnail_cli_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The reference commands for one file, into $work/ref.jpg.
ffmpeg_cmd() {
  local half
  half=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" | awk '{print $1 / 2}')
  echo "ffmpeg -v error -y -ss $half -i '$1' -frames:v 1 -vf 'scale=trunc(iw*sar/2)*2:ih,scale=256:192:force_original_aspect_ratio=increase,crop=256:192' '$work/ref.jpg'"
}
thumbnailer_cmd() { echo "ffmpegthumbnailer -i '$1' -o '$work/ref.jpg' -s 256 -q 8"; }

mean() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"])' "$1" "$2"; }
report() {  # label json ours-row: rows 0 ffmpeg, 1 ffmpegthumbnailer, then ours
  local o f t
  o=$(mean "$2" "$3"); f=$(mean "$2" 0); t=$(mean "$2" 1)
  python3 -c 'import sys; o, f, t = map(float, sys.argv[2:]); print("ratio %-40s vs ffmpeg %.3f, vs ffmpegthumbnailer %.3f  (ours %.1f ms, ffmpeg %.1f ms, ffmpegthumbnailer %.1f ms)" % (sys.argv[1], o / f, o / t, o * 1e3, f * 1e3, t * 1e3))' "$1" "$o" "$f" "$t"
}

echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for name in "${names[@]}"; do
  file=$fixtures/$name
  hyperfine -N --warmup 2 --min-runs 10 --style none --export-json "$work/one.json" \
    "$(ffmpeg_cmd "$file")" "$(thumbnailer_cmd "$file")" "'$cli' '$work' '$file'" >/dev/null
  report "thumb_file $name" "$work/one.json" 2
done

# 100 mixed files (THUMB_FILES): every tool once per file (a shell loop), and ours also once for all.
ours_loop=""; ffmpeg_loop=""; thumbnailer_loop=""; all=""
for i in $(seq 0 $((${THUMB_FILES:-100} - 1))); do
  file=$fixtures/${names[$((i % ${#names[@]}))]}
  ours_loop+="'$cli' '$work' '$file'; "
  ffmpeg_loop+="$(ffmpeg_cmd "$file"); "
  thumbnailer_loop+="$(thumbnailer_cmd "$file"); "
  all+=" '$file'"
done
hyperfine --runs 2 --style none --export-json "$work/mixed.json" \
  "$ffmpeg_loop" "$thumbnailer_loop" "$ours_loop" "'$cli' '$work'$all" >/dev/null
report "thumb_mixed ${THUMB_FILES:-100} files, a process each" "$work/mixed.json" 2
report "thumb_mixed ${THUMB_FILES:-100} files, ours in one process" "$work/mixed.json" 3
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
