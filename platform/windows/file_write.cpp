#include "platform/platform.h"

#include "platform/windows/handle_write.h"

#include <windows.h>

namespace vexo::platform {

// The per-user data folder's inherited access list already keeps other users out, so
// FileAccess changes nothing here.
bool write_file_flushed(const std::filesystem::path& path, std::string_view data,
                        std::error_code& ec, FileAccess)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ec.assign(static_cast<int>(GetLastError()), std::system_category());
        return false;
    }
    DWORD error = write_flush_close(file, data.data(), data.size());
    if (error != 0) {
        ec.assign(static_cast<int>(error), std::system_category());
        return false;
    }
    ec.clear();
    return true;
}

bool flush_file(const std::filesystem::path& path, std::error_code& ec)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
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
