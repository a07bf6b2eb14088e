#include "platform/platform.h"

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
    const char* p = data.data();
    size_t left = data.size();
    DWORD error = 0;
    while (left > 0) {
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) {
            error = GetLastError();
            if (error == 0)
                error = ERROR_DISK_FULL;
            break;
        }
        p += written;
        left -= written;
    }
    if (error == 0 && !FlushFileBuffers(file))
        error = GetLastError();
    if (!CloseHandle(file) && error == 0)
        error = GetLastError();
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
