#!/usr/bin/env bash
# Fuzzes every target (or the ones named) with libFuzzer for a while each, in the clang
# build with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/build.sh asan).
#   scripts/fuzz.sh [-t seconds per target] [name...]     names as in fuzz/corpus/
# New inputs go to build-asan/fuzz-corpus/<name>/ (the seeds in fuzz/corpus stay as they
# are); a crashing input is saved as build-asan/fuzz-artifacts/<name>/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
if [ "${1:-}" = "-t" ]; then
  seconds=$2
  shift 2
fi
bash scripts/build.sh asan
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do names+=("$(basename "$dir")"); done
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
failed=()
for name in "${names[@]}"; do
  work="build-asan/fuzz-corpus/$name"
  artifacts="build-asan/fuzz-artifacts/$name"
  mkdir -p "$work" "$artifacts"
  echo "fuzz: $name for ${seconds} s"
  if ! "build-asan/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
       -max_len=65536 -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$name" \
       >"$artifacts/log.txt" 2>&1; then
    failed+=("$name")
    tail -n 40 "$artifacts/log.txt"
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in build-asan/fuzz-artifacts/)" >&2
  exit 1
fi
echo "fuzz: no failure in ${#names[@]} targets"
