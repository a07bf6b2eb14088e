// Still pictures of clips for the pending-clip tiles, cached beside each clip.
#pragma once

#include <QStringList>

#include <filesystem>
#include <optional>
#include <stop_token>

namespace vexo::media {

// The cached thumbnail of `clip` as it is now (paths::thumbnail_path of its size and
// modification time). A whole picture (or a folder) at that path is returned as is,
// whatever time or width is asked for; otherwise ffmpeg makes it from the frame at
// `time_s` (the first frame when the clip is shorter), `width_px` wide, it replaces the
// cache file atomically and the clip's older thumbnails are removed. Nothing when it cannot
// be made, or when the clip changed meanwhile: a failure leaves no cache entry.
// Blocks for at most twice 3 s (start) + 15 s (run); a requested `stop` kills a running
// ffmpeg at once and gives nothing.
std::optional<std::filesystem::path> extract_thumbnail(const std::filesystem::path& clip,
                                                       double time_s, int width_px,
                                                       std::stop_token stop = {});

// ffmpeg's arguments for one thumbnail, written as JPEG to standard output; numbers are
// written locale-independently.
QStringList thumbnail_args(const std::filesystem::path& clip, double time_s, int width_px);

}  // namespace vexo::media
