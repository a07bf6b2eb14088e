#include "media/mp4_check.h"

#include "media/mp4_boxes.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace vexo::media {

namespace {

// The duration of a movie header box (`mvhd`, versions 0 and 1) in seconds, or -1.
double movie_duration_s(std::istream& in, const mp4::Box& mvhd)
{
    unsigned char bytes[32] = {};
    const uint64_t wanted = std::min<uint64_t>(sizeof bytes, mvhd.size - mvhd.header_size);
    in.clear();
    in.seekg(static_cast<std::streamoff>(mvhd.payload()));
    if (!in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(wanted)))
        return -1;
    uint64_t timescale = 0;
    uint64_t duration = 0;
    if (bytes[0] == 1 && wanted >= 32) {
        timescale = mp4::read_u32(bytes + 20);
        duration = mp4::read_u64(bytes + 24);
        if (duration == UINT64_MAX)
            return -1;
    } else if (bytes[0] == 0 && wanted >= 20) {
        timescale = mp4::read_u32(bytes + 12);
        duration = mp4::read_u32(bytes + 16);
        if (duration == UINT32_MAX)
            return -1;
    }
    return timescale == 0 ? -1 : double(duration) / double(timescale);
}

}  // namespace

Mp4Summary complete_mp4_summary(const std::filesystem::path& file, bool moov_first)
{
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(file, ec);
    if (ec)
        return {};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    return complete_mp4_summary(in, size, moov_first);
}

Mp4Summary complete_mp4_summary(std::istream& in, uint64_t size, bool moov_first)
{
    using mp4::fourcc;
    const auto top = mp4::read_boxes(in, 0, size, true);
    if (!top)
        return {};
    const mp4::Box* moov = nullptr;
    bool mdat_seen = false;
    for (const mp4::Box& box : *top) {
        if (box.type == fourcc("mdat"))
            mdat_seen = true;
        if (box.type != fourcc("moov"))
            continue;
        if (moov || (moov_first && mdat_seen))
            return {};
        moov = &box;
    }
    if (!moov)
        return {};
    const auto children = mp4::read_boxes(in, moov->payload(), moov->end(), false);
    if (!children)
        return {};
    Mp4Summary summary;
    summary.tracks = 0;
    for (const mp4::Box& child : *children) {
        summary.tracks += child.type == fourcc("trak");
        if (child.type == fourcc("mvhd"))
            summary.duration_s = movie_duration_s(in, child);
    }
    return summary;
}

bool names_mp4_container(const std::filesystem::path& file)
{
    // In the path's own characters: a name need not convert to narrow text.
    std::filesystem::path::string_type extension = file.extension().native();
    for (auto& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<std::filesystem::path::value_type>(c - 'A' + 'a');
    }
    const std::filesystem::path lowered(extension);
    return lowered == ".mp4" || lowered == ".m4v" || lowered == ".mov";
}

int complete_mp4_track_count(const std::filesystem::path& file, bool moov_first)
{
    return complete_mp4_summary(file, moov_first).tracks;
}

int complete_mp4_track_count(std::istream& in, uint64_t size, bool moov_first)
{
    return complete_mp4_summary(in, size, moov_first).tracks;
}

}  // namespace vexo::media
