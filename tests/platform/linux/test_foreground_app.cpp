#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <string>

namespace fs = std::filesystem;
using vexo::test::ScopedEnv;

namespace {

// A private Xvfb on a display number it picks itself (-displayfd), so parallel
// tests never collide.
class Xvfb {
public:
    Xvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char ch = 0;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~Xvfb()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply->atom;
    free(reply);
    return a;
}

xcb_window_t make_window(xcb_connection_t* c, xcb_window_t parent)
{
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, parent, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, w);
    return w;
}

void set_cardinal(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                  uint32_t value)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, 32, 1, &value);
}

// A round trip, so every request sent before has reached the server.
void sync(xcb_connection_t* c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

// One display, walked through the ways a window manager (or none) reports the
// foreground window.
TEST(ForegroundExecutable, FollowsActiveWindowOrFocusUpToTheWindowWithPid)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (is it installed?)";
    ScopedEnv display("DISPLAY", server.display());
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv session("XDG_SESSION_TYPE", std::nullopt);

    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pid_atom = atom(c, "_NET_WM_PID");
    const xcb_atom_t active_atom = atom(c, "_NET_ACTIVE_WINDOW");

    const xcb_window_t top = make_window(c, root);
    set_cardinal(c, top, pid_atom, XCB_ATOM_CARDINAL, static_cast<uint32_t>(getpid()));
    const xcb_window_t child = make_window(c, top);
    const xcb_window_t orphan = make_window(c, root);  // no pid anywhere up its tree
    sync(c);

    const fs::path self = fs::read_symlink("/proc/self/exe");

    // Nothing focused, no window manager: no answer.
    EXPECT_EQ(vexo::platform::foreground_executable(), fs::path());

    // Input focus on a child of the window that carries the pid.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, child, XCB_CURRENT_TIME);
    sync(c);
    EXPECT_EQ(vexo::platform::foreground_executable(), self);

    // _NET_ACTIVE_WINDOW wins over the focus.
    set_cardinal(c, root, active_atom, XCB_ATOM_WINDOW, orphan);
    sync(c);
    EXPECT_EQ(vexo::platform::foreground_executable(), fs::path());
    set_cardinal(c, root, active_atom, XCB_ATOM_WINDOW, top);
    sync(c);
    EXPECT_EQ(vexo::platform::foreground_executable(), self);

    // A Wayland session is not asked, even with an X display around.
    {
        ScopedEnv wl("WAYLAND_DISPLAY", std::string("wayland-0"));
        EXPECT_EQ(vexo::platform::foreground_executable(), fs::path());
    }
    xcb_disconnect(c);
}

TEST(ForegroundExecutable, EmptyWithoutDisplay)
{
    for (const auto& value : {std::optional<std::string>(), std::optional<std::string>(""),
                              std::optional<std::string>(":987654")}) {
        ScopedEnv display("DISPLAY", value);
        EXPECT_EQ(vexo::platform::foreground_executable(), fs::path()) << value.value_or("unset");
    }
}
