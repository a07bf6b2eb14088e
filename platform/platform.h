// OS-neutral interface to what differs between Windows and Linux.
// Standard C++ types only, so the Windows half builds with mingw-w64 alone.
#pragma once

#include <filesystem>
#include <optional>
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

// Who may read a file the program writes. owner_only matters where a folder's access
// does not already keep other users out (Linux: mode 0600).
enum class FileAccess { everyone, owner_only };

// Creates or truncates `path` and writes `data` whole, then flushes it to the
// disk. A short write is a failure. The file may be left partial on failure.
bool write_file_flushed(const std::filesystem::path& path, std::string_view data,
                        std::error_code& ec, FileAccess access = FileAccess::everyone);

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

// A secret (the account's bearer token) protected for the current user: the per-user
// data protection on Windows, the desktop's Secret Service on Linux. The protected form is
// text to store in place of the secret. Empty when no protection answers here (Linux
// without a Secret Service): the caller then keeps the secret in an owner-only file.
std::string protect_secret(std::string_view secret);

// True when `stored` is a protected form made by protect_secret; any other text is a
// secret stored in clear.
bool is_protected_secret(std::string_view stored);

// The secret behind a protected form; nullopt when it cannot be recovered (keyring
// locked or gone, another user's data).
std::optional<std::string> unprotect_secret(std::string_view stored);

// Drops what protect_secret keeps outside the stored form (the keyring item on Linux).
void forget_secret(std::string_view stored);

}  // namespace vexo::platform
