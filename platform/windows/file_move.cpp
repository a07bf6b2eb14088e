#include "platform/platform.h"

#include <windows.h>

namespace vexo::platform {

bool move_file_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec)
{
    // COPY_ALLOWED moves across volumes by copy + delete; WRITE_THROUGH makes
    // the call return only once the copy is flushed, so the source is removed last.
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) {
        ec.clear();
        return true;
    }
    ec.assign(static_cast<int>(GetLastError()), std::system_category());
    return false;
}

}  // namespace vexo::platform
