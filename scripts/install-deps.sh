#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Sonavel need.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build git
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libsndfile1-dev portaudio19-dev libpulse-dev
  liblilv-dev lv2-examples x42-plugins calf-plugins mda-lv2 dragonfly-reverb-lv2
  librubberband-dev libfftw3-dev libebur128-dev libaubio-dev rubberband-cli
  libtag1-dev
  libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-zenhei
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  libpipewire-0.3-dev pipewire pipewire-bin wireplumber dbus
  xvfb xauth xdotool imagemagick x11-utils x11-xserver-utils
  ffmpeg sox libsox-fmt-all time
  clang-format clang-tidy ccache lld clang libclang-rt-14-dev
  desktop-file-utils
  dpkg-dev lintian appstream
)

# One query for every package (a package dpkg has never heard of is not listed at all).
declare -A installed=()
while read -r package status; do
  [ "$status" = "installed" ] && installed[$package]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]-}" ] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
