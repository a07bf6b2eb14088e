#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: quiet when all is present.
# Real package names only: dpkg never reports a name that only points to another
# package (such as libqt6svg6-dev for qt6-svg-dev) as installed.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config git clang-format
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  qtbase5-dev libqt5svg5-dev
  libobs-dev obs-studio obs-plugins
  libmpv-dev libcurl4-openssl-dev libxcb1-dev libsecret-1-dev gnome-keyring dbus openssl
  ffmpeg
  xvfb xauth libgl1-mesa-dri xdotool x11-utils openbox imagemagick
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix wine64
  clang libclang-rt-14-dev
  python3 gdb locales
  dbus-daemon dbus-bin libglib2.0-bin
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
# Another installation may hold the package lock: wait for it instead of failing.
APT=(apt-get -o DPkg::Lock::Timeout=600)
$SUDO "${APT[@]}" update -qq
$SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
