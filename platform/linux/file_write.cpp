#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vexo::platform {

bool write_file_flushed(const std::filesystem::path& path, std::string_view data,
                        std::error_code& ec)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    const char* p = data.data();
    size_t left = data.size();
    int error = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // tmpfs and some file systems only report a full disk at flush time.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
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
