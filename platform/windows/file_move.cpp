#include "platform/platform.h"

#include "platform/windows/busy_retry.h"

#include <windows.h>

namespace vexo::platform {

namespace {

// Copies `from` to a temporary name beside `to`, flushes it and renames it over `to`; only
// then does the source go. Copying straight over `to` would leave a fragment under its name
// when the volume fills. The temporary file is removed on any failure. 0 or the error.
DWORD copy_then_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                        BusyRetry& retry)
{
    std::filesystem::path temp = to;
    temp += L".vexo-move.tmp";
    DWORD error = retry.run({&from, &temp}, [&]() -> DWORD {
        return CopyFileW(from.c_str(), temp.c_str(), FALSE) ? 0 : GetLastError();
    });
    std::error_code ec;
    if (error == 0 && !flush_file(temp, ec))
        error = static_cast<DWORD>(ec.value());
    // The source is opened for deletion before the target is replaced: a reader that opens
    // it later cannot keep it (it is refused instead), so a finished move never leaves two
    // copies, and one that cannot delete its source leaves the target as it was.
    HANDLE source = INVALID_HANDLE_VALUE;
    if (error == 0)
        error = retry.run({&from}, [&]() -> DWORD {
            source = CreateFileW(from.c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            return source != INVALID_HANDLE_VALUE ? 0 : GetLastError();
        });
    if (error == 0)
        error = retry.run({&temp, &to}, [&] { return move_over(temp, to); });
    if (error != 0) {
        if (source != INVALID_HANDLE_VALUE)
            CloseHandle(source);
        // The copy took the source's attributes: a read-only one could not be deleted.
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temp.c_str());
        return error;
    }
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    SetFileInformationByHandle(source, FileDispositionInfo, &remove, sizeof remove);
    CloseHandle(source);
    return 0;
}

}  // namespace

bool move_file_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec, const BusyWait& wait)
{
    BusyRetry retry(wait);
    DWORD error = retry.run({&from, &to}, [&] { return move_over(from, to); });
    if (error == ERROR_NOT_SAME_DEVICE)
        error = copy_then_replace(from, to, retry);
    ec = error == 0 ? std::error_code() : file_error(error);
    return error == 0;
}

}  // namespace vexo::platform
