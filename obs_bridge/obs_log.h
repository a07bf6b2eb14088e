// Plugin logging through OBS Studio's log with the module's prefixes.
#pragma once

#include <string>

namespace vexo::obs_bridge {

enum class LogLevel { Warning = 200, Info = 300 };

// "[vexo-clips-plugin] " + message: the module's own lines.
void log_module(LogLevel level, const std::string& message);
// "[vexo-clips] " + message: the replay-saved hook's lines.
void log_hook(LogLevel level, const std::string& message);

}  // namespace vexo::obs_bridge
