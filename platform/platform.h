// OS-neutral interface to what differs between Windows and Linux.
// Standard C++ types only, so the Windows half builds with mingw-w64 alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vexo::platform {

// Root folder for per-user data (the caller appends its own folder name).
// Never empty; "." only when nothing better exists.
std::filesystem::path user_data_root();

// Moves a file over `to`, replacing it, also across volumes. The source is
// removed only after a complete, flushed copy is in place. Returns false and
// sets `ec` on failure; `from` is then untouched.
bool move_file_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec);

// Creates or truncates `path` and writes `data` whole, then flushes it to the
// disk. A short write is a failure. The file may be left partial on failure.
bool write_file_flushed(const std::filesystem::path& path, std::string_view data,
                        std::error_code& ec);

// Full path of the executable that owns the foreground window; empty when there
// is none, it cannot be queried, or the session has no usable X display
// (Wayland, no DISPLAY). Never waits on anything but the local display server.
std::filesystem::path foreground_executable();

// Flushes an existing file's data to the disk (before it is renamed into place).
bool flush_file(const std::filesystem::path& path, std::error_code& ec);

// Writes `data` whole into the new file `temp` beside `target` (a name already taken fails
// with std::errc::file_exists, so every writer can pick its own), flushes it to the disk
// and puts it in place of `target` in one step. The new content keeps the access rights
// (and, where the process may set it, the owner) of the file it replaces. On failure
// `temp` is removed and `target` is untouched.
bool replace_file_contents(const std::filesystem::path& target, const std::filesystem::path& temp,
                           std::string_view data, std::error_code& ec);

// An exclusive lock between processes, on a lock file that is created when missing and
// never removed (removing it would let two holders lock two different files). Waits at
// most `timeout_ms` for another holder; released when the object ends.
class FileLock {
public:
    FileLock(const std::filesystem::path& lock_file, int timeout_ms);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return handle_ != -1; }

private:
    std::intptr_t handle_ = -1;  // file descriptor or HANDLE
};

}  // namespace vexo::platform
