// Clip file names: the user's template with date and time, made safe for
// Windows, and a free path found by numbering. UTF-8 byte strings throughout;
// lengths are bytes.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace vexo::obs_bridge {

inline constexpr const char* kDefaultFilenameTemplate = "%NAME %m.%d %H-%M-%S";
inline constexpr size_t kMaxFilenameBytes = 200;

// Base name (no extension) for a clip named `name`: "%NAME" replaced by the
// name, "%CUSTOMNAME" removed, and the template's date and time fields expanded
// for the current local time; the name's own characters ('%' too) stay as they
// are. Sanitised with the fallback "clip"; never empty.
std::string format_clip_filename(const std::string& name, const std::string& template_text);
// The same for a given local broken-down time.
std::string format_clip_filename(const std::string& name, const std::string& template_text,
                                 const std::tm& local_time);
// The local time now, from any thread.
std::tm current_local_time();

// A valid Windows file-name component made from `name`, or `fallback` unchanged
// when nothing valid is left.
std::string sanitize_filename(const std::string& name, const std::string& fallback);

// `path` when nothing is there (or its status cannot be read); otherwise the
// first free "stem (n)ext" for n = 1..9999 in the same folder. When all are
// taken, `path` itself is returned: the caller must not replace it.
std::filesystem::path unique_path(const std::filesystem::path& path);

}  // namespace vexo::obs_bridge
