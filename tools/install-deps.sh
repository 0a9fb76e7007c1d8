#!/usr/bin/env bash
# Installs every Debian 12 package Kestro needs to build, run and test.
set -euo pipefail

PACKAGES=(
  # toolchain and test tools
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev iproute2 procps psmisc openssl python3 curl
  # the install step's validators (desktop entry, AppStream metainfo)
  desktop-file-utils appstream
  # protocol library
  libevent-dev flatbuffers-compiler libflatbuffers-dev libssl-dev
  # media
  libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavformat-dev ffmpeg
  libsdl2-dev libmp3lame-dev libopenh264-dev libopenh264-7 libyuv-dev
  # hardware encoder path: the VA-API drivers (vainfo lists what a GPU can encode)
  va-driver-all vainfo
  # X11 and the test display
  libx11-dev libxext-dev libxdamage-dev libxfixes-dev libxrandr-dev libxtst-dev
  libxcomposite-dev xvfb x11-utils x11-xserver-utils x11-xkb-utils xkb-data xauth
  # a real X server for the extended-screen tests (tools/xorg-dummy.sh)
  xserver-xorg-core xserver-xorg-video-dummy
  openbox
  # audio
  libpulse-dev pulseaudio pulseaudio-utils
  # session lock tests: a private system bus
  dbus-daemon
  # main program
  qtbase5-dev qttools5-dev qttools5-dev-tools libqt5svg5-dev libquazip1-qt5-dev
  # its pictures: the wait animation is joined by ImageMagick, the words need CJK glyphs
  imagemagick fonts-wqy-microhei
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
