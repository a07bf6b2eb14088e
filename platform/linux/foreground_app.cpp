#include "platform/platform.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace vexo::platform {

namespace {

// _NET_ACTIVE_WINDOW only speaks for X clients; under Wayland it would name the
// wrong program, so there is no answer there.
bool on_wayland()
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return (wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0);
}

// A connection to a display on another host could wait on the network; only
// local displays (socket or loopback) are asked.
bool local_display(const char* display)
{
    if (!display || !*display)
        return false;
    const std::string text(display);
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = text.substr(0, colon);
    return host.empty() || host == "unix" || host == "localhost" || host == "127.0.0.1" ||
           host.front() == '/';
}

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    const auto cookie = xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// First 32-bit value of a property, if the window has it with that type.
std::optional<uint32_t> cardinal_property(xcb_connection_t* c, xcb_window_t window,
                                          xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    const auto cookie = xcb_get_property(c, 0, window, property, type, 0, 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->type != type || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

xcb_window_t active_window(xcb_connection_t* c, xcb_window_t root)
{
    const auto active =
        cardinal_property(c, root, intern(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (active && *active != XCB_WINDOW_NONE)
        return *active;
    // No window manager that publishes the active window: the input focus.
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root)
        return XCB_WINDOW_NONE;
    return focus->focus;
}

// The focus often rests on a child of the client's top-level window, which is
// the one carrying _NET_WM_PID; walk up until a window has it.
uint32_t window_pid(xcb_connection_t* c, xcb_window_t window, xcb_window_t root)
{
    const xcb_atom_t pid_atom = intern(c, "_NET_WM_PID");
    for (int depth = 0; depth < 64 && window != XCB_WINDOW_NONE; ++depth) {
        if (const auto pid = cardinal_property(c, window, pid_atom, XCB_ATOM_CARDINAL))
            return *pid;
        if (window == root)
            break;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            break;
        window = tree->parent;
    }
    return 0;
}

}  // namespace

std::filesystem::path foreground_executable()
{
    const char* display = std::getenv("DISPLAY");
    if (on_wayland() || !local_display(display))
        return {};
    int screen_number = 0;
    std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(display, &screen_number));
    if (!c || xcb_connection_has_error(c.get()))
        return {};
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    for (int i = 0; i < screen_number && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return {};
    const xcb_window_t root = it.data->root;

    const xcb_window_t window = active_window(c.get(), root);
    if (window == XCB_WINDOW_NONE)
        return {};
    const uint32_t pid = window_pid(c.get(), window, root);
    if (pid == 0)
        return {};
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return ec ? std::filesystem::path{} : exe;
}

}  // namespace vexo::platform
