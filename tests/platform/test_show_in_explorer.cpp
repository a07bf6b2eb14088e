// show_in_explorer against a real private session bus and a stand-in file manager.
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <cstdlib>
#include <optional>

namespace {

class ShowInExplorerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A PATH whose xdg-open records what it was asked to open.
        vexo::test::write_file(dir / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" +
                                                             (dir / "opened.txt").string() + "'\n");
        // Without an execute bit for the owner the shell could not run this xdg-open from PATH;
        // the script appends each of its arguments, one per line, to opened.txt.
        std::filesystem::permissions(dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
        // Putting the test's bin folder first makes its xdg-open win over any other on PATH.
        path_env.emplace("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
        display_env.emplace("DISPLAY", std::nullopt);  // no autolaunched bus
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        // dbus-daemon prints its address on its own line once it listens; the message names the
        // package to install when it cannot start.
        ASSERT_TRUE(bus.waitForReadyRead(10000)) << "dbus-daemon (package dbus-daemon)";
        const std::string address = bus.readLine().trimmed().toStdString();
        // Set in this process before the file manager starts, so both show_in_explorer here and
        // the manager, through systemEnvironment, reach this private bus.
        bus_env.emplace("DBUS_SESSION_BUS_ADDRESS", address);
        // A space and a non-ASCII letter in the name check the percent-encoding of the URI, e.g. "
        // " becomes %20 and "ü" becomes %C3%BC.
        clip = vexo::test::write_file(dir / "clips" / "my clip ü.mp4", "x");
    }

    void TearDown() override
    {
        for (QProcess* p : {&manager, &bus}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    void start_file_manager()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        manager.setProcessEnvironment(env);
        manager.start(FAKE_FILE_MANAGER, {QString::fromStdString((dir / "shown.txt").string())});
        ASSERT_TRUE(manager.waitForReadyRead(10000));
        // The test calls show_in_explorer only after the manager has printed "ready".
        ASSERT_EQ(manager.readLine().trimmed(), "ready");
    }

    // Polls every 20 ms for up to 10 s and returns an empty string when the file never appears, so
    // the caller's comparison fails showing nothing.
    static std::string wait_for_file(const std::filesystem::path& path)
    {
        QDeadlineTimer deadline(10000);
        while (!std::filesystem::exists(path) && !deadline.hasExpired())
            QThread::msleep(20);
        return std::filesystem::exists(path) ? vexo::test::read_file(path) : std::string();
    }

    vexo::test::TempDir dir;
    std::optional<vexo::test::ScopedEnv> path_env, display_env, bus_env;
    QProcess bus, manager;
    std::filesystem::path clip;
};

}  // namespace

TEST_F(ShowInExplorerTest, AsksTheFileManagerToSelectTheFile)
{
    start_file_manager();
    ASSERT_TRUE(vexo::platform::show_in_explorer(clip));
    EXPECT_EQ(wait_for_file(dir / "shown.txt"),
              "file://" + (dir / "clips").string() + "/my%20clip%20%C3%BC.mp4\n");
    // A file manager that answers must be the only route taken: xdg-open is never run.
    EXPECT_FALSE(std::filesystem::exists(dir / "opened.txt"));
}

// No file manager is started on the bus, so the folder goes to xdg-open instead.
TEST_F(ShowInExplorerTest, WithoutFileManagerOpensTheFolder)
{
    ASSERT_TRUE(vexo::platform::show_in_explorer(clip));
    EXPECT_EQ(wait_for_file(dir / "opened.txt"), (dir / "clips").string() + "\n");
}

TEST_F(ShowInExplorerTest, WithoutSessionBusOpensTheFolder)
{
    // emplace ends the old ScopedEnv first, then points the variable at a socket path that nothing
    // listens on.
    bus_env.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    ASSERT_TRUE(vexo::platform::show_in_explorer(clip));
    EXPECT_EQ(wait_for_file(dir / "opened.txt"), (dir / "clips").string() + "\n");
}

TEST_F(ShowInExplorerTest, EmptyPathDoesNothing)
{
    EXPECT_FALSE(vexo::platform::show_in_explorer({}));
    // Gives any xdg-open started by mistake 200 ms to write before its absence is checked.
    QThread::msleep(200);
    EXPECT_FALSE(std::filesystem::exists(dir / "opened.txt"));
}
