#include "paths/atomic_file.h"

#include "platform/platform.h"

#include <string_view>
#include <system_error>

namespace vexo::paths {

bool write_file_atomic(const std::filesystem::path& path, const QByteArray& content,
                       const std::string& temp_suffix, platform::FileAccess access)
{
    std::filesystem::path temp = path;
    temp += temp_suffix;
    std::error_code ec;
    const std::string_view data(content.constData(), static_cast<size_t>(content.size()));
    if (platform::write_file_flushed(temp, data, ec, access) &&
        platform::move_file_replace(temp, path, ec))
        return true;
    std::filesystem::remove(temp, ec);
    return false;
}

}  // namespace vexo::paths
