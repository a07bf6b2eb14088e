#!/usr/bin/env bash
# Sets up, builds and runs the product: with no argument, installs the plugin into OBS Studio
# and starts OBS Studio; with a clip, opens it in the standalone editor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ $# -ge 1 ]; then
  bash scripts/build.sh qt6
  exec build/app/vexo-clips-editor "$@"
fi
bash scripts/build.sh qt5
bash scripts/install_plugin.sh
exec obs
