/*
 * Flushes a file's written data to the disk by path, opening it read-only for fsync.
 */
#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vexo::platform {

bool flush_file(const std::filesystem::path& path, std::error_code& ec, const BusyWait&)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // On success this assigns 0, which tests as no error.
    ec.assign(error, std::generic_category());
    return error == 0;
}

}  // namespace vexo::platform
