// A file path as one argument of ffmpeg or ffprobe.
#pragma once

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

class QTemporaryDir;

namespace vexo::media {

// The path's text; a relative name that starts with '-' would read as an option and one
// with a ':' as a protocol ("concat:", "http:"), so those get "./" in front, which names
// the same file.
QString ffmpeg_file_arg(const std::filesystem::path& path);

// Every argument of a child process passes through text, but a Linux file name need not
// be UTF-8: such a path would reach ffmpeg as another name. It gets a stand-in instead, a
// symbolic link with a plain name in a private folder that lasts as long as this object;
// ffmpeg reads, or creates, the real file through it.
class FfmpegPaths {
public:
    FfmpegPaths();
    ~FfmpegPaths();
    FfmpegPaths(const FfmpegPaths&) = delete;
    FfmpegPaths& operator=(const FfmpegPaths&) = delete;

    // The path to give ffmpeg for `path`: the path itself when text keeps it, else its
    // stand-in; empty when no stand-in can be made.
    std::optional<std::filesystem::path> usable(const std::filesystem::path& path);

private:
    std::unique_ptr<QTemporaryDir> folder_;
    int count_ = 0;
};

// What a caller reports when `FfmpegPaths::usable` gives nothing.
QString unpassable_name_message();

}  // namespace vexo::media
