#include "platform/platform.h"

#include "platform/windows/handle_write.h"

#include <windows.h>

namespace vexo::platform {

namespace {

// Another program's handle without delete sharing (the C runtime's own way of opening)
// keeps a file from being replaced. Asked first, so that nothing is touched then: Wine's
// ReplaceFileW leaves a backup file of its own behind when refused.
bool held_open_by_another(const std::filesystem::path& target)
{
    HANDLE file =
        CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return false;
}

// Refusals because of another program's handle, as std::errc::device_or_resource_busy.
std::error_code replace_error(DWORD error)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
        error == ERROR_UNABLE_TO_REMOVE_REPLACED)
        return std::make_error_code(std::errc::device_or_resource_busy);
    return {static_cast<int>(error), std::system_category()};
}

// ReplaceFileW gives the new file the replaced file's security descriptor, attributes and
// owner; a target that does not exist yet is a plain move. 0 or the error.
DWORD put_in_place(const std::filesystem::path& temp, const std::filesystem::path& target)
{
    if (held_open_by_another(target))
        return ERROR_SHARING_VIOLATION;
    if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr))
        return 0;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND)
        return error;
    return MoveFileExW(temp.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : GetLastError();
}

// A new file for writing; a name already taken fails with std::errc::file_exists.
HANDLE open_new(const std::filesystem::path& path, std::error_code& ec)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        return file;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        ec = std::make_error_code(std::errc::file_exists);
    else
        ec.assign(static_cast<int>(error), std::system_category());
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// The per-user data folder's inherited access list already keeps other users out, so
// FileAccess changes nothing here.
bool replace_file_contents(const std::filesystem::path& target, const std::filesystem::path& temp,
                           std::string_view data, std::error_code& ec, FileAccess,
                           const BusyWait&)
{
    HANDLE file = open_new(temp, ec);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD error = write_flush_close(file, data.data(), data.size());
    if (error == 0)
        error = put_in_place(temp, target);
    if (error != 0) {
        DeleteFileW(temp.c_str());
        ec = replace_error(error);
        return false;
    }
    ec.clear();
    return true;
}

bool can_replace(const std::filesystem::path& target, std::error_code& ec)
{
    HANDLE file =
        CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        ec.clear();
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
        ec.clear();
        return true;
    }
    ec = replace_error(error);
    return false;
}

bool create_new_file(const std::filesystem::path& path, std::error_code& ec)
{
    HANDLE file = open_new(path, ec);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    ec.clear();
    return true;
}

bool replace_keeping_access(const std::filesystem::path& temp, const std::filesystem::path& target,
                            std::error_code& ec, const BusyWait& wait)
{
    const std::stop_token& stop = wait.stop;
    if (!flush_file(temp, ec))
        return false;
    if (stop.stop_requested()) {
        ec = std::make_error_code(std::errc::operation_canceled);
        return false;
    }
    ec = replace_error(put_in_place(temp, target));
    return !ec;
}

FileLock::FileLock(const std::filesystem::path& lock_file, int timeout_ms)
{
    HANDLE file = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // Polled rather than blocking so that a holder that hangs cannot hang us for good.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
        OVERLAPPED whole_file{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole_file)) {
            handle_ = reinterpret_cast<std::intptr_t>(file);
            return;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() > deadline)
            break;
        Sleep(1);
    }
    CloseHandle(file);
}

FileLock::~FileLock()
{
    if (handle_ == -1)
        return;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED whole_file{};
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole_file);
    CloseHandle(file);
}

}  // namespace vexo::platform
