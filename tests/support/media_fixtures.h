// Small media files made by the real ffmpeg from lavfi sources.
#pragma once

#include "mp4_box_table.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexo::test {

struct ClipSpec {
    double duration_s = 2.0;
    int width = 320;
    int height = 240;
    int fps = 25;
    bool audio = true;
    int keyframe_interval = 0;          // 0: ffmpeg's default GOP
    QString video_source = "testsrc2";  // any lavfi video source name
    int audio_tracks = 1;               // with `audio`: this many tracks, each its own pitch
    QStringList output_args;            // more output options ("-movflags", "+faststart")
};

// Runs ffmpeg with the given arguments (after "-y -loglevel error"); true on exit code 0.
bool run_ffmpeg(const QStringList& args, QString* error_output = nullptr);

// Makes an H.264/AAC clip at `path` (container from the extension). False on failure.
bool make_clip(const std::filesystem::path& path, const ClipSpec& spec = {});

// Duration in seconds read by ffprobe, or -1.
double probe_duration_s(const std::filesystem::path& path);

// ffprobe's "codec_type" of each stream, in order ("video", "audio").
QStringList probe_stream_types(const std::filesystem::path& path);

// ffmpeg's "framemd5" of every stream, decoded (one line per frame, with the stream
// index), or empty when ffmpeg fails.
QString decoded_frame_md5(const std::filesystem::path& path);

}  // namespace vexo::test
