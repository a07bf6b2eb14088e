// The system's replace, called through a pointer that a test may point elsewhere: Wine's
// ReplaceFileW never fails half-done, as Windows' can.
#pragma once

#include <windows.h>

namespace vexo::platform {

using ReplaceFileCall = BOOL(WINAPI*)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup,
                                      DWORD flags, LPVOID exclude, LPVOID reserved);

// ReplaceFileW unless a test says otherwise.
extern ReplaceFileCall replace_file_call;

}  // namespace vexo::platform
