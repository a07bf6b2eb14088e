// The standalone program, run for real on the test's X display.
#include "xvfb_helpers.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <cstdlib>
#include <cstring>

namespace {

// Asks a top-level window to close as a window manager would (WM_DELETE_WINDOW).
void request_close(WId window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    xcb_disconnect(c);
}

// The id of the visible window with exactly this title, or 0.
WId find_window(const QString& title)
{
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name",
                             "^" + QRegularExpression::escape(title) + "$"});
    search.waitForFinished(5000);
    return search.readAllStandardOutput().split('\n').value(0).trimmed().toULongLong();
}

class EditorProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vexo::test::on_x11()) << "needs a real X display (run through run_on_xvfb.sh)";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOCALAPPDATA", QString::fromStdString((dir / "data").string()));
        // Without a GPU libmpv's own pick would be an SDL window of its own; refusing SDL
        // makes it fall back to plain X11, which draws into the editor's surface.
        env.insert("SDL_VIDEODRIVER", "wayland");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // Starts the program, waits for its window, closes it and returns the exit code.
    WId start_and_find(const QStringList& args, const QString& title)
    {
        program.start(VEXO_EDITOR_EXE, args);
        WId window = 0;
        vexo::test::wait_until([&] { return (window = find_window(title)) != 0; });
        return window;
    }

    // Asks again now and then: under load a request that arrives while the program is
    // still settling is sometimes not acted on, as a user's second click would be.
    int close_and_wait(WId window)
    {
        QElapsedTimer since_request;
        const bool ended = vexo::test::wait_until([&] {
            if (!since_request.isValid() || since_request.elapsed() > 2000) {
                request_close(window);
                since_request.start();
            }
            return program.state() == QProcess::NotRunning;
        });
        if (!ended)
            return -1;
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    }

    vexo::test::TempDir dir;
    QProcess program;
};

}  // namespace

TEST_F(EditorProgramTest, OpensFirstClipShowsItAndSavesLayoutOnClose)
{
    const auto clip = dir / "clip ü 日本.mp4";
    ASSERT_TRUE(vexo::test::make_colour_clip(clip, {"blue"}, 2.0));
    const WId window = start_and_find({QString::fromStdString(clip.string()),
                                       QString::fromStdString((dir / "other.mp4").string())},
                                      "Vexo Clips - clip ü 日本.mp4");
    ASSERT_NE(window, 0u);

    QColor centre;
    EXPECT_TRUE(vexo::test::wait_until([&] {
        const QImage shot = vexo::test::grab_x_window(window);
        // The video fills the top of the window above the transport bar.
        centre = shot.pixelColor(shot.width() / 2, shot.height() / 5);
        return vexo::test::mostly_blue(centre);
    })) << centre.name().toStdString();

    EXPECT_EQ(close_and_wait(window), 0);
    const std::string layout =
        vexo::test::read_file(dir / "data" / "vexo_clips" / "editor_layout.bin");
    ASSERT_GE(layout.size(), 8u);
    EXPECT_EQ(layout.substr(0, 4), "2XEV");
}

TEST_F(EditorProgramTest, WithoutClipOpensEmptyProject)
{
    for (const QStringList& args : {QStringList{}, QStringList{""}}) {
        const WId window = start_and_find(args, "Vexo Clips Editor");
        ASSERT_NE(window, 0u) << args.size();
        EXPECT_EQ(close_and_wait(window), 0) << args.size();
    }
}
