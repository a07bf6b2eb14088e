#!/usr/bin/env bash
# Compiles the Windows half of the platform layer with mingw-w64 so it cannot rot.
set -euo pipefail
cd "$(dirname "$0")/.."
for f in platform/windows/*.cpp; do
  x86_64-w64-mingw32-g++-posix -std=c++20 -Wall -Wextra -Werror -I. -fsyntax-only "$f"
done
