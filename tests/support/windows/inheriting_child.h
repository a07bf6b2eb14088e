// Children that inherit every inheritable handle of the test process, as a program started
// by the host (OBS Studio's muxer, a thumbnail's ffmpeg) does on Windows.
#pragma once

#include <windows.h>

namespace vexo::test {

// Starts the test executable again, with handle inheritance, as a child that only waits
// `lifetime_ms` and ends. The child's process handle, or null when it did not start.
HANDLE start_inheriting_child(int lifetime_ms);

}  // namespace vexo::test
