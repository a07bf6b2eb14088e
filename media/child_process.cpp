#include "media/child_process.h"

#include "platform/platform.h"

#include <QProcess>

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

}  // namespace vexo::media
