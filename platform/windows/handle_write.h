// Writing a whole buffer to a file handle, shared by the Windows file helpers.
#pragma once

#include <windows.h>

#include <cstddef>

namespace vexo::platform {

// Writes all `size` bytes; 0 on success, else the error (a write that makes no
// progress counts as a full disk).
inline DWORD write_all(HANDLE file, const char* data, size_t size)
{
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            const DWORD error = GetLastError();
            return error != 0 ? error : ERROR_DISK_FULL;
        }
        data += written;
        size -= written;
    }
    return 0;
}

// Writes all of `data`, flushes it to the disk and closes `file` in every case; 0 on
// success, else the first error.
inline DWORD write_flush_close(HANDLE file, const char* data, size_t size)
{
    DWORD error = write_all(file, data, size);
    if (error == 0 && !FlushFileBuffers(file))
        error = GetLastError();
    if (!CloseHandle(file) && error == 0)
        error = GetLastError();
    return error;
}

}  // namespace vexo::platform
