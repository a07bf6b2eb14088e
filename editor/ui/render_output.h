// Where a project render writes: never over one of its own sources, and into a temporary
// file beside the target that replaces the target only once ffmpeg has succeeded, or is
// kept beside it when the target cannot be replaced.
#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

namespace vexo::editor {

struct ProjectClip;

// The file the clips read (a source or a lookup table) that `output` names, if any.
std::optional<std::filesystem::path> render_output_clash(const std::vector<ProjectClip>& clips,
                                                         const std::filesystem::path& output);
// Why a render over `source`, a file the project reads, is refused, for the user.
QString render_clash_text(const std::filesystem::path& source);

// Creates an empty, hidden, uniquely named file beside `target` with the target's
// extension (ffmpeg picks the container from it). Empty path and `error` set on failure.
std::filesystem::path make_render_temp(const std::filesystem::path& target, QString* error);

// The file calls that put a render in place: the platform's, or a test's stand-ins.
struct RenderFileCalls {
    std::function<bool(const std::filesystem::path& target, std::error_code& ec)> can_replace;
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec)>
        move;
};
RenderFileCalls platform_render_file_calls();

// Why a render cannot replace `target` now (another program holds it open), for the user;
// empty when it can. Asks once, without trying again, so the user-interface thread may ask.
QString render_target_refusal(const std::filesystem::path& target, const RenderFileCalls& calls);

// Moves a finished render over `target`. When that is refused (a player still has the
// earlier render open), the render is kept under a free name beside the target
// ("name (2).mp4"), or, when even that fails, under its temporary name: it is never
// removed, and nothing else is ever replaced. Empty when the render replaced the target;
// else where it is kept and why, for the user.
QString commit_render(const std::filesystem::path& temp, const std::filesystem::path& target,
                      const RenderFileCalls& calls);

}  // namespace vexo::editor
