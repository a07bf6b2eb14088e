// The per-user data folder and lossless conversions between paths and text.
#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vexo::paths {

// The per-user data folder ("vexo_clips" under the platform's data root),
// created on every call; a failure to create it is ignored.
std::filesystem::path app_data_dir();

// app_data_dir() / "queue.json".
std::filesystem::path queue_file();

// What a file's derived data is checked against: its size and modification time.
struct FileStamp {
    std::uintmax_t size_bytes = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file (links followed); nothing when there is none or its
// status cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& file);

// <clip folder>/.vexothumbs/<clip file name>.<size>_<mtime ns>.jpg: the picture belongs
// to this one clip as it is now, so X.mp4 and X.mkv, or a clip saved again under the same
// name, never share one. A file name too long to carry the stamp is replaced by its
// SHA-1. Creates nothing.
std::filesystem::path thumbnail_path(const std::filesystem::path& clip, const FileStamp& stamp);

// Whether `file_name` names a thumbnail of `clip` with any stamp.
bool is_thumbnail_of(const std::filesystem::path& file_name, const std::filesystem::path& clip);

// One spelling of a path, for comparing paths as paths: \ as /, runs of
// separators as one, except that a leading pair (a network share's root) stays
// a pair. Letter case is kept.
std::filesystem::path::string_type path_key(const std::filesystem::path& path);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

QString to_qstring(const std::filesystem::path& path);
// Whether `path_from_qstring(to_qstring(path))` is `path` again: false for a Linux name
// that is not valid UTF-8.
bool text_keeps(const std::filesystem::path& path);
std::filesystem::path path_from_qstring(const QString& text);

// UTF-8 byte strings (libobs, JSON, file names) to and from paths. Broken
// sequences become U+FFFD instead of failing.
std::filesystem::path path_from_utf8(const std::string& utf8);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace vexo::paths
