#!/usr/bin/env bash
# Makes the Matroska test fixtures in the folder given (cached: nothing is redone while
# the stamp of this version is there):
#   ffmpeg.mkv       H.264 (B-frames) + AAC as ffmpeg writes it (SimpleBlocks)
#   simple.mkv       the same remuxed by mkvmerge (SimpleBlocks)
#   groups.mkv       mkvmerge with BlockGroups (--engage no_simpleblocks)
#   xiph.mkv         mkvmerge, audio in Xiph lacing
#   ebml.mkv         mkvmerge, audio in EBML lacing
#   fixed.mkv        mkvmerge, AC3 audio (constant frame sizes: fixed lacing)
#   zlib.mkv         mkvmerge with zlib-compressed frames on both tracks
#   marked.mkv       simple.mkv with chapters, global tags and an attached file (mkvmerge)
#   vorbis.mkv       H.264 + Vorbis + UTF-8 subtitles as ffmpeg writes them
#   vorbis_xiph.mkv  vorbis.mkv remuxed by mkvmerge (its default: Vorbis in Xiph lacing)
#   mpeg4.mkv        MPEG-4 part 2 (B-frames) + MP3 (ffmpeg)
#   aac24k.mkv       AAC-LC at 24 kHz, stereo (ffmpeg): the core of an SBR stream
#   noise.mkv        4 s of H.264 + Vorbis (Xiph lacing) by mkvmerge, with noise.mkvinfo
#   noise_N.mkv      noise.mkv with 4096 bytes of noise written into it (dd conv=notrunc)
#                    at half its length plus N x 1500 bytes, drawn from a generator seeded N
#   <name>.packets   ffprobe's packets: stream,pts,size,flags,adler32 of the (inflated) data
#   <name>.duration  ffprobe's duration of the file, in seconds
#   marked.mkvinfo   mkvinfo's listing of marked.mkv (every element, with positions)
#   marked.note      the attached file
# and the hand-made edge files of ebml.py.
# With VELMORA_FIXTURE_CACHE set (scripts/env.sh), the whole set is also kept there under
# a key of these scripts and the tools' binaries, and copied from there when present.
set -euo pipefail
out="$1"
here="$(cd "$(dirname "$0")" && pwd)"
stamp="$out/.stamp-10"
[ -f "$stamp" ] && exit 0
mkdir -p "$out"
# Test processes may call this at once: one lock serialises them, and every file is
# made in a work folder and renamed into place, so a reader never sees half a file.
exec 9>"$out/.lock"
flock 9
[ -f "$stamp" ] && exit 0
tmp="$(mktemp -d "$out/.work-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

shared=""
if [ -n "${VELMORA_FIXTURE_CACHE:-}" ]; then
  key="$( { cat "$0" "$here"/ebml.py "$here"/marked_*.xml
            for t in ffmpeg ffprobe mkvmerge mkvinfo; do
              stat -L -c '%n %s %Y' "$(command -v "$t")"; done; } | sha256sum | cut -c1-64)"
  shared="$VELMORA_FIXTURE_CACHE/mkv/$key"
  if [ -f "$shared/.complete" ]; then
    cp -p "$shared"/* "$tmp"/
    mv "$tmp"/* "$out/"
    touch "$stamp"
    exit 0
  fi
fi
cd "$tmp"

ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i testsrc=size=160x120:rate=25:duration=3 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 \
   -c:v libx264 -profile:v main -g 12 -bf 2 -pix_fmt yuv420p -c:a aac -b:a 64k ffmpeg.mkv
ff -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 \
   -c:v libx264 -profile:v baseline -g 10 -pix_fmt yuv420p -c:a ac3 -b:a 96k ac3src.mkv
printf '1\n00:00:00,500 --> 00:00:01,500\nfirst line\n\n2\n00:00:02,000 --> 00:00:02,800\nsecond line\n' > subs.srt
ff -f lavfi -i testsrc=size=160x120:rate=25:duration=3 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 \
   -i subs.srt -map 0 -map 1 -map 2 -c:v libx264 -profile:v main -g 12 -bf 2 -pix_fmt yuv420p \
   -c:a libvorbis -q:a 3 -c:s srt vorbis.mkv
ff -f lavfi -i testsrc=size=176x144:rate=25:duration=2 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 \
   -c:v mpeg4 -bf 2 -g 12 -q:v 4 -c:a libmp3lame -b:a 64k mpeg4.mkv
ff -f lavfi -i sine=frequency=440:sample_rate=24000:duration=2 -ac 2 -c:a aac -b:a 48k aac24k.mkv
mkvmerge -q -o simple.mkv ffmpeg.mkv
mkvmerge -q -o groups.mkv --engage no_simpleblocks ffmpeg.mkv
mkvmerge -q -o xiph.mkv --engage lacing_xiph ffmpeg.mkv
mkvmerge -q -o ebml.mkv --engage lacing_ebml ffmpeg.mkv
mkvmerge -q -o vorbis_xiph.mkv vorbis.mkv
mkvmerge -q -o fixed.mkv ac3src.mkv
mkvmerge -q -o zlib.mkv --compression 0:zlib --compression 1:zlib ffmpeg.mkv
ff -f lavfi -i testsrc=size=320x240:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 \
   -c:v libx264 -profile:v main -g 25 -pix_fmt yuv420p -c:a libvorbis -q:a 3 noisesrc.mkv
mkvmerge -q -o noise.mkv noisesrc.mkv
mkvinfo --ui-language en_US -a -p noise.mkv > noise.mkvinfo
half=$(( $(stat -c %s noise.mkv) / 2 ))
for n in 0 1 2 3; do
  cp noise.mkv "noise_$n.mkv"
  python3 -c "import random, sys; random.seed($n); sys.stdout.buffer.write(random.randbytes(4096))" |
    dd of="noise_$n.mkv" bs=4096 seek="$(( half + n * 1500 ))" oflag=seek_bytes conv=notrunc status=none
done
mv noise.mkv noise.mkvinfo noise_?.mkv "$out/"
echo "a small note attached to the file" > marked.note
mkvmerge -q -o marked.mkv --chapters "$here/marked_chapters.xml" --global-tags "$here/marked_tags.xml" \
         --attachment-mime-type text/plain --attachment-description "A note" --attachment-name note.txt \
         --attach-file marked.note simple.mkv
mkvinfo --ui-language en_US -a -p marked.mkv > marked.mkvinfo
mv marked.mkvinfo marked.note "$out/"
for f in ffmpeg simple groups xiph ebml fixed zlib marked vorbis vorbis_xiph mpeg4 aac24k; do
  ffprobe -v error -show_packets -show_data_hash adler32 \
          -show_entries packet=stream_index,pts,size,flags,data_hash -of csv=p=0 "$f.mkv" > "$f.packets"
  ffprobe -v error -show_entries format=duration -of csv=p=0 "$f.mkv" > "$f.duration"
  mv "$f.mkv" "$f.packets" "$f.duration" "$out/"
done
mkdir edge
python3 "$here/ebml.py" edge
if [ -n "$shared" ] && mkdir -p "$shared.tmp-$$"; then
  cp -p "$out"/*.packets "$out"/*.duration "$out"/*.mkv "$out"/marked.* "$out"/noise.mkvinfo edge/* \
        "$shared.tmp-$$"/ 2>/dev/null &&
    touch "$shared.tmp-$$/.complete" && mv -T "$shared.tmp-$$" "$shared" 2>/dev/null || rm -rf "$shared.tmp-$$"
fi
mv edge/* "$out/"
touch "$stamp"
