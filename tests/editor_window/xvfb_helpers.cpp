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
        graph += QString("color=c=%1:s=320x240:r=25:d=%2[c%3];").arg(colours[i], seconds).arg(i);
        joined += QString("[c%1]").arg(i);
    }
    graph += joined + QString("concat=n=%1:v=1:a=0[v];").arg(colours.size());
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

QImage mpv_screenshot(editor::MpvPlayer& player, const std::filesystem::path& png)
{
    std::filesystem::remove(png);
    const std::string file = png.string();
    const char* argv[] = {"screenshot-to-file", file.c_str(), "video", nullptr};
    if (!player.native_handle())
        return {};
    // The command fails until the first frame has been decoded.
    wait_until([&] { return mpv_command(player.native_handle(), argv) >= 0; }, 10000);
    wait_until([&] { return std::filesystem::exists(png); }, 5000);
    return QImage(QString::fromStdString(file));
}

}  // namespace vexo::test
