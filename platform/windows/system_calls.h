// System calls made through pointers that a test may point elsewhere: Wine's ReplaceFileW
// never fails half-done, as Windows' can, and a stop that comes while a flush runs must land
// inside it.
#pragma once

#include <windows.h>

namespace vexo::platform {

using ReplaceFileCall = BOOL(WINAPI*)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup,
                                      DWORD flags, LPVOID exclude, LPVOID reserved);

// ReplaceFileW unless a test says otherwise.
extern ReplaceFileCall replace_file_call;

using FlushFileCall = BOOL(WINAPI*)(HANDLE file);

// FlushFileBuffers, for the flush before a rename puts a file in place, unless a test says
// otherwise.
extern FlushFileCall flush_file_call;

}  // namespace vexo::platform
