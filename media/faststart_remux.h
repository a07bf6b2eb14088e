// Rewrites a saved MP4 so its index precedes the media data, using whichever
// ffmpeg executable can be found first.
#pragma once

#include <QStringList>

#include <filesystem>
#include <stop_token>

namespace vexo::media {

// Rewrites `clip` with its index first into a temporary file beside it and renames
// that over the clip: in process when the clip is a plain MP4, else as a stream copy of
// every stream through ffmpeg with "+faststart". True when the clip was replaced or
// already had its index first; false for a non-MP4 name, no ffmpeg, every candidate
// failing, or a result that is not a whole MP4 with the clip's tracks (the clip is then
// as it was). Blocks: up to 5 s + 180 s per candidate. A requested `stop` ends the
// ffmpeg road early, the clip then left as it was.
bool faststart_remux(const std::filesystem::path& clip, std::stop_token stop = {});

// The ffmpeg road alone, as `faststart_remux` takes it for what it cannot relocate
// itself.
bool faststart_remux_with_ffmpeg(const std::filesystem::path& clip);

// The ffmpeg executables worth trying, best first, without duplicates.
QStringList ffmpeg_candidates();

}  // namespace vexo::media
