#include "platform/platform.h"

namespace vexo::platform {

// libmpv's own choice on Windows (gpu over Direct3D 11, then direct3d) renders
// into the embedding window.
std::vector<std::pair<std::string, std::string>> embedded_video_options()
{
    return {};
}

}  // namespace vexo::platform
