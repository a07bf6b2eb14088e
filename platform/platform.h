// OS-neutral interface to what differs between Windows and Linux.
// Standard C++ types only, so the Windows half builds with mingw-w64 alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ios>
#include <memory>
#include <optional>
#include <streambuf>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexo::platform {

// Root folder for per-user data (the caller appends its own folder name).
// Never empty; "." only when nothing better exists (Windows asks the system for the
// local application data folder when LOCALAPPDATA is not set).
std::filesystem::path user_data_root();

// How long a replace or a move goes on trying while another program's open handle refuses
// it (Windows: a reader without delete sharing, such as a thumbnailer, a scanner, a backup
// client or our own dock's read of the queue). It tries again with a short back-off until
// `bound_ms` has passed, then fails as it would have at once; a `stop` ends the wait at
// once. Linux never refuses so, and never waits.
constexpr int busy_wait_ms = 2000;
// The bound for a caller on the user-interface thread, which must never freeze for it.
constexpr int busy_wait_ui_ms = 300;

struct BusyWait {
    BusyWait(std::stop_token stop_ = {}, int bound_ms_ = busy_wait_ms)  // NOLINT: implicit
        : stop(std::move(stop_)), bound_ms(bound_ms_)
    {
    }
    std::stop_token stop;
    int bound_ms;
};

// Errors of the file calls below beyond the system's own.
enum class FileError {
    // Windows' replace took the old file away but put the new one in place neither itself
    // nor by a plain move, refused past the wait's bound or until a stop (the old file's name
    // lingers while a reader still holds it): the temporary file holds the only copy and is
    // kept, whatever the call says of temporary files otherwise. The caller names it; it must
    // never delete it.
    only_copy_in_temp = 1,
};
const std::error_category& file_error_category();
std::error_code make_error_code(FileError error);

// Moves a file over `to`, replacing it, also across volumes. Across volumes the
// source is copied to a temporary name beside `to`, flushed and put in place of `to`,
// and only then removed. Returns false and sets `ec` on failure; `from` and `to` are
// then as they were, and no temporary file stays. A source or target that another program
// holds open is waited for as `wait` says; then the failure is
// std::errc::device_or_resource_busy, or std::errc::operation_canceled when `wait.stop` ended
// the wait. Across volumes a stop requested by the end of the copy's flush ends the move
// too (operation_canceled). Across volumes (Windows) the source is taken for removal before
// `to` is replaced, so a reader that comes meanwhile cannot leave the clip in both places.
bool move_file_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec, const BusyWait& wait = {});

// Renames `from` to `to` within one folder unless something already stands at `to`, which
// is never replaced: std::errc::file_exists then, both files as they were. No window exists
// in which a file that appears at `to` meanwhile is lost. A source another program holds
// open is waited for as `wait` says (see move_file_replace).
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec, const BusyWait& wait = {});

// True when `target` does not exist or can be replaced now; false with
// std::errc::device_or_resource_busy while another program holds it open so that it cannot
// be (Windows), or with the error that keeps it from being opened for deletion. Asks only:
// what it finds can change at once.
bool can_replace(const std::filesystem::path& target, std::error_code& ec);

// A binary stream buffer on a file whose handle no child process inherits: a child started
// while it is open (ffmpeg, ffprobe, OBS Studio's next muxer) would hold the file until it
// ends, and Windows refuses to replace or delete a file that is open. `mode` is
// std::ios::in (an existing file, read) or std::ios::out (created or emptied, written); it
// seeks both ways. Null when the file cannot be opened. A write that fails or stops short
// makes the stream bad; flush the stream before the buffer ends, whose own last write can
// report nothing.
std::unique_ptr<std::streambuf> open_file_buffer(const std::filesystem::path& path,
                                                 std::ios::openmode mode);

// Who may read a file the program writes. owner_only matters where a folder's access
// does not already keep other users out (Linux: mode 0600).
enum class FileAccess { everyone, owner_only };

// Full path of the executable that owns the foreground window; empty when there
// is none, it cannot be queried, or the session has no usable X display
// (Wayland, no DISPLAY). Never waits on anything but the local display server.
std::filesystem::path foreground_executable();

// Flushes an existing file's data to the disk (before it is renamed into place), also while
// our own writer still has it open. Another program's handle that shares no writing
// (Windows) is waited for as `wait` says, then fails with device_or_resource_busy.
bool flush_file(const std::filesystem::path& path, std::error_code& ec, const BusyWait& wait = {});

// Starts writing to the disk what of the file `path` is not there yet, and waits only until
// its first `settled_bytes` are written (0: waits for nothing), so that a writer keeps the
// disk close behind it and a later flush_file has little left to do. Unlike a flush it asks
// no disk cache to empty. Keeps nothing open on the file. Does nothing where the system
// has no such call.
void start_writeback(const std::filesystem::path& path, uint64_t settled_bytes);

