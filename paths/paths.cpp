/*
 * Locates the per-user data folder and queue file, names thumbnails after a clip's name, size and
 * modification time, compares path spellings, and converts paths to and from text through UTF-8.
 * thumbnail_path and is_thumbnail_of share thumbnail_key, so a name built by one is recognised by
 * the other.
 */
#include "paths/paths.h"

#include "compat/qt_compat.h"
#include "platform/platform.h"

#include <QCryptographicHash>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace vexo::paths {

std::filesystem::path app_data_dir()
{
    std::filesystem::path dir = platform::user_data_root() / "vexo_clips";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::filesystem::path queue_file()
{
    return app_data_dir() / "queue.json";
}

namespace {

// File names stop at 255 bytes (or UTF-16 units); the stamp and ".jpg" take at most 46.
constexpr std::size_t kMaxThumbnailKeyBytes = 200;

// The part of a thumbnail's name that stands for the clip.
std::string thumbnail_key(const std::filesystem::path& clip)
{
    const std::string name = path_to_utf8(clip.filename());
    // A name of up to 200 bytes is kept as it is; a longer one becomes the 40 hexadecimal digits
    // of its SHA-1.
    if (name.size() <= kMaxThumbnailKeyBytes)
        return name;
    return QCryptographicHash::hash(QByteArray::fromStdString(name), QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
}

bool all_digits(const std::string& text)
{
    // An empty string is not all digits, so "_5" or "1000_" is rejected.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) || ec)
        return std::nullopt;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return std::nullopt;
    const auto mtime = std::filesystem::last_write_time(file, ec);
    if (ec)
        return std::nullopt;
    // Since 1970, whatever epoch the library's file clock counts from.
    const auto mtime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                              .count();
    // A time before 1970 gives a negative mtime_ns, which is_thumbnail_of accepts by its leading
    // minus.
    return FileStamp{static_cast<std::uintmax_t>(size), static_cast<std::int64_t>(mtime_ns)};
}

std::filesystem::path thumbnail_path(const std::filesystem::path& clip, const FileStamp& stamp)
{
    // For clip "/v/a.mp4" with size 1000 and mtime_ns 5 this gives
    // "/v/.vexothumbs/a.mp4.1000_5.jpg".
    const std::string name = thumbnail_key(clip) + "." + std::to_string(stamp.size_bytes) + "_" +
                             std::to_string(stamp.mtime_ns) + ".jpg";
    return clip.parent_path() / ".vexothumbs" / path_from_utf8(name);
}

bool is_thumbnail_of(const std::filesystem::path& file_name, const std::filesystem::path& clip)
{
    const std::string name = path_to_utf8(file_name);
    const std::string prefix = thumbnail_key(clip) + ".";
    const std::string suffix = ".jpg";
    // The name must be long enough to hold prefix and suffix without overlap, then start and end
    // with them.
    if (name.size() < prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string stamp =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // The size never holds an underscore, so the first one splits size from time: "1000_-5" gives
    // "1000" and, once the minus is dropped, "5".
    const auto underscore = stamp.find('_');
    if (underscore == std::string::npos)
        return false;
    std::string mtime = stamp.substr(underscore + 1);
    if (!mtime.empty() && mtime[0] == '-')
        mtime.erase(0, 1);
    return all_digits(stamp.substr(0, underscore)) && all_digits(mtime);
}

std::filesystem::path::string_type path_key(const std::filesystem::path& path)
{
    using char_type = std::filesystem::path::value_type;
    constexpr char_type slash = '/';
    std::filesystem::path::string_type text = path.native();
    // Backslashes become slashes on every platform, not only where they separate.
    std::replace(text.begin(), text.end(), char_type('\\'), slash);
    std::filesystem::path::string_type key;
    key.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const bool repeat = text[i] == slash && i > 0 && text[i - 1] == slash;
        // A repeated slash at index 1 survives only when no slash follows it: \\srv\x gives
        // "//srv/x", while "///x" gives "/x" and "a//b" gives "a/b".
        const bool share_root = i == 1 && (text.size() == 2 || text[2] != slash);
        if (!repeat || share_root)
            key += text[i];
    }
    return key;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return path_key(a) == path_key(b);
}

// Both sides go through UTF-8 (paths' u8 forms, which are UTF-16 to UTF-8 on
// Windows and the native bytes elsewhere), never through a locale code page.
QString to_qstring(const std::filesystem::path& path)
{
    const std::u8string utf8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                             static_cast<compat::size_type>(utf8.size()));
}

bool text_keeps(const std::filesystem::path& path)
{
    // Compares native strings exactly, so any unit lost or replaced in the round trip gives false.
    return path_from_qstring(to_qstring(path)).native() == path.native();
}

std::filesystem::path path_from_qstring(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()),
                                               static_cast<size_t>(utf8.size())));
}

std::filesystem::path path_from_utf8(const std::string& utf8)
{
    return path_from_qstring(
        QString::fromUtf8(utf8.data(), static_cast<compat::size_type>(utf8.size())));
}

std::string path_to_utf8(const std::filesystem::path& path)
{
    return to_qstring(path).toStdString();
}

}  // namespace vexo::paths
