#include "xvfb_helpers.h"

#include <mpv/client.h>

namespace vexo::test {

QImage mpv_screenshot(editor::MpvPlayer& player, const std::filesystem::path& png)
{
    std::filesystem::remove(png);
    const std::string file = png.string();
    const char* argv[] = {"screenshot-to-file", file.c_str(), "video", nullptr};
    if (!player.native_handle() || mpv_command(player.native_handle(), argv) < 0)
        return {};
    wait_until([&] { return std::filesystem::exists(png); }, 5000);
    return QImage(QString::fromStdString(file));
}

}  // namespace vexo::test
