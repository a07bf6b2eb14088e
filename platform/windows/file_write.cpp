#include "platform/platform.h"

#include "platform/windows/busy_retry.h"
#include "platform/windows/system_calls.h"

#include <windows.h>

namespace vexo::platform {

FlushFileCall flush_file_call = FlushFileBuffers;

// Shares everything: our own writer (a stream, or fast start's output) still has the file
// open for writing while its data so far is flushed. A reader that shares no writing (a
// scanner on a fresh file) is waited for as `retry` allows.
DWORD flush_waiting(const std::filesystem::path& path, BusyRetry& retry)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    const DWORD error = retry.run({&path}, [&]() -> DWORD {
        file = CreateFileW(path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE ? 0 : GetLastError();
    });
    if (error != 0)
        return error;
    const DWORD flushed = flush_file_call(file) ? 0 : GetLastError();
    CloseHandle(file);
    return flushed;
}

bool flush_file(const std::filesystem::path& path, std::error_code& ec, const BusyWait& wait)
{
    BusyRetry retry(wait);
    const DWORD error = flush_waiting(path, retry);
    ec = error == 0 ? std::error_code() : file_error(error);
    return error == 0;
}

}  // namespace vexo::platform
