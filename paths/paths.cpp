#include "paths/paths.h"

#include "compat/qt_compat.h"
#include "platform/platform.h"

#include <algorithm>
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

std::filesystem::path thumbnail_path(const std::filesystem::path& clip)
{
    std::filesystem::path name = clip.stem();
    name += ".jpg";
    return clip.parent_path() / ".vexothumbs" / name;
}

std::filesystem::path::string_type path_key(const std::filesystem::path& path)
{
    using char_type = std::filesystem::path::value_type;
    constexpr char_type slash = '/';
    std::filesystem::path::string_type text = path.native();
    std::replace(text.begin(), text.end(), char_type('\\'), slash);
    std::filesystem::path::string_type key;
    key.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const bool repeat = text[i] == slash && i > 0 && text[i - 1] == slash;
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
