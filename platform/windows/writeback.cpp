#include "platform/platform.h"

namespace vexo::platform {

// Windows has no call that starts a file's write-back without waiting for it; its lazy
// writer already writes dirty pages out by itself. Nothing is opened, so nothing can stand
// in the way of the replace that follows.
void start_writeback(const std::filesystem::path&, uint64_t) {}

}  // namespace vexo::platform
