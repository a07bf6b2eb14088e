#include "platform/platform.h"

#include "platform/linux/fd_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vexo::platform {

bool write_file_flushed(const std::filesystem::path& path, std::string_view data,
                        std::error_code& ec, FileAccess access)
{
    const mode_t mode = access == FileAccess::owner_only ? 0600 : 0644;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    // A file left over from an earlier run keeps its mode through O_CREAT: set it before
    // a byte is written.
    int error = (access == FileAccess::owner_only && ::fchmod(fd, 0600) != 0) ? errno : 0;
    if (error != 0)
        ::close(fd);
    else
        error = write_flush_close(fd, data.data(), data.size());
    if (error != 0) {
        ec.assign(error, std::generic_category());
        return false;
    }
    ec.clear();
    return true;
}

bool flush_file(const std::filesystem::path& path, std::error_code& ec)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    ec.assign(error, std::generic_category());
    return error == 0;
}

}  // namespace vexo::platform
