/*
 * Walks the top-level boxes of an MP4 file by reading each box header and jumping by its size to
 * the next. mp4_top_level_box_table does the walk, mp4_top_level_boxes keeps only the type names,
 * and box_index finds the first of a type in that name list.
 */
#include "mp4_box_table.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace vexo::test {

std::vector<std::string> mp4_top_level_boxes(const std::filesystem::path& path)
{
    std::vector<std::string> types;
    for (const Mp4Box& box : mp4_top_level_box_table(path))
        types.push_back(box.type);
    return types;
}

std::vector<Mp4Box> mp4_top_level_box_table(const std::filesystem::path& path)
{
    std::vector<Mp4Box> boxes;
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const uint64_t file_size = std::filesystem::file_size(path, ec);
    // An unreadable size gives an empty table.
    if (ec)
        return boxes;
    uint64_t offset = 0;
    // Stops when fewer than 8 bytes remain, the length of a plain box header.
    while (offset + 8 <= file_size) {
        unsigned char header[16] = {};
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(header), 8);
        // The size is big-endian: bytes 00 00 00 18 give 24.
        uint64_t size = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) |
                        (uint64_t{header[2]} << 8) | header[3];
        const std::string type(reinterpret_cast<char*>(header + 4), 4);
        if (size == 1) {  // 64-bit size follows the type
            in.read(reinterpret_cast<char*>(header + 8), 8);
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | header[i];
        } else if (size == 0) {  // box runs to the end of the file
            size = file_size - offset;
        }
        boxes.push_back({type, offset, size});
        // A size below 8 cannot hold its own header and would not move the offset on, so the walk
        // ends after recording that box.
        if (size < 8)
            break;
        offset += size;
    }
    return boxes;
}

std::ptrdiff_t box_index(const std::vector<std::string>& boxes, const std::string& type)
{
    const auto it = std::find(boxes.begin(), boxes.end(), type);
    // The index counts from 0 in file order.
    return it == boxes.end() ? -1 : it - boxes.begin();
}

}  // namespace vexo::test
