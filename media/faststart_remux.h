// Rewrites a saved MP4 so its index precedes the media data, using whichever
// ffmpeg executable can be found first.
#pragma once

#include <QStringList>

#include <filesystem>
#include <stop_token>
#include <string>

namespace vexo::media {

// Rewrites `clip` with its index first into a new temporary file of its own beside it
// and renames that over the clip, which keeps its access rights and owner: in process
// when the clip is a plain MP4, else as a stream copy of every stream through ffmpeg
// with "+faststart". True when the clip was replaced or already had its index first;
// false for a non-MP4 name, no ffmpeg, a clip whose index cannot be read, every candidate
// failing, or a result that is not a whole MP4 holding every track of the clip with as
// many packets as the clip's index lists (the clip is then as it was, and `why`, when
// given, says what went wrong; nothing for a name that is not MP4's). Blocks: up to
// 5 s + 180 s per candidate. A requested `stop` ends either road early; one that comes at
// any time before the clip is replaced (the final flush included) leaves it as it was.
// One false leaves the clip not as it was: Windows' replace took it away and could not put
// the rewrite in its place; the rewrite, the only copy, then stays beside it under the
// temporary name that `why` gives.
bool faststart_remux(const std::filesystem::path& clip, std::string* why = nullptr,
                     std::stop_token stop = {});

// The ffmpeg road alone, as `faststart_remux` takes it for what it cannot relocate
// itself.
bool faststart_remux_with_ffmpeg(const std::filesystem::path& clip, std::string* why = nullptr,
                                 std::stop_token stop = {});

// The ffmpeg executables worth trying, best first, without duplicates.
QStringList ffmpeg_candidates();

}  // namespace vexo::media
