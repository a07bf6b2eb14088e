// Rewrites a saved MP4 so its index precedes the media data, using whichever
// ffmpeg executable can be found first.
#pragma once

#include <QStringList>

#include <filesystem>

namespace vexo::media {

// Stream-copies `clip` through ffmpeg with "+faststart" into a temporary file
// beside it and renames that over the clip. True only when the clip was
// replaced; false for a non-MP4 name, no ffmpeg, or every candidate failing.
// Blocks: up to 5 s + 180 s per candidate.
bool faststart_remux(const std::filesystem::path& clip);

// The ffmpeg executables worth trying, best first, without duplicates.
QStringList ffmpeg_candidates();

}  // namespace vexo::media
