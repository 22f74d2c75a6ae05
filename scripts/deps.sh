#!/usr/bin/env bash
# Installs the Debian packages a command needs, when any is missing:
#   deps.sh run    what building the engine and the player (optimised) and running them needs
#   deps.sh test   that and everything the tests, benchmarks and fuzz targets use
# As root it runs apt-get; otherwise it prints the command to run as root and stops.
#
# Add a package to RUN_PACKAGES only when the engine or the player links or loads it;
# test oracles, peers, benchmark references and test tools go in TEST_PACKAGES.
set -euo pipefail

RUN_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # a fast linker (the test builds link some three hundred programs)
  mold
  # the engine's libraries: zlib, H.264 (libavcodec), AAC, MP3, Vorbis, the optimised heap
  zlib1g-dev libavcodec-dev libavutil-dev libfaad-dev libmad0-dev libvorbis-dev libogg-dev libmimalloc-dev
  # the desktop layer: window, events and sound (SDL2; ALSA's error printing), OpenGL through Mesa, text
  libsdl2-dev libasound2-dev libx11-dev libgl-dev libgl1-mesa-dri libegl1 libegl-mesa0 libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # picture codecs
  libpng-dev libjpeg62-turbo-dev
  # the skins' pictures are drawn by tools/skin/make_program_skin.py and make_test_skin.py (Python, Pillow)
  python3 python3-pil
  # TLS for https (OpenSSL 3) and the system's trust anchors
  libssl-dev ca-certificates
  # time zones for local times
  tzdata
  # the desktop's secret service (the TV login's session)
  libsecret-1-dev
  # the local test TV service run.sh starts: its certificates (openssl) and media (ffmpeg)
  openssl ffmpeg
)
TEST_PACKAGES=(
  # test and benchmark frameworks, the clang fuzz build, Python for fixture tools and peers
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev python3 python3-pytest
  # llvm-symbolizer, which names the functions in the sanitizers' reports (clang only
  # recommends it)
  llvm-14
  # the ARM disassembler the code-generation tests read
  binutils-arm-linux-gnueabihf
  # XML references and checks; GStreamer's bit reader, a benchmark reference
  libexpat1-dev libpugixml-dev libxml2-utils libxml2-dev libgstreamer1.0-dev
  # media oracles and fixture makers: libavformat, libswscale, libswresample, the ffmpeg and
  # mkvmerge tools, the reference audio decoders, sox
  libavformat-dev libswscale-dev libswresample-dev libavfilter-dev libx11-dev
  # the equaliser's response model (run with the system Python)
  python3-scipy
  ffmpeg mkvtoolnix sox faad madplay vorbis-tools lame
  # HTTP peers and references, archives
  nginx-light curl libcurl4-openssl-dev zip unzip
  # the test authority's certificates and the TLS set-up reference (openssl s_time)
  openssl
  # picture oracles and checkers: Pillow and numpy (fixtures, row formulas), cjpeg/djpeg,
  # jpeginfo, pngcheck
  python3-pil python3-numpy libjpeg-turbo-progs jpeginfo pngcheck
  # drawing and picture references: pixman (tests, benchmarks), stb_image (benchmarks),
  # ImageMagick's compare (golden pictures), Pango (the text layout benchmark)
  libpixman-1-dev libstb-dev imagemagick libpango1.0-dev
  # a private X server for the window tests, with the core fonts SDL's message boxes draw with
  xvfb xauth xfonts-base
  # command-line timing, and the thumbnail tools the thumbnail generator is timed against
  hyperfine ffmpegthumbnailer
  # keys, pointer and window commands sent to the program under Xvfb, and a small window
  # manager there for what only one does (minimising, activating, full screen requests);
  # a pinned clock for the program's screens that show the time (libfaketime)
  xdotool openbox faketime
  # the stacks of a program a test gave up waiting on
  gdb
  # a private secret service for the session store's tests, and its oracle secret-tool
  dbus-daemon gnome-keyring libsecret-tools
  # folder-change and mount oracles; SQLite as the per-file store's benchmark reference;
  # fd, beside find a reference of the local search's benchmark
  inotify-tools util-linux libsqlite3-dev fd-find
  # the GStreamer RTSP server, run by /usr/bin/python3 (tools/testpeers/rtsp_server.py)
  python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
)

case "${1:-}" in
  run) wanted=("${RUN_PACKAGES[@]}") ;;
  test) wanted=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

# One dpkg-query for the whole list; a package it does not know at all is missing too.
declare -A installed=()
while read -r name status; do
  [ "$status" = "installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
# Each missing package once, in the lists' order (a package both lists name, or one list
# twice, is asked for once).
missing=()
declare -A seen=()
for p in "${wanted[@]}"; do
  [ -n "${installed[$p]:-}" ] || [ -n "${seen[$p]:-}" ] || missing+=("$p")
  seen[$p]=1
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "These packages are missing: ${missing[*]}" >&2
  echo "Install them as root (su -, or sudo where it is set up), then run this again:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

# The tests start nginx themselves, on ephemeral ports of 127.0.0.1. Installing it would
# start a system nginx on port 80 as well: on a machine that had no nginx service before,
# nothing is started during the install (a policy-rc.d of our own, unless the machine has
# one) and the service is disabled afterwards.
new_nginx=0
if printf '%s\n' "${missing[@]}" | grep -qx 'nginx-light' &&
   [ ! -e /lib/systemd/system/nginx.service ] && [ ! -e /etc/init.d/nginx ]; then
  new_nginx=1
fi
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ "$new_nginx" = 1 ] && [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Written by the project'"'"'s deps.sh while it installs packages.\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  own_policy=1
  trap 'rm -f "$policy"' EXIT
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

if [ "$own_policy" = 1 ]; then
  rm -f "$policy"
  trap - EXIT
fi
if [ "$new_nginx" = 1 ]; then
  if command -v systemctl >/dev/null 2>&1; then
    if [ -d /run/systemd/system ]; then
      systemctl disable --now nginx.service >/dev/null 2>&1 || true
    else
      systemctl disable nginx.service >/dev/null 2>&1 || true
    fi
  fi
  if [ -x /etc/init.d/nginx ]; then
    [ -d /run/systemd/system ] || /etc/init.d/nginx stop >/dev/null 2>&1 || true
    update-rc.d nginx disable >/dev/null 2>&1 || true
  fi
  echo "deps.sh: the system nginx service is disabled (the tests start their own nginx)"
fi
