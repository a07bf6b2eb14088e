#include "editor/ui/render_output.h"

#include "editor/project/project_types.h"
#include "paths/paths.h"
#include "platform/platform.h"

#include <QTemporaryFile>

#include <algorithm>
#include <system_error>
#include <vector>

namespace vexo::editor {

namespace {

// The same file under another spelling, a link or (on Windows) another letter case.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b)
{
    if (a.empty() || b.empty())
        return false;
    if (paths::same_path(a, b))
        return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::optional<std::filesystem::path> render_output_clash(const std::vector<ProjectClip>& clips,
                                                         const std::filesystem::path& output)
{
    for (const ProjectClip& clip : clips) {
        if (same_file(clip.source, output))
            return clip.source;
        if (same_file(clip.effects.lut_path, output))
            return clip.effects.lut_path;
    }
    return std::nullopt;
}

QString render_clash_text(const std::filesystem::path& source)
{
    return QStringLiteral(
               "%1 is a source of this project; rendering over it would destroy it. "
               "Choose another output file.")
        .arg(paths::to_qstring(source));
}

std::filesystem::path make_render_temp(const std::filesystem::path& target, QString* error)
{
    const std::filesystem::path folder = target.parent_path();
    const QString folder_text = folder.empty() ? QStringLiteral(".") : paths::to_qstring(folder);
    QTemporaryFile temp(folder_text + "/." + paths::to_qstring(target.filename()) + ".XXXXXX" +
                        paths::to_qstring(target.extension()));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        if (error)
            *error = QStringLiteral("Cannot write in %1: %2").arg(folder_text, temp.errorString());
        return {};
    }
    // A temporary file is private; the render gets the rights the target had, or the
    // usual ones of a new file.
    const std::filesystem::path made = paths::path_from_qstring(temp.fileName());
    std::error_code ec;
    const auto target_status = std::filesystem::status(target, ec);
    using std::filesystem::perms;
    const perms wanted =
        !ec && std::filesystem::exists(target_status)
            ? target_status.permissions()
            : perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
    std::filesystem::permissions(made, wanted, ec);
    return made;
}

bool commit_render(const std::filesystem::path& temp, const std::filesystem::path& target,
                   QString* error)
{
    std::error_code ec;
    if (platform::move_file_replace(temp, target, ec))
        return true;
    if (error)
        *error = QStringLiteral("Cannot replace %1: %2")
                     .arg(paths::to_qstring(target), QString::fromStdString(ec.message()));
    std::filesystem::remove(temp, ec);
    return false;
}

}  // namespace vexo::editor
