#include "obs_bridge/obs_log.h"

#include <util/base.h>

namespace vexo::obs_bridge {

// The message travels as an argument, never as the format.
void log_module(LogLevel level, const std::string& message)
{
    blog(static_cast<int>(level), "[vexo-clips-plugin] %s", message.c_str());
}

void log_hook(LogLevel level, const std::string& message)
{
    blog(static_cast<int>(level), "[vexo-clips] %s", message.c_str());
}

}  // namespace vexo::obs_bridge
