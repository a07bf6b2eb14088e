// Hand-built MP4 box layouts for the box reader's tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::test::mp4 {

inline std::string be32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 3; i >= 0; --i, v >>= 8)
        s[i] = static_cast<char>(v & 0xff);
    return s;
}

inline std::string be64(uint64_t v)
{
    return be32(static_cast<uint32_t>(v >> 32)) + be32(static_cast<uint32_t>(v));
}

// A box with a 32-bit size.
inline std::string box(std::string_view type, const std::string& payload = {})
{
    return be32(static_cast<uint32_t>(payload.size() + 8)) + std::string(type) + payload;
}

// A box with a 64-bit size.
inline std::string box64(std::string_view type, const std::string& payload = {})
{
    return be32(1) + std::string(type) + be64(payload.size() + 16) + payload;
}

// A box with size 0: runs to the end of the file.
inline std::string box0(std::string_view type, const std::string& payload = {})
{
    return be32(0) + std::string(type) + payload;
}

inline std::string full_box(std::string_view type, const std::string& payload,
                            uint32_t version_flags = 0)
{
    return box(type, be32(version_flags) + payload);
}

inline std::string stco(const std::vector<uint64_t>& offsets)
{
    std::string payload = be32(static_cast<uint32_t>(offsets.size()));
    for (uint64_t o : offsets)
        payload += be32(static_cast<uint32_t>(o));
    return full_box("stco", payload);
}

inline std::string co64(const std::vector<uint64_t>& offsets)
{
    std::string payload = be32(static_cast<uint32_t>(offsets.size()));
    for (uint64_t o : offsets)
        payload += be64(o);
    return full_box("co64", payload);
}

inline std::string ftyp()
{
    return box("ftyp", "isom" + be32(512) + "isomiso2avc1mp41");
}

// A self-contained data reference, as every plain MP4 has.
inline std::string dinf()
{
    return box("dinf", full_box("dref", be32(1) + full_box("url ", "", 1)));
}

// One track whose sample table holds `chunk_offsets` (an stco or co64 box).
inline std::string trak(const std::string& chunk_offsets, const std::string& extra_stbl = {})
{
    const std::string stbl = box(
        "stbl", full_box("stsd", be32(0)) + full_box("stts", be32(0)) + full_box("stsc", be32(0)) +
                    full_box("stsz", be32(0) + be32(0)) + extra_stbl + chunk_offsets);
    return box("trak", box("tkhd", std::string(84, '\0')) +
                           box("mdia", full_box("mdhd", std::string(20, '\0')) +
                                           box("minf", dinf() + stbl)));
}

inline std::string moov(const std::vector<std::string>& traks)
{
    std::string payload = full_box("mvhd", std::string(96, '\0'));
    for (const std::string& t : traks)
        payload += t;
    return box("moov", payload);
}

// A clip of one track with `media_bytes` of media data and its index after them, made in
// an instant by seeking: a non-zero byte in every MiB keeps a copy from turning any of its
// blocks into a hole, so a rewrite writes the whole size and takes its time.
inline void write_clip_with_index_last(const std::filesystem::path& path, uint64_t media_bytes)
{
    const std::string head = ftyp() + be32(static_cast<uint32_t>(media_bytes + 8)) + "mdat";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    for (uint64_t at = 0; at < media_bytes; at += kMiB) {
        out.seekp(static_cast<std::streamoff>(head.size() + at));
        out.put('m');
    }
    out.seekp(static_cast<std::streamoff>(head.size() + media_bytes));
    out << moov({trak(stco({head.size()}))});
}

}  // namespace vexo::test::mp4
