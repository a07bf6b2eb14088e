// A plain X11 window that says which process owns it (_NET_WM_PID), for the
// end-to-end test's foreground-program checks. Runs until killed.
#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Interns the atom with only_if_exists set to 0, so the server creates it when it is missing. A
// failed request gives a null reply, and that yields XCB_ATOM_NONE. The reply is heap memory from
// xcb, so it is released with std::free.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

}  // namespace

int main()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    // Only the first screen of the display is used.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t background = screen->white_pixel;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      &background);
    const char title[] = "vexo-e2e-window";
    // Format 8 with length sizeof title - 1 sends the title bytes without the terminating NUL.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    // Format 32 with a count of 1 stores the pid as a single CARDINAL, the form that _NET_WM_PID
    // readers expect.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    xcb_map_window(c, window);
    // Sends every queued request before blocking, so the window is mapped and its properties are
    // visible.
    xcb_flush(c);
    // Every event is discarded. xcb_wait_for_event returns null only once the connection fails, so
    // the process exits on a lost display or when killed.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c))
        std::free(event);
    xcb_disconnect(c);
    return 0;
}
