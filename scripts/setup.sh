#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: quiet when all is present.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config git clang-format
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6-dev libgl-dev
  qtbase5-dev libqt5svg5-dev
  libobs-dev obs-studio obs-plugins
  libmpv-dev libcurl4-openssl-dev libxcb1-dev libsecret-1-dev gnome-keyring dbus openssl
  ffmpeg
  xvfb xauth libgl1-mesa-dri xdotool x11-utils openbox imagemagick
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix
  python3
  dbus-daemon dbus-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
