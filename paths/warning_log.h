// Where a unit's warnings go: a log the host sets (the plugin: OBS Studio's log), else Qt's
// warning log.
#pragma once

#include <functional>
#include <string>

namespace vexo::paths {

class WarningLog {
public:
    // Empty: Qt's warning log again.
    void set(std::function<void(const std::string&)> log);
    void operator()(const std::string& message) const;

private:
    std::function<void(const std::string&)> log_;
};

}  // namespace vexo::paths
