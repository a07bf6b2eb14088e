#include "platform/platform.h"

#include "platform/windows/busy_retry.h"
#include "platform/windows/handle_write.h"
#include "platform/windows/system_calls.h"

#include <windows.h>

namespace vexo::platform {

ReplaceFileCall replace_file_call = ReplaceFileW;

namespace {

// ReplaceFileW gives the new file the replaced file's security descriptor, attributes and
// owner; a target that does not exist yet is a plain move. A handle on either file is
// waited for as `retry` allows.
std::error_code put_in_place(const std::filesystem::path& temp, const std::filesystem::path& target,
                             BusyRetry& retry)
{
    const DWORD error = retry.run({&target, &temp}, [&]() -> DWORD {
        // Asked first, so that nothing is touched then: Wine's ReplaceFileW leaves a backup
        // file of its own behind when refused.
        for (const std::filesystem::path* file : {&target, &temp})
            if (open_for_delete(*file) == ERROR_SHARING_VIOLATION)
                return ERROR_SHARING_VIOLATION;
        if (replace_file_call(target.c_str(), temp.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return 0;
        return GetLastError();
    });
    // Without a backup name these two come after the old file was removed or renamed (or
    // marked for deletion while another handle shares deleting: it is then still seen, but
    // goes with that handle): the new content, under its temporary name, must still take the
    // target's, and is never given up.
    const bool half_done =
        error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
    if (error != ERROR_FILE_NOT_FOUND && !half_done)
        return file_error(error);
    // A name whose file waits for deletion refuses the rename with access denied (and the
    // probe too, not with a sharing violation) until the last reader lets go: a holder.
    const DWORD moved = retry.run(
        {&temp, &target}, [&] { return move_over(temp, target); },
        half_done ? ERROR_ACCESS_DENIED : 0);
    // Also at a stop: the temporary file then holds the only copy.
    if (moved != 0 && half_done)
        return FileError::only_copy_in_temp;
    return file_error(moved);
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
                           const BusyWait& wait)
{
    HANDLE file = open_new(temp, ec);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD error = write_flush_close(file, data.data(), data.size());
    if (error != 0) {
        DeleteFileW(temp.c_str());
        ec = file_error(error);
        return false;
    }
    BusyRetry retry(wait);
    ec = put_in_place(temp, target, retry);
    if (ec && ec != FileError::only_copy_in_temp)
        DeleteFileW(temp.c_str());
    return !ec;
}

bool can_replace(const std::filesystem::path& target, std::error_code& ec)
{
    const DWORD error = open_for_delete(target);
    ec = error == ERROR_FILE_NOT_FOUND ? std::error_code() : file_error(error);
    return !ec;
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
    BusyRetry retry(wait);
    if (const DWORD error = flush_waiting(temp, retry)) {
        ec = file_error(error);
        return false;
    }
    if (wait.stop.stop_requested()) {
        ec = std::make_error_code(std::errc::operation_canceled);
        return false;
    }
    ec = put_in_place(temp, target, retry);
    return !ec;
}

FileLock::FileLock(const std::filesystem::path& lock_file, int timeout_ms)
{
    HANDLE file = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return;
    }
    // Polled rather than blocking so that a holder that hangs cannot hang us for good.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
        OVERLAPPED whole_file{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole_file)) {
            handle_ = reinterpret_cast<std::intptr_t>(file);
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION) {
            error_ = std::error_code(static_cast<int>(error), std::system_category());
            break;
        }
        if (GetTickCount64() > deadline) {
            error_ = std::make_error_code(std::errc::timed_out);
            break;
        }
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
