#include "platform/platform.h"

namespace vexo::platform {

// Children get their standard handles from the process start-up information,
// never by descriptor number.
void keep_standard_input_open() {}

}  // namespace vexo::platform
