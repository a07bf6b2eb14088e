/*
 * Builds solid-colour test clips with ffmpeg and reads back what libmpv and the X server show, so
 * tests can check the colour at the centre of a frame. make_colour_clip writes a lavfi filter
 * graph with one colour source per entry, joins them with concat and adds a sine tone as long as
 * the whole clip. mpv_screenshot asks the player for a raw frame and retries until one has been
 * decoded. shows_eventually keeps taking that screenshot until its centre colour passes a test.
 */
#include "xvfb_helpers.h"

#include <mpv/client.h>

#include "support/media_fixtures.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace vexo::test {

bool make_colour_clip(const std::filesystem::path& path, const QStringList& colours,
                      double seconds_each)
{
    QString graph;
    QString joined;
    const QString seconds = QString::number(seconds_each, 'f', 3);
    for (int i = 0; i < colours.size(); ++i) {
        // Each colour becomes a labelled source: {"red", "blue"} at 1.0 second each gives
        // "color=c=red:s=320x240:r=25:d=1.000[c0];" and the same for blue as [c1], and joined
        // becomes "[c0][c1]".
        graph += QString("color=c=%1:s=320x240:r=25:d=%2[c%3];").arg(colours[i], seconds).arg(i);
        joined += QString("[c%1]").arg(i);
    }
    graph += joined + QString("concat=n=%1:v=1:a=0[v];").arg(colours.size());
    // The tone lasts as long as all the colours together, so 2 colours at 1.0 second each give
    // d=2.000.
    graph += QString("sine=frequency=440:sample_rate=48000:d=%1[a]")
                 .arg(QString::number(seconds_each * colours.size(), 'f', 3));
    return run_ffmpeg({"-filter_complex", graph, "-map", "[v]", "-map", "[a]", "-c:v", "libx264",
                       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                       QString::fromStdString(path.string())});
}

QColor centre_colour(const QImage& image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool mostly_red(const QColor& c)
{
    return c.red() > 150 && c.green() < 80 && c.blue() < 80;
}

bool mostly_green(const QColor& c)
{
    // Red and blue are judged against green rather than a fixed bound: with green at 200, both
    // must stay under 140.
    return c.green() > 150 && c.red() < c.green() - 60 && c.blue() < c.green() - 60;
}

bool mostly_blue(const QColor& c)
{
    return c.blue() > 150 && c.red() < 80 && c.green() < 80;
}

QImage grab_x_window(WId window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage();
}

QImage mpv_screenshot(editor::MpvPlayer& player)
{
    if (!player.native_handle())
        return {};
    const char* argv[] = {"screenshot-raw", "video", nullptr};
    mpv_node result;
    // The command fails until the first frame has been decoded.
    if (!wait_until([&] { return mpv_command_ret(player.native_handle(), argv, &result) >= 0; },
                    10000))
        return {};
    int w = 0;
    int h = 0;
    int stride = 0;
    const mpv_byte_array* data = nullptr;
    // A result that is not a map leaves w and h at 0, so no image is built and a null image is
    // returned.
    for (int i = 0; result.format == MPV_FORMAT_NODE_MAP && i < result.u.list->num; ++i) {
        const std::string key = result.u.list->keys[i];
        const mpv_node& value = result.u.list->values[i];
        if (key == "w")
            w = static_cast<int>(value.u.int64);
        else if (key == "h")
            h = static_cast<int>(value.u.int64);
        else if (key == "stride")
            stride = static_cast<int>(value.u.int64);
        else if (key == "data" && value.format == MPV_FORMAT_BYTE_ARRAY)
            data = value.u.ba;
    }
    QImage image;
    // "bgr0" bytes are QImage's RGB32 on a little-endian machine.
    if (data && w > 0 && h > 0 && static_cast<std::size_t>(stride) * h <= data->size)
        image = QImage(static_cast<const uchar*>(data->data), w, h, stride, QImage::Format_RGB32)
                    .copy();
    mpv_free_node_contents(&result);
    return image;
}

bool shows_eventually(editor::MpvPlayer& player, const std::function<bool(const QColor&)>& test,
                      QColor* last)
{
    QColor seen;
    const bool ok = wait_until([&] {
        seen = centre_colour(mpv_screenshot(player));
        return test(seen);
    });
    if (last)
        *last = seen;
    return ok;
}

}  // namespace vexo::test
