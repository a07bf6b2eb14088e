#include "media/child_process.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// What the child's descriptor 0 is, as the child sees it.
QString child_stdin()
{
    QProcess process;
    process.setProgram("/bin/sh");
    process.setArguments({"-c", "readlink /proc/self/fd/0 || echo none"});
    vexo::media::start_without_input(process);
    EXPECT_TRUE(process.waitForFinished(10000));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace

// Whatever this process's descriptor 0 is (open, or closed by a library), the child
// reads the null device.
TEST(StartWithoutInput, ChildReadsTheNullDevice)
{
    EXPECT_EQ(child_stdin(), "/dev/null");

    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ::close(STDIN_FILENO);
    const QString with_ours_closed = child_stdin();
    const bool reopened = ::fcntl(STDIN_FILENO, F_GETFD) != -1;
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(with_ours_closed, "/dev/null");
    EXPECT_TRUE(reopened);
}
