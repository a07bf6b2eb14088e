// Small media files made by the real ffmpeg from lavfi sources.
#pragma once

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

// Top-level MP4 box types in file order ("ftyp", "moov", "mdat", ...).
std::vector<std::string> mp4_top_level_boxes(const std::filesystem::path& path);

struct Mp4Box {
    std::string type;
    uint64_t offset = 0;
    uint64_t size = 0;  // header included; a size-0 box runs to the end of the file
};

// The same with where each box lies.
std::vector<Mp4Box> mp4_top_level_box_table(const std::filesystem::path& path);

// Position of the first box of `type` in `boxes`, or -1.
std::ptrdiff_t box_index(const std::vector<std::string>& boxes, const std::string& type);

}  // namespace vexo::test
