#!/usr/bin/env bash
# Installs the Qt 5 build of the module into a user's OBS Studio plugin folder.
# usage: scripts/install_plugin.sh [config-home]   (default: ${XDG_CONFIG_HOME:-~/.config})
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:-${XDG_CONFIG_HOME:-$HOME/.config}}
dest="$config/obs-studio/plugins/vexo-clips-plugin"
mkdir -p "$dest/bin/64bit" "$dest/data"
cp build-qt5/plugin/vexo-clips-plugin.so "$dest/bin/64bit/"
cp -r data/. "$dest/data/"
echo "installed into $dest"
