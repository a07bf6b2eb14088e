/*
 * Keeps a project render from harming what it reads and from losing its output. Outputs that name
 * a clip's source or lookup table are refused; ffmpeg writes into a hidden file made beside the
 * target; the target is asked about up front; the finished file then goes over the target, into a
 * numbered name beside it, or stays at its temporary name. Every check and move of the target goes
 * through RenderFileCalls, so a test can replace the platform's calls.
 */
#include "editor/ui/render_output.h"

#include "editor/project/project_types.h"
#include "paths/paths.h"
#include "platform/platform.h"

#include <QTemporaryFile>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace vexo::editor {

namespace {

// The same file under another spelling, a link or (on Windows) another letter case.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // An empty path, such as a clip without a lookup table, matches nothing.
    if (a.empty() || b.empty())
        return false;
    if (paths::same_path(a, b))
        return true;
    // Any error from equivalent, such as a file that does not exist yet, counts as a different
    // file.
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

QString name_of(const std::filesystem::path& file)
{
    return paths::to_qstring(file.filename());
}

// Why `file` could not be replaced, for the user.
QString replace_refused_text(const QString& file, const std::error_code& ec)
{
    // A busy file gets its own wording; every other code shows the system's message.
    if (ec == std::errc::device_or_resource_busy)
        return QStringLiteral("%1 is open in another program").arg(file);
    return QStringLiteral("%1 cannot be replaced: %2")
        .arg(file, QString::fromStdString(ec.message()));
}

// Moves the finished render `temp` to the first free "name (N).ext" beside `target`. The name
// is made first as a new file of our own, so that nothing another program made meanwhile is
// ever replaced. Nothing when no such name could be made or the move failed.
std::optional<std::filesystem::path> keep_beside(const std::filesystem::path& temp,
                                                 const std::filesystem::path& target,
                                                 const RenderFileCalls& calls)
{
    // Names "(2)" to "(999)" are tried in order; for film.mp4 the first free one is "film
    // (2).mp4". When all are taken the render stays at its temporary name.
    constexpr int kMaxNumber = 999;
    for (int number = 2; number <= kMaxNumber; ++number) {
        std::filesystem::path name = target.stem();
        name += " (" + std::to_string(number) + ")";
        name += target.extension();
        const std::filesystem::path free = target.parent_path() / name;
        std::error_code ec;
        if (!platform::create_new_file(free, ec)) {
            // A name already taken moves on to the next number; any other error ends the search.
            if (ec == std::errc::file_exists)
                continue;
            return std::nullopt;
        }
        if (calls.move(temp, free, ec))
            return free;
        // The placeholder made above is removed again; the render stays at temp for the caller to
        // name.
        std::filesystem::remove(free, ec);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> render_output_clash(const std::vector<ProjectClip>& clips,
                                                         const std::filesystem::path& output)
{
    for (const ProjectClip& clip : clips) {
        // Each clip is checked for its source, then its lookup table; the first match in clip
        // order is returned.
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
    // A bare file name has no parent folder, so the temporary file goes in the current one.
    const QString folder_text = folder.empty() ? QStringLiteral(".") : paths::to_qstring(folder);
    // For film.mp4 the template is ".film.mp4.XXXXXX.mp4": QTemporaryFile fills the X's, the
    // leading dot hides it on Unix-like systems, and the name still ends in the extension.
    QTemporaryFile temp(folder_text + "/." + paths::to_qstring(target.filename()) + ".XXXXXX" +
                        paths::to_qstring(target.extension()));
    // The file must outlive this object: ffmpeg writes into it and the caller moves or removes it.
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
    // A failure to set these rights is not reported; the file keeps the rights it was made with.
    std::filesystem::permissions(made, wanted, ec);
    return made;
}

RenderFileCalls platform_render_file_calls()
{
    return {platform::can_replace,
            [](const std::filesystem::path& from, const std::filesystem::path& to,
               std::error_code& ec) { return platform::move_file_replace(from, to, ec); }};
}

QString render_target_refusal(const std::filesystem::path& target, const RenderFileCalls& calls)
{
    std::error_code ec;
    if (calls.can_replace(target, ec))
        return {};
    return QStringLiteral("%1. Close it there, or choose another output file.")
        .arg(replace_refused_text(paths::to_qstring(target), ec));
}

QString commit_render(const std::filesystem::path& temp, const std::filesystem::path& target,
                      const RenderFileCalls& calls)
{
    std::error_code refused;
    if (calls.move(temp, target, refused))
        return {};
    const QString why = replace_refused_text(name_of(target), refused);
    if (const auto kept = keep_beside(temp, target, calls))
        return QStringLiteral("Rendered -> %1 (%2)").arg(name_of(*kept), why);
    // Both fallbacks carry the reason the target was refused, e.g. "Rendered -> film (2).mp4
    // (film.mp4 is open in another program)".
    return QStringLiteral("Rendered -> %1, a hidden file beside %2 (%3)")
        .arg(name_of(temp), name_of(target), why);
}

}  // namespace vexo::editor
