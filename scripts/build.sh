#!/usr/bin/env bash
# Configures and builds one flavour: scripts/build.sh [qt6|qt5|asan|win] (default qt6).
# Build folders: build/ (Qt 6, everything), build-qt5/ (Qt 5, for Debian's OBS Studio),
# build-asan/ (sanitizers) and build-win/ (the Windows half, by mingw-w64).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-qt6}
case "$flavour" in
  qt6) dir=build; extra=(); targets=() ;;
  # The Qt 5 flavour exists for Debian's OBS Studio: the module, what it links, and the
  # end-to-end test's companion module.
  qt5) dir=build-qt5; extra=(-DVEXO_QT_MAJOR=5 -DVEXO_BUILD_BENCH=OFF)
       targets=(--target vexo-clips-plugin vexo-e2e-driver) ;;
  # The core libraries, their unit tests and the fuzz targets (libFuzzer) built by clang
  # with AddressSanitizer and UndefinedBehaviorSanitizer.
  asan) dir=build-asan
        extra=(-DCMAKE_CXX_COMPILER=clang++ -DVEXO_SANITIZE=ON
               -DVEXO_FUZZ=ON -DVEXO_BUILD_PLUGIN=OFF -DVEXO_BUILD_BENCH=OFF)
        targets=() ;;
  # The Qt-free parts and their tests as one static Windows executable, run under Wine by
  # scripts/check_windows.sh.
  win) dir=build-win
       extra=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DVEXO_QT_FREE_ONLY=ON)
       targets=() ;;
  *) echo "usage: $0 [qt6|qt5|asan|win]" >&2; exit 2 ;;
esac
# ccache, where a developer has it, shares objects between work trees of this repository.
if command -v ccache >/dev/null 2>&1; then
  extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}" CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
# VEXO_JOBS caps the compile jobs where several builds share one machine.
cmake --build "$dir" --parallel "${VEXO_JOBS:-$(nproc)}" "${targets[@]}"
