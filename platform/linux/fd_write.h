// Writing a whole buffer to a file descriptor, shared by the Linux file helpers.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vexo::platform {

// Writes all `size` bytes, retrying after signals. False with errno set on a
// failure; a write that makes no progress counts as a full disk (ENOSPC).
inline bool write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes all of `data`, flushes it to the disk and closes `fd` in every case; 0 on
// success, else the first errno.
inline int write_flush_close(int fd, const char* data, size_t size)
{
    int error = write_all(fd, data, size) ? 0 : errno;
    // tmpfs and some file systems only report a full disk at flush time.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

}  // namespace vexo::platform
