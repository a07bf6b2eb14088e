#!/usr/bin/env bash
# Sets up, checks the sources, runs the Windows half's tests under Wine, builds both flavours
# and runs every test (unit, component, GUI, end-to-end), then the core tests and fuzz corpora
# once more under sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check_format.sh
bash scripts/check_portable_headers.sh
bash scripts/check_windows.sh
bash scripts/build.sh qt6
bash scripts/build.sh qt5
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
cd ..

# Once more with AddressSanitizer and UndefinedBehaviorSanitizer (clang): the core
# libraries' unit tests and the fuzz targets' corpora. The renders by the real ffmpeg
# ran above; here they would only time ffmpeg again.
bash scripts/build.sh asan
cd build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/../fuzz/lsan.supp" \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -E "RandomRenderTest|^RenderTest\."
