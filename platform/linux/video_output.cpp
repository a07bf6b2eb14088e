#include "platform/platform.h"

namespace vexo::platform {

// Without a usable GPU libmpv's own probe ends at outputs that open a window of
// their own (SDL) instead of drawing into ours. On the way its GLX context,
// refusing the software renderer, closes descriptor 0 of the process, after
// which the next socket or file the process opens becomes its standard input;
// its EGL context takes Mesa's software renderer, which then drops every other
// row under a window manager. The GPU output through Vulkan, then plain X11,
// draw whole pictures into our window.
std::vector<std::pair<std::string, std::string>> embedded_video_options()
{
    return {{"vo", "gpu,x11"}, {"gpu-context", "x11vk"}};
}

}  // namespace vexo::platform
