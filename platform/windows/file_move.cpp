#include "platform/platform.h"

#include "platform/windows/busy_retry.h"
#include "platform/windows/handle_write.h"

#include <windows.h>

#include <stop_token>
#include <vector>

namespace vexo::platform {

namespace {

// Copies `from` into the new file `temp` block by block, so that a stop ends a clip-sized
// copy, which may take minutes (CopyFileExW's cancel flag is not honoured everywhere). The
// copy keeps the source's times. 0, the error, or stopped_waiting.
DWORD copy_stoppable(const std::filesystem::path& from, const std::filesystem::path& temp,
                     const std::stop_token& stop)
{
    HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return GetLastError();
    HANDLE out = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        CloseHandle(in);
        return error;
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    DWORD error = 0;
    for (;;) {
        if (stop.stop_requested()) {
            error = stopped_waiting;
            break;
        }
        DWORD got = 0;
        if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            error = GetLastError();
            break;
        }
        if (got == 0)
            break;
        if ((error = write_all(out, buffer.data(), got)) != 0)
            break;
    }
    FILETIME created{}, accessed{}, written{};
    if (error == 0 && GetFileTime(in, &created, &accessed, &written))
        SetFileTime(out, &created, &accessed, &written);
    CloseHandle(in);
    if (!CloseHandle(out) && error == 0)
        error = GetLastError();
    return error;
}

// Copies `from` to a temporary name beside `to`, flushes it and renames it over `to`; only
// then does the source go. Copying straight over `to` would leave a fragment under its name
// when the volume fills. The temporary file is removed on any failure. 0 or the error.
DWORD copy_then_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                        BusyRetry& retry)
{
    std::filesystem::path temp = to;
    temp += L".vexo-move.tmp";
    DWORD error =
        retry.run({&from, &temp}, [&] { return copy_stoppable(from, temp, retry.stop()); });
    if (error == 0)
        error = flush_waiting(temp, retry);
    // A clip's flush may take seconds: a stop that came meanwhile still ends the move.
    if (error == 0 && retry.stop().stop_requested())
        error = stopped_waiting;
    // The source is opened for deletion before the target is replaced: a reader that opens
    // it later cannot keep it (it is refused instead), so a finished move never leaves two
    // copies, and one that cannot delete its source leaves the target as it was.
    HANDLE source = INVALID_HANDLE_VALUE;
    if (error == 0)
        error = retry.run({&from}, [&]() -> DWORD {
            source = open_delete_handle(from);
            return source != INVALID_HANDLE_VALUE ? 0 : GetLastError();
        });
    if (error == 0)
        error = retry.run({&temp, &to}, [&] { return move_over(temp, to); });
    if (error != 0) {
        if (source != INVALID_HANDLE_VALUE)
            CloseHandle(source);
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

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec, const BusyWait& wait)
{
    BusyRetry retry(wait);
    const DWORD error = retry.run({&from}, [&]() -> DWORD {
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
    });
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        ec = std::make_error_code(std::errc::file_exists);
    else
        ec = error == 0 ? std::error_code() : file_error(error);
    return error == 0;
}

}  // namespace vexo::platform
