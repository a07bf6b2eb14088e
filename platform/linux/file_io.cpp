/*
 * Implements the file_io calls over Linux file descriptors stored in the intptr_t handle, with -1
 * meaning none.
 */
#include "platform/file_io.h"

#include "platform/linux/fd_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vexo::platform::file_io {

std::intptr_t open(const std::filesystem::path& path, bool write)
{
    // Writing creates a missing file and empties an existing one.
    const int flags = write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    // The mode 0666 applies only when creating and is reduced by the umask.
    return ::open(path.c_str(), flags | O_CLOEXEC, 0666);
}

std::int64_t read(std::intptr_t handle, char* data, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle), data, size);
        // A signal interrupting the read retries it, and any other error returns -1 with errno
        // set.
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool write_all(std::intptr_t handle, const char* data, std::size_t size)
{
    return platform::write_all(static_cast<int>(handle), data, size);
}

std::int64_t seek(std::intptr_t handle, std::int64_t offset, Whence whence)
{
    const int from = whence == Whence::begin     ? SEEK_SET
                     : whence == Whence::current ? SEEK_CUR
                                                 : SEEK_END;
    // The result is the new offset or -1, as seek promises.
    return ::lseek(static_cast<int>(handle), static_cast<off_t>(offset), from);
}

void close(std::intptr_t handle)
{
    ::close(static_cast<int>(handle));
}

}  // namespace vexo::platform::file_io
