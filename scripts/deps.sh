#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# As root it runs apt-get; otherwise it prints the command to run as root and stops.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3 tzdata
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  binutils-arm-linux-gnueabihf
  libexpat1-dev libpugixml-dev libxml2-utils libxml2-dev libmimalloc-dev
  zlib1g-dev libavcodec-dev libavutil-dev libavformat-dev libswscale-dev libswresample-dev
  libfaad-dev libmad0-dev libvorbis-dev libogg-dev
  libsdl2-dev libx11-dev libgl-dev libgl1-mesa-dri libegl1 libegl-mesa0 libfreetype-dev libfontconfig-dev fonts-dejavu-core
  ffmpeg mkvtoolnix nginx-light curl libcurl4-openssl-dev zip unzip sox xvfb xauth
  faad madplay vorbis-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "These packages are missing: ${missing[*]}" >&2
  echo "Install them as root (su -, or sudo where it is set up), then run this again:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
