#include "platform/platform.h"

#include "platform/linux/fd_write.h"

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
    int error = write_flush_close(fd, data.data(), data.size());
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
