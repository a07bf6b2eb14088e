/*
 * Decodes big-endian integers and MP4 box headers, and walks a range of boxes header by header,
 * either in a memory buffer or through seeks on a stream. Each walk advances by the parsed size
 * and succeeds only when the boxes end exactly at the range's end. The size checks in
 * parse_box_header keep every box inside its limit.
 */
#include "media/mp4_boxes.h"

namespace vexo::media::mp4 {

uint32_t read_u32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint64_t read_u64(const unsigned char* p)
{
    return (uint64_t{read_u32(p)} << 32) | read_u32(p + 4);
}

void write_u32(unsigned char* p, uint32_t value)
{
    // The lowest byte is written last, so 0x11223344 becomes 11 22 33 44.
    for (int i = 3; i >= 0; --i, value >>= 8)
        p[i] = static_cast<unsigned char>(value);
}

void write_u64(unsigned char* p, uint64_t value)
{
    write_u32(p, static_cast<uint32_t>(value >> 32));
    write_u32(p + 4, static_cast<uint32_t>(value));
}

std::optional<Box> parse_box_header(const unsigned char* bytes, size_t available, uint64_t offset,
                                    uint64_t limit, bool size0_allowed)
{
    // limit - offset is tested instead of offset + 8, so the test cannot overflow.
    if (offset > limit || limit - offset < 8 || available < 8)
        return std::nullopt;
    Box box;
    box.offset = offset;
    box.type = read_u32(bytes + 4);
    box.header_size = 8;
    const uint32_t size32 = read_u32(bytes);
    // A size32 of 1 means a 64-bit size follows the type, giving a 16-byte header. A size32 of 0
    // means the box runs to limit.
    if (size32 == 1) {
        if (limit - offset < 16 || available < 16)
            return std::nullopt;
        box.header_size = 16;
        box.size = read_u64(bytes + 8);
    } else if (size32 == 0) {
        if (!size0_allowed)
            return std::nullopt;
        box.to_end = true;
        box.size = limit - offset;
    } else {
        box.size = size32;
    }
    // A size smaller than its header would stall or reverse the walk, and one past limit would
    // overrun the range. Example: a size32 of 4 is rejected because 4 < 8.
    if (box.size < box.header_size || box.size > limit - offset)
        return std::nullopt;
    return box;
}

std::optional<std::vector<Box>> parse_boxes(const unsigned char* data, uint64_t begin, uint64_t end)
{
    std::vector<Box> boxes;
    for (uint64_t at = begin; at < end;) {
        // Passing end - at as available treats the whole rest of the range as readable from data +
        // at.
        const auto box = parse_box_header(data + at, end - at, at, end, false);
        if (!box)
            return std::nullopt;
        boxes.push_back(*box);
        at = box->end();
    }
    return boxes;
}

namespace {

// Top-level box types are four printable characters; a zero-filled tail (a file
// extended but never written, as after a power cut) would otherwise read as a box.
bool printable_type(uint32_t type)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c = (type >> shift) & 0xff;
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<Box>> read_boxes(std::istream& in, uint64_t begin, uint64_t end,
                                           bool top_level)
{
    std::vector<Box> boxes;
    for (uint64_t at = begin; at < end;) {
        unsigned char header[16] = {};
        // Reads at most 16 bytes, fewer near the end. A final gap under 8 bytes then fails in
        // parse_box_header.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(16, end - at));
        // Clears flags left by an earlier short read, so seekg and read work again.
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(header), static_cast<std::streamsize>(want));
        if (static_cast<size_t>(in.gcount()) != want)
            return std::nullopt;
        const auto box = parse_box_header(header, want, at, end, top_level);
        // size0_allowed is passed for every top-level box, but a size-0 box covers everything up
        // to end, so it can only be the last one.
        if (!box || (top_level && !printable_type(box->type)))
            return std::nullopt;
        boxes.push_back(*box);
        at = box->end();
    }
    // Leaves the stream without error flags for the next caller's seeks.
    in.clear();
    return boxes;
}

}  // namespace vexo::media::mp4
