// Where a project render writes: never over one of its own sources, and into a temporary
// file beside the target that replaces the target only once ffmpeg has succeeded.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>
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

// Moves a finished render over `target`; on failure removes it and fills `error`.
bool commit_render(const std::filesystem::path& temp, const std::filesystem::path& target,
                   QString* error);

}  // namespace vexo::editor
