#!/usr/bin/env bash
# Sets up, builds both flavours and runs every test (unit, component, GUI, end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check_format.sh
bash scripts/check_windows.sh
bash scripts/build.sh qt6
bash scripts/build.sh qt5
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
