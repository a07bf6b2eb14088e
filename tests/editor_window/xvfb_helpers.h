// Helpers for the tests that need a real X display and real libmpv.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QColor>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <QThread>

#include <filesystem>
#include <functional>

#include "editor/ui/clip_editor_window.h"
#include "editor/ui/mpv_player.h"

namespace vexo::test {

// Pumps the event loop until `done` holds or `timeout_ms` passes; returns `done()`.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// The window probes an opened clip in the background: waits until its clips are in.
inline bool wait_for_clip(const editor::ClipEditorWindow& window)
{
    return wait_until([&] { return !window.opening_clip(); });
}

// libmpv without sound device and GPU, as under Xvfb.
inline void use_headless_mpv_options()
{
    editor::MpvPlayer::set_extra_options({{"ao", "null"}, {"vo", "x11"}});
}

// True when running on a real X display (the tests must not pass without one).
inline bool on_x11()
{
    return QGuiApplication::platformName() == "xcb";
}

// A 320x240 H.264/AAC clip of solid colours (lavfi colour names or 0xRRGGBB), each shown
// for `seconds_each`, one after another.
bool make_colour_clip(const std::filesystem::path& path, const QStringList& colours,
                      double seconds_each);

// The colour at the centre of an image, and rough tests on it (video is lossy).
QColor centre_colour(const QImage& image);
bool mostly_red(const QColor& c);
bool mostly_green(const QColor& c);
bool mostly_blue(const QColor& c);

// The picture an X window shows, read back from the X server.
QImage grab_x_window(WId window);

// libmpv's own copy of the current video frame, or a null image.
QImage mpv_screenshot(editor::MpvPlayer& player);

// Waits until the centre of the player's frame passes `test` (a new frame reaches the
// screenshot a little after a seek); `last` receives the colour last seen.
bool shows_eventually(editor::MpvPlayer& player, const std::function<bool(const QColor&)>& test,
                      QColor* last = nullptr);

}  // namespace vexo::test
