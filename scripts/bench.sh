#!/usr/bin/env bash
# Builds the Qt 6 flavour and runs every benchmark in build/bench/ (each prints its
# ratio against a baseline measured in the same run). Extra arguments go to each
# benchmark, e.g. --benchmark_filter=Remux.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh qt6
status=0
for bench in build/bench/bench_*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $bench"
  "$bench" "$@" || status=1
done
exit $status
