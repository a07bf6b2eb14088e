#include "platform/platform.h"

#include <windows.h>

namespace vexo::platform {

// Shares everything: our own writer (a stream, or fast start's output) still has the file
// open for writing while its data so far is flushed.
bool flush_file(const std::filesystem::path& path, std::error_code& ec)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ec.assign(static_cast<int>(GetLastError()), std::system_category());
        return false;
    }
    DWORD error = FlushFileBuffers(file) ? 0 : GetLastError();
    CloseHandle(file);
    ec.assign(static_cast<int>(error), std::system_category());
    return error == 0;
}

}  // namespace vexo::platform
