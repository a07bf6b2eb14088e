#include "platform/platform.h"

namespace vexo::platform {

// Without a usable GPU libmpv's own probe ends at outputs that open a window of
// their own (SDL) instead of drawing into ours. Its GLX context, refusing a
// software renderer, also closes descriptor 0 of the process on its way out,
// after which the next socket or file the process opens becomes its standard
// input. EGL on X11 accepts the software renderer; plain X11 is the fallback.
std::vector<std::pair<std::string, std::string>> embedded_video_options()
{
    return {{"vo", "gpu,x11"}, {"gpu-context", "x11egl"}};
}

}  // namespace vexo::platform
