/*
 * Turns paths into arguments ffmpeg can take. A relative name that starts with '-' or holds ':'
 * gets a "./" prefix, so ffmpeg reads it as a file and not as an option or a protocol prefix. A
 * name whose text does not survive conversion is reached through a numbered symbolic link in a
 * private temporary folder. That folder is created on first need and removed with the FfmpegPaths
 * object.
 */
#include "media/ffmpeg_file_arg.h"

#include "paths/paths.h"

#include <QDir>
#include <QTemporaryDir>

#include <system_error>

namespace vexo::media {

QString ffmpeg_file_arg(const std::filesystem::path& path)
{
    QString text = paths::to_qstring(path);
    // e.g. "-clip.mp4" becomes "./-clip.mp4".
    if (path.is_relative() && (text.startsWith(u'-') || text.contains(u':')))
        text.prepend(QStringLiteral("./"));
    return text;
}

FfmpegPaths::FfmpegPaths() = default;
FfmpegPaths::~FfmpegPaths() = default;  // the folder goes with its links, never their targets

std::optional<std::filesystem::path> FfmpegPaths::usable(const std::filesystem::path& path)
{
    if (paths::text_keeps(path))
        return path;
    if (!folder_) {
        folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                  QStringLiteral("/vexo-names-XXXXXX"));
        if (!folder_->isValid()) {
            folder_.reset();
            return std::nullopt;
        }
    }
    // The extension stays where text keeps it: ffmpeg picks an output format by it.
    std::filesystem::path name = std::to_string(++count_);
    if (paths::text_keeps(path.extension()))
        name += path.extension();
    // count_ numbers the links, so paths passed through one object never share a name, e.g.
    // "1.mp4" and then "2.tmp".
    const std::filesystem::path link = paths::path_from_qstring(folder_->path()) / name;
    std::error_code ec;
    // The target is made absolute, because a relative symlink target would resolve against the
    // link's folder, not the current one.
    const std::filesystem::path target = std::filesystem::absolute(path, ec);
    if (ec || !paths::text_keeps(link))
        return std::nullopt;
    std::filesystem::create_symlink(target, link, ec);
    if (ec)
        return std::nullopt;
    return link;
}

QString unpassable_name_message()
{
    return QStringLiteral("the file name is not valid UTF-8 and cannot be passed to ffmpeg");
}

}  // namespace vexo::media
