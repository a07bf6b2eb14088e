// The per-user data folder and lossless conversions between paths and text.
#pragma once

#include <QString>

#include <filesystem>
#include <string>

namespace vexo::paths {

// The per-user data folder ("vexo_clips" under the platform's data root),
// created on every call; a failure to create it is ignored.
std::filesystem::path app_data_dir();

// app_data_dir() / "queue.json".
std::filesystem::path queue_file();

// <clip folder>/.vexothumbs/<clip stem>.jpg. Creates nothing.
std::filesystem::path thumbnail_path(const std::filesystem::path& clip);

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
