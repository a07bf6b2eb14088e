#include "platform/platform.h"

#include "platform/linux/fd_write.h"
#include "platform/linux/replace_flush.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace vexo::platform {

std::function<int(int fd)> flush_before_replace = ::fsync;

namespace {

// Gives the new file `fd` the rights of the file it replaces (`old`).
void take_access(int fd, const struct stat& old, bool owner_only)
{
    // Only a privileged process may give the file away; others keep their own owner.
    const bool other_owner = old.st_uid != ::geteuid() || old.st_gid != ::getegid();
    if (other_owner && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    }
    // After the owner: a change of owner clears the set-id bits.
    ::fchmod(fd, owner_only ? 0600 : old.st_mode & 07777);
}

bool old_file(const std::filesystem::path& target, struct stat& old)
{
    return ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
}

}  // namespace

bool replace_file_contents(const std::filesystem::path& target, const std::filesystem::path& temp,
                           std::string_view data, std::error_code& ec, FileAccess access,
                           const BusyWait&)
{
    const bool owner_only = access == FileAccess::owner_only;
    struct stat old {};
    const bool replaces = old_file(target, old);
    // Private until the old rights are set, so a 0600 file's new text is never readable
    // by others; a new file gets the usual 0666 less the umask.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    replaces || owner_only ? 0600 : 0666);
    if (fd < 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    if (replaces)
        take_access(fd, old, owner_only);
    int error = write_flush_close(fd, data.data(), data.size());
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        ec.assign(error, std::generic_category());
        return false;
    }
    ec.clear();
    return true;
}

// Nobody's open file keeps a name from being replaced here.
bool can_replace(const std::filesystem::path&, std::error_code& ec)
{
    ec.clear();
    return true;
}

bool create_new_file(const std::filesystem::path& path, std::error_code& ec)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    ::close(fd);
    ec.clear();
    return true;
}

bool replace_keeping_access(const std::filesystem::path& temp, const std::filesystem::path& target,
                            std::error_code& ec, const BusyWait& wait)
{
    const std::stop_token& stop = wait.stop;
    int error = 0;
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
    } else {
        struct stat old {};
        if (old_file(target, old))
            take_access(fd, old, false);
        if (flush_before_replace(fd) != 0)
            error = errno;
        ::close(fd);
    }
    // After the flush, which may take long: a stop that came meanwhile still counts.
    if (error == 0 && stop.stop_requested())
        error = ECANCELED;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ec.assign(error, std::generic_category());
        return false;
    }
    ec.clear();
    return true;
}

FileLock::FileLock(const std::filesystem::path& lock_file, int timeout_ms)
{
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = std::error_code(errno, std::generic_category());
        return;
    }
    // Polled rather than blocking so that a holder that hangs cannot hang us for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            handle_ = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = std::error_code(errno, std::generic_category());
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error_ = std::make_error_code(std::errc::timed_out);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
}

FileLock::~FileLock()
{
    if (handle_ == -1)
        return;
    // Closing the only descriptor of the open file releases the lock.
    ::close(static_cast<int>(handle_));
}

}  // namespace vexo::platform
