// The flush that replace_keeping_access and a copy across volumes run before their rename,
// replaceable by tests.
#pragma once

#include <functional>

namespace vexo::platform {

// ::fsync unless a test puts in its own, to act while the flush runs (a stop that comes
// then); same contract: 0, or -1 with errno set. Changed only while no replace or move runs.
extern std::function<int(int fd)> flush_before_replace;

}  // namespace vexo::platform
