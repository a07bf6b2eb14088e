#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

namespace vexo::platform {

void start_writeback(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Only starts the write of the dirty pages not yet under way; the flush still waits.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

}  // namespace vexo::platform
