// Trying a replace, a rename or a deletion again while another program's handle refuses it,
// shared by the Windows file calls.
#pragma once

#include "platform/platform.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <system_error>

namespace vexo::platform {

// Opens `path` for deletion, allowing others everything, as a replace or a rename must:
// 0 when it could, else the error (ERROR_SHARING_VIOLATION while another handle without
// delete sharing is open on it, ERROR_FILE_NOT_FOUND when there is no such file).
DWORD open_for_delete(const std::filesystem::path& path);
// The same open, keeping the handle (INVALID_HANDLE_VALUE and GetLastError() on failure).
HANDLE open_delete_handle(const std::filesystem::path& path);

// Renames `from` over `to`, replacing it, written through to the disk; 0 or the error.
DWORD move_over(const std::filesystem::path& from, const std::filesystem::path& to);

// The error of a call whose wait a stop ended; std::errc::operation_canceled to callers.
constexpr DWORD stopped_waiting = ERROR_OPERATION_ABORTED;

// The error code a caller sees: refusals by another handle as
// std::errc::device_or_resource_busy, a stopped wait as std::errc::operation_canceled,
// anything else as the system's own.
std::error_code file_error(DWORD error);

// One call's wait for other programs' handles (see BusyWait): its tries share the bound, so
// a move of several steps waits no longer than a single one may.
class BusyRetry {
public:
    explicit BusyRetry(const BusyWait& wait)
        : wait_(wait), left_(std::chrono::milliseconds(wait.bound_ms))
    {
    }

    // Runs `attempt` (0 or the system's error) until it succeeds or fails for another reason
    // than a handle on one of `files`; a refusal still there when the bound is spent is
    // returned as ERROR_SHARING_VIOLATION, a stop as stopped_waiting. `also_held` (0: none)
    // is one more error that the caller knows to mean a handle here.
    template <class Attempt>
    DWORD run(std::initializer_list<const std::filesystem::path*> files, Attempt attempt,
              DWORD also_held = 0)
    {
        bool tried_again_at_once = false;
        for (;;) {
            const DWORD error = attempt();
            if (error == 0)
                return 0;
            if (error != also_held && !refused_by_a_handle(error, files)) {
                // A holder may have let go between the refusal and the probe: one more try
                // tells that apart from a refusal for good (a read-only target).
                if (error != ERROR_ACCESS_DENIED || tried_again_at_once)
                    return error;
                tried_again_at_once = true;
                continue;
            }
            if (!pause())
                return wait_.stop.stop_requested() ? stopped_waiting : ERROR_SHARING_VIOLATION;
        }
    }

    const std::stop_token& stop() const { return wait_.stop; }

private:
    static bool refused_by_a_handle(DWORD error,
                                    std::initializer_list<const std::filesystem::path*> files);
    // Waits the next back-off, or until a stop; false when the bound is spent or stopped.
    bool pause();

    const BusyWait wait_;  // a copy: callers may pass a temporary
    std::chrono::steady_clock::duration left_;
    std::chrono::milliseconds step_{5};
};

// Flushes the file `path` to the disk, waiting as `retry` allows for a reader that refuses
// the flush's opening; 0 or the error.
DWORD flush_waiting(const std::filesystem::path& path, BusyRetry& retry);

}  // namespace vexo::platform
