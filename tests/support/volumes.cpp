/*
 * Defines OtherVolume's destructor and fill_leaving, which writes a ballast file sized from the
 * volume's free space.
 */
#include "volumes.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

namespace vexo::test {

OtherVolume::~OtherVolume() = default;

void OtherVolume::fill_leaving(uint64_t free_bytes)
{
    const std::filesystem::path ballast = path() / "ballast";
    std::error_code ec;
    // Removing the earlier ballast first lets its space count as available.
    std::filesystem::remove(ballast, ec);
    const std::filesystem::space_info space = std::filesystem::space(path(), ec);
    if (ec)
        return;
    // Example: 10 MiB available and 4 MiB asked gives 6 MiB to write; asking more than is
    // available leaves an empty ballast.
    uint64_t left = space.available > free_bytes ? space.available - free_bytes : 0;
    std::ofstream out(ballast, std::ios::binary | std::ios::trunc);
    const std::vector<char> block(1 << 16, 'x');
    while (left > 0 && out) {
        const uint64_t n = std::min<uint64_t>(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

}  // namespace vexo::test
