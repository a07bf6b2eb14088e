/*
 * Sends each warning to the function given to set, or to Qt's qWarning when that function is
 * empty.
 */
#include "paths/warning_log.h"

#include <QtGlobal>

#include <utility>

namespace vexo::paths {

void WarningLog::set(std::function<void(const std::string&)> log)
{
    log_ = std::move(log);
}

void WarningLog::operator()(const std::string& message) const
{
    if (log_)
        log_(message);
    else
        qWarning("%s", message.c_str());
}

}  // namespace vexo::paths
