#include "platform/platform.h"

#include <windows.h>

namespace vexo::platform {

namespace {

// Copies `from` to a temporary name beside `to`, flushes it and renames it over `to`; only
// then does the source go. Copying straight over `to` would leave a fragment under its name
// when the volume fills. The temporary file is removed on any failure. 0 or the error.
DWORD copy_then_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::path temp = to;
    temp += L".vexo-move.tmp";
    DWORD error = CopyFileW(from.c_str(), temp.c_str(), FALSE) ? 0 : GetLastError();
    std::error_code ec;
    if (error == 0 && !flush_file(temp, ec))
        error = static_cast<DWORD>(ec.value());
    if (error == 0 &&
        !MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        // The copy took the source's attributes: a read-only one could not be deleted.
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temp.c_str());
        return error;
    }
    DeleteFileW(from.c_str());
    return 0;
}

}  // namespace

bool move_file_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec, const BusyWait&)
{
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    DWORD error = MoveFileExW(from.c_str(), to.c_str(), flags) ? 0 : GetLastError();
    if (error == ERROR_NOT_SAME_DEVICE)
        error = copy_then_replace(from, to);
    ec.assign(static_cast<int>(error), std::system_category());
    return error == 0;
}

}  // namespace vexo::platform
