// Still pictures of clips for the pending-clip tiles, cached beside each clip.
#pragma once

#include <QStringList>

#include <filesystem>
#include <optional>

namespace vexo::media {

// The cached thumbnail of `clip` (<folder>/.vexothumbs/<stem>.jpg). A whole picture (or a
// folder) at that path is returned as is, whatever time or width is asked for; otherwise
// ffmpeg makes it from the frame at `time_s`, `width_px` wide, and it replaces the cache
// file atomically. Nothing when it cannot be made: a failure leaves no cache entry.
// Blocks for at most 3 s (start) + 15 s (run).
std::optional<std::filesystem::path> extract_thumbnail(const std::filesystem::path& clip,
                                                       double time_s, int width_px);

// ffmpeg's arguments for one thumbnail, written as JPEG to standard output; numbers are
// written locale-independently.
QStringList thumbnail_args(const std::filesystem::path& clip, double time_s, int width_px);

}  // namespace vexo::media
