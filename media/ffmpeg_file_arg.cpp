#include "media/ffmpeg_file_arg.h"

#include "paths/paths.h"

namespace vexo::media {

QString ffmpeg_file_arg(const std::filesystem::path& path)
{
    QString text = paths::to_qstring(path);
    if (path.is_relative() && (text.startsWith(u'-') || text.contains(u':')))
        text.prepend(QStringLiteral("./"));
    return text;
}

}  // namespace vexo::media
