#include "platform/platform.h"

#include "support/temp_dir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

// The raw list: one entry per process, with the image's own file name (not
// /proc/PID/comm, which is cut to 15 bytes).
TEST(RunningProcessList, HasEveryProcessWithItsImage)
{
    vexo::test::TempDir dir;
    const fs::path program = dir / "a_program_with_a_long_name";
    fs::copy_file("/bin/sleep", program);
    QProcess first, second;
    for (QProcess* process : {&first, &second}) {
        process->start(QString::fromStdString(program.string()), {"60"});
        ASSERT_TRUE(process->waitForStarted());
    }
    const auto list = vexo::platform::running_processes();
    first.kill();
    second.kill();
    first.waitForFinished();
    second.waitForFinished();

    const auto ours = std::count_if(list.begin(), list.end(), [&](const auto& p) {
        return p.full_path == program && p.exe_name == "a_program_with_a_long_name";
    });
    EXPECT_EQ(ours, 2);
    // Kernel threads have no image: nothing without a path is listed.
    for (const auto& p : list)
        EXPECT_FALSE(p.full_path.empty());
}

// A program whose file was removed while it runs (an update replaced it) has
// no path to name it by.
TEST(RunningProcessList, LeavesOutProgramsWhoseFileIsGone)
{
    vexo::test::TempDir dir;
    const fs::path program = dir / "removed_while_running";
    fs::copy_file("/bin/sleep", program);
    QProcess process;
    process.start(QString::fromStdString(program.string()), {"60"});
    ASSERT_TRUE(process.waitForStarted());
    fs::remove(program);
    const auto list = vexo::platform::running_processes();
    process.kill();
    process.waitForFinished();
    for (const auto& p : list)
        EXPECT_EQ(p.full_path.string().find("removed_while_running"), std::string::npos)
            << p.full_path;
}
