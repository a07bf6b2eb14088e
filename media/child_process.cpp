#include "media/child_process.h"

#include "platform/platform.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>

namespace vexo::media {

void start_without_input(QProcess& process)
{
    // Qt opens the null device in this process and moves it to the child's
    // descriptor 0; with 0 free here, that move would fail and leave the child
    // without a standard input.
    platform::keep_standard_input_open();
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
}

bool wait_for_finished(QProcess& process, int timeout_ms, const std::stop_token& stop)
{
    if (!stop.stop_possible())
        return process.waitForFinished(timeout_ms);
    // Short slices, so a stop is seen within one of them.
    constexpr int kSlice_ms = 50;
    const QDeadlineTimer deadline(timeout_ms);
    for (;;) {
        const int slice = static_cast<int>(std::min<qint64>(kSlice_ms, deadline.remainingTime()));
        if (process.waitForFinished(std::max(slice, 0)))
            return true;
        if (process.state() == QProcess::NotRunning)
            return true;
        if (stop.stop_requested() || deadline.hasExpired())
            return false;
    }
}

}  // namespace vexo::media
