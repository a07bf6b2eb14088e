// Reading of MP4 (ISO base media file) box headers: the 32-bit, 64-bit and
// size-0 ("to the end") forms, from a stream or from bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string_view>
#include <vector>

namespace vexo::media::mp4 {

constexpr uint32_t fourcc(std::string_view type)
{
    return (uint32_t(uint8_t(type[0])) << 24) | (uint32_t(uint8_t(type[1])) << 16) |
           (uint32_t(uint8_t(type[2])) << 8) | uint32_t(uint8_t(type[3]));
}

struct Box {
    uint32_t type = 0;
    uint64_t offset = 0;       // of the header, from the start of the enclosing space's origin
    uint64_t size = 0;         // header included; for a size-0 header, what it covers
    uint32_t header_size = 0;  // 8, or 16 with a 64-bit size
    bool to_end = false;       // written with size 0: runs to the end of the file

    uint64_t payload() const { return offset + header_size; }
    uint64_t end() const { return offset + size; }
};

// The header at `offset` from the first `available` bytes of `bytes`; the box must end
// at or before `limit`. A size-0 header is taken only when `size0_allowed` (the file's
// last box). Empty when it does not parse or does not fit.
std::optional<Box> parse_box_header(const unsigned char* bytes, size_t available, uint64_t offset,
                                    uint64_t limit, bool size0_allowed);

// The boxes that tile [begin, end) of `data` exactly, or empty when they do not.
std::optional<std::vector<Box>> parse_boxes(const unsigned char* data, uint64_t begin,
                                            uint64_t end);

// The boxes that tile [begin, end) of a stream exactly (headers only are read), or
// empty. `top_level` allows a size-0 header on the last box and wants printable types.
std::optional<std::vector<Box>> read_boxes(std::istream& in, uint64_t begin, uint64_t end,
                                           bool top_level);

uint32_t read_u32(const unsigned char* p);
uint64_t read_u64(const unsigned char* p);
void write_u32(unsigned char* p, uint32_t value);
void write_u64(unsigned char* p, uint64_t value);

}  // namespace vexo::media::mp4
