// Where the top-level boxes of an MP4 file lie, read independently of the product's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexo::test {

// Top-level MP4 box types in file order ("ftyp", "moov", "mdat", ...).
std::vector<std::string> mp4_top_level_boxes(const std::filesystem::path& path);

struct Mp4Box {
    std::string type;
    uint64_t offset = 0;
    uint64_t size = 0;  // header included; a size-0 box runs to the end of the file
};

// The same with where each box lies.
std::vector<Mp4Box> mp4_top_level_box_table(const std::filesystem::path& path);

// Position of the first box of `type` in `boxes`, or -1.
std::ptrdiff_t box_index(const std::vector<std::string>& boxes, const std::string& type);

}  // namespace vexo::test
