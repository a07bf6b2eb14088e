#!/usr/bin/env bash
# Runs a command inside a private D-Bus session whose Secret Service is in one state:
#   unlocked  gnome-keyring with a login keyring made and unlocked for this run only (the
#             daemon's process id in VEXO_KEYRING_PID)
#   locked    the same, with the login keyring locked again
#   unmade    gnome-keyring started on demand, no keyring made yet
#   absent    a bus on which no Secret Service runs or can be started
# Without a state as the first argument: unlocked.
set -euo pipefail
state=unlocked
case ${1:-} in unlocked | locked | unmade | absent) state=$1 && shift ;; esac
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
export XDG_RUNTIME_DIR="$home/run" XDG_CACHE_HOME="$home/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS VEXO_KEYRING_PID

if [ "$state" = absent ]; then
  # A session bus with no service folders: nothing can be started on demand.
  cat >"$home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-run-session --config-file="$home/bus.conf" -- "$@"
  exit
fi

dbus-run-session -- bash -c '
  set -euo pipefail
  state=$0
  bus_call() {
    gdbus call --session --dest "$1" --object-path "$2" --method "$3" "${@:4}"
  }
  if [ "$state" != unmade ]; then
    printf %s vexo-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    bus_call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.StartServiceByName \
      org.freedesktop.secrets 0 >/dev/null
  fi
  if [ "$state" = locked ]; then
    bus_call org.freedesktop.secrets /org/freedesktop/secrets \
      org.freedesktop.Secret.Service.Lock "[\"/org/freedesktop/secrets/collection/login\"]" \
      >/dev/null
  fi
  if [ "$state" = unlocked ]; then
    VEXO_KEYRING_PID=$(bus_call org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets |
      sed -E "s/.*uint32 ([0-9]+).*/\1/")
    export VEXO_KEYRING_PID
  fi
  "$@"' "$state" "$@"
