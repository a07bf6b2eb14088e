#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vexo::platform {

void keep_standard_input_open()
{
    if (::fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF)
        return;
    // open takes the lowest free descriptor: 0, unless another thread took it
    // meanwhile, which is then left alone.
    const int fd = ::open("/dev/null", O_RDONLY);
    if (fd > STDIN_FILENO)
        ::close(fd);
}

}  // namespace vexo::platform
