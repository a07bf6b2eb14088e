/*
 * Sorts Windows file errors and runs the bounded retry of BusyRetry. busy picks the refusals that
 * a closed handle lifts, and file_error turns those, and stopped waits, into the portable codes
 * callers see. refused_by_a_handle also counts an access denial as a handle's refusal when a
 * delete-open probe of one of the files meets a sharing violation. pause sleeps a doubling
 * back-off that is charged against the bound shared by the call's tries.
 */
#include "platform/windows/busy_retry.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace vexo::platform {

namespace {

// Refusals that go away once another program's handle is closed.
bool busy(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

}  // namespace

HANDLE open_delete_handle(const std::filesystem::path& path)
{
    return CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD open_for_delete(const std::filesystem::path& path)
{
    HANDLE file = open_delete_handle(path);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(file);
    return 0;
}

DWORD move_over(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : GetLastError();
}

std::error_code file_error(DWORD error)
{
    if (busy(error))
        return std::make_error_code(std::errc::device_or_resource_busy);
    if (error == stopped_waiting || error == ERROR_REQUEST_ABORTED)
        return std::make_error_code(std::errc::operation_canceled);
    return {static_cast<int>(error), std::system_category()};
}

// Access is also denied for good reasons (a read-only target, a folder's rights); only a
// handle without delete sharing, which the probe meets as a sharing violation, goes away.
bool BusyRetry::refused_by_a_handle(DWORD error,
                                    std::initializer_list<const std::filesystem::path*> files)
{
    if (busy(error))
        return true;
    if (error != ERROR_ACCESS_DENIED)
        return false;
    return std::any_of(files.begin(), files.end(), [](const std::filesystem::path* file) {
        return open_for_delete(*file) == ERROR_SHARING_VIOLATION;
    });
}

bool BusyRetry::pause()
{
    using std::chrono::steady_clock;
    // A spent bound or a requested stop makes run give up instead of trying again.
    if (wait_.stop.stop_requested() || left_ <= steady_clock::duration::zero())
        return false;
    // The last step is cut to what is left, so the total wait stays within bound_ms.
    const auto step = std::min<steady_clock::duration>(step_, left_);
    const auto start = steady_clock::now();
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate never turns true, so this sleeps the whole step unless the stop is requested,
    // which wakes it at once; the local mutex only gives the stop-aware wait something to lock.
    woken.wait_for(lock, wait_.stop, step, [] { return false; });
    // Charged by the time that really passed, not by the step asked for.
    left_ -= steady_clock::now() - start;
    // The back-off goes 5, 10, 20, 40 and then 50 ms for every later pause.
    step_ = std::min(step_ * 2, std::chrono::milliseconds(50));
    return !wait_.stop.stop_requested();
}

}  // namespace vexo::platform
