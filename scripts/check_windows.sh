#!/usr/bin/env bash
# Builds the Windows half (platform/windows/*.cpp, the MP4 code and their tests) with
# mingw-w64 into one static executable and runs it under Wine, which keeps Windows' rules
# for sharing, replacing and moving files. A failed test fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh win
dir=$PWD/build-win

# Debian's wine64 without its recommends has no wrapper on the PATH.
wine=""
for candidate in wine64 wine /usr/lib/wine/wine64; do
  if command -v "$candidate" >/dev/null 2>&1; then wine=$(command -v "$candidate"); break; fi
done
[ -n "$wine" ] || { echo "check_windows: wine64 is not installed (scripts/setup.sh)" >&2; exit 1; }
wineserver=""
for candidate in wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  if command -v "$candidate" >/dev/null 2>&1; then wineserver=$(command -v "$candidate"); break; fi
done

export WINEPREFIX=$dir/wineprefix WINEDEBUG=-all
# No Mono or Gecko installers while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# ffmpeg's clip, its index last, made here: the Windows build has no ffmpeg of its own.
mkdir -p "$dir/fixtures"
ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$dir/fixtures/clip.mp4"
export VEXO_TEST_CLIP
VEXO_TEST_CLIP=$(windows_path "$dir/fixtures/clip.mp4")

volume=$dir/volume-v
cleanup() {
  [ -n "$wineserver" ] && "$wineserver" -k 2>/dev/null || true
  if mountpoint -q "$volume"; then umount "$volume" || umount -l "$volume"; fi
  rm -f "$WINEPREFIX/dosdevices/v:"
}
trap cleanup EXIT

# The first run makes the prefix; a second small volume (a tmpfs as drive V:) needs root.
timeout 300 "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
mkdir -p "$volume"
if mountpoint -q "$volume" || mount -t tmpfs -o size=2m tmpfs "$volume" 2>/dev/null; then
  ln -sfn "$volume" "$WINEPREFIX/dosdevices/v:"
  export VEXO_TEST_OTHER_VOLUME='V:\'
else
  echo "check_windows: cannot mount a tmpfs (needs root): the tests across volumes skip" >&2
fi

# Wine's crash handler can end a crashed program with status 0: only GoogleTest's own closing
# line, with nothing failed, counts as a pass.
log=$dir/tests/wine-run.log
status=0
timeout 900 "$wine" "$dir/tests/vexo_windows_tests.exe" </dev/null 2>&1 | tee "$log" || status=$?
if [ "$status" -ne 0 ] || ! grep -Eq '^\[  PASSED  \] [0-9]+ tests?\.' "$log" ||
   grep -q '^\[  FAILED  \]' "$log" || grep -q 'Unhandled exception' "$log"; then
  echo "check_windows: the Windows tests failed or did not finish (exit status $status)" >&2
  exit 1
fi
