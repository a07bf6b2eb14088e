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

}  // namespace vexo::platform
