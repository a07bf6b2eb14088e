// What a media file holds, as the editor needs it: its duration and how many video and
// audio tracks it carries (ffprobe).
#pragma once

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <stop_token>

namespace vexo::media {

struct MediaInfo {
    double duration_s = 0;  // 0 when the container does not say
    int video_tracks = 0;   // attached pictures included: players count them as video
    int audio_tracks = 0;

    bool operator==(const MediaInfo&) const = default;
};

// ffprobe's JSON answer to "-show_entries format=duration:stream=codec_type"; nothing
// when it is no such answer.
std::optional<MediaInfo> parse_media_probe(const QByteArray& json);

// How long a probe waits for ffprobe unless told otherwise: a source on a slow share may
// take seconds to open.
constexpr int kProbeTimeoutMs = 8000;

// Runs ffprobe on `file`, waiting up to `timeout_ms`; nothing when ffprobe is missing,
// fails or takes longer. A requested `stop` ends ffprobe at once, with nothing. Blocks:
// call it off the user-interface thread.
std::optional<MediaInfo> probe_media(const std::filesystem::path& file,
                                     int timeout_ms = kProbeTimeoutMs, std::stop_token stop = {});

}  // namespace vexo::media