// Writes `data` whole into the new file `temp` beside `target` (a name already taken fails
// with std::errc::file_exists, so every writer can pick its own), flushes it to the disk
// and puts it in place of `target` in one step. The new content keeps the access rights
// (and, where the process may set it, the owner) of the file it replaces. On failure
// `temp` is removed and `target` is untouched.
// With owner_only the new file is readable by its owner alone, whatever the old one was.
// A target held open by another program is waited for as `wait` says, with `temp` written
// once; a stop while waiting fails with std::errc::operation_canceled. Windows only:
// FileError::only_copy_in_temp keeps `temp` (see there).
bool replace_file_contents(const std::filesystem::path& target, const std::filesystem::path& temp,
                           std::string_view data, std::error_code& ec,
                           FileAccess access = FileAccess::everyone, const BusyWait& wait = {});

// Creates the empty file `path`, readable by its owner alone; a name already taken fails
// with std::errc::file_exists, so a writer's temporary file never takes another's place.
bool create_new_file(const std::filesystem::path& path, std::error_code& ec);

// Flushes the finished file `temp` (beside `target`) to the disk and puts it in place of
// `target` in one step, with the access rights (and, where the process may set it, the
// owner) of the file it replaces. On failure `target` is untouched and `temp` stays.
// A target that another program holds open so that it cannot be replaced (Windows) is
// waited for as `wait` says, then fails with std::errc::device_or_resource_busy, here and in
// replace_file_contents. A stop (`wait.stop`) requested by the time the flush ends (a large
// file's may take seconds) or while waiting fails with std::errc::operation_canceled, the
// target untouched. Windows only: FileError::only_copy_in_temp (see there).
bool replace_keeping_access(const std::filesystem::path& temp, const std::filesystem::path& target,
                            std::error_code& ec, const BusyWait& wait = {});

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
    // Why it is not held: the system's reason, or std::errc::timed_out when another holder
    // kept it past the time-out.
    std::error_code error() const { return error_; }

private:
    std::intptr_t handle_ = -1;  // file descriptor or HANDLE
    std::error_code error_;
};

// One running process: the executable's file name and the full path of its
// image, both in the system's native form (wide text on Windows).
struct RunningProcess {
    std::filesystem::path exe_name;
    std::filesystem::path full_path;
};

// Every running process whose image path can be read, in no particular order;
// one entry per process, so a program running twice appears twice. Processes
// the caller may not query are left out. Empty when nothing can be listed.
std::vector<RunningProcess> running_processes();

// The file chooser's filter for picking a program: "Executable (*.exe)" on
// Windows; all files where programs carry no extension.
std::string executable_file_filter();

// Shows `path` selected in the desktop's file manager (Windows: Explorer; Linux: the
// file manager's D-Bus "ShowItems", else the folder opened by the desktop). Returns
// without waiting for the file manager; false when nothing could be started. An empty
// path does nothing.
bool show_in_explorer(const std::filesystem::path& path);

// A secret (the account's bearer token) protected for the current user: the per-user
// data protection on Windows, the desktop's Secret Service on Linux. Every call that
// reaches the Secret Service but forget_secret returns within secret_timeout_ms; one that
// gets no answer by then counts as failed, never as "no Secret Service".
constexpr int secret_timeout_ms = 3000;

enum class SecretOutcome {
    protected_form,  // `stored` holds the text to store in place of the secret
    no_protection,   // nothing protects secrets here (Linux: no session bus or no Secret
                     // Service); the caller may keep the secret in an owner-only file
    failed,          // a protection answered but refused (a locked keyring) or stopped
                     // answering; the secret must not be kept in clear
};

struct ProtectedSecret {
    SecretOutcome outcome = SecretOutcome::failed;
    std::string stored;
};

ProtectedSecret protect_secret(std::string_view secret);

// True when `stored` is a protected form made by protect_secret; any other text is a
// secret stored in clear.
bool is_protected_secret(std::string_view stored);

// The secret behind a protected form; nullopt when it cannot be recovered (keyring
// locked, gone or not answering, another user's data).
std::optional<std::string> unprotect_secret(std::string_view stored);

// Drops what protect_secret keeps outside the stored form (the keyring item on Linux).
// Nobody waits for a removal, so it is not cut short: it waits for a slow keyring as long
// as the keyring's own D-Bus time-out allows. Call it where no one waits.
void forget_secret(std::string_view stored);

}  // namespace vexo::platform

template <>
struct std::is_error_code_enum<vexo::platform::FileError> : std::true_type {
};

namespace vexo::platform {

// libmpv options (name, value) for a player drawing into a window of ours: only
// video outputs that render into the embedding window. Empty: libmpv's own choice does.
std::vector<std::pair<std::string, std::string>> embedded_video_options();

// When descriptor 0 of the process is closed, puts the null device there, so a
// child started afterwards gets it as its standard input instead of nothing
// (its first opened file would become its input otherwise). Does nothing where
// children get their standard handles explicitly.
void keep_standard_input_open();

}  // namespace vexo::platform
