#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

namespace vexo::platform {

void start_writeback(const std::filesystem::path& path, uint64_t settled_bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Starts the write of every dirty page, then waits for the pages before the mark alone.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (settled_bytes > 0)
        ::sync_file_range(
            fd, 0, static_cast<off_t>(settled_bytes),
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::close(fd);
}

}  // namespace vexo::platform
