/*
 * Resolves ffmpeg and ffprobe through QStandardPaths on every call, giving an empty string when
 * the program is not found.
 */
#include "media/ffmpeg_tools.h"

#include <QStandardPaths>

namespace vexo::media {

QString find_ffmpeg()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QString find_ffprobe()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
}

}  // namespace vexo::media
