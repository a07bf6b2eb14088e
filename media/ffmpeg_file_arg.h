// A file path as one argument of ffmpeg or ffprobe.
#pragma once

#include <QString>

#include <filesystem>

namespace vexo::media {

// The path's text; a relative name that starts with '-' would read as an option and one
// with a ':' as a protocol ("concat:", "http:"), so those get "./" in front, which names
// the same file.
QString ffmpeg_file_arg(const std::filesystem::path& path);

}  // namespace vexo::media
