// OS-neutral interface to what differs between Windows and Linux.
// Standard C++ types only, so the Windows half builds with mingw-w64 alone.
#pragma once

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

// Shows `path` selected in the desktop's file manager (Windows: Explorer; Linux: the
// file manager's D-Bus "ShowItems", else the folder opened by the desktop). Returns
// without waiting for the file manager; false when nothing could be started. An empty
// path does nothing.
bool show_in_explorer(const std::filesystem::path& path);

}  // namespace vexo::platform
