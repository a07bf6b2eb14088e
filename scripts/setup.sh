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
# Another installation, or the machine's own daily package update just after boot, may hold
# a lock: wait for it, up to ten minutes in all, instead of failing. apt waits for dpkg's
# lock itself (DPkg::Lock::Timeout) but not for the package lists' lock (apt-get update) or
# the archives' lock, so a refusal naming a lock is tried again until the deadline; then apt's
# own message stands.
deadline=$((SECONDS + 600))
apt_waiting() {
  local err status
  err=$(mktemp)
  while :; do
    status=0
    $SUDO apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0)) \
      "$@" 2>"$err" || status=$?
    if [ "$status" -eq 0 ] || ! grep -q 'Could not get lock' "$err" ||
       [ "$SECONDS" -ge "$deadline" ]; then
      cat "$err" >&2
      rm -f "$err"
      return "$status"
    fi
    sleep 5
  done
}
apt_waiting update -qq
apt_waiting install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
