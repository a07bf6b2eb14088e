#include "media/mp4_check.h"

#include "media/mp4_boxes.h"

#include <fstream>
#include <system_error>

namespace vexo::media {

int complete_mp4_track_count(const std::filesystem::path& file, bool moov_first)
{
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(file, ec);
    if (ec)
        return -1;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return -1;
    return complete_mp4_track_count(in, size, moov_first);
}

int complete_mp4_track_count(std::istream& in, uint64_t size, bool moov_first)
{
    using mp4::fourcc;
    const auto top = mp4::read_boxes(in, 0, size, true);
    if (!top)
        return -1;
    const mp4::Box* moov = nullptr;
    bool mdat_seen = false;
    for (const mp4::Box& box : *top) {
        if (box.type == fourcc("mdat"))
            mdat_seen = true;
        if (box.type != fourcc("moov"))
            continue;
        if (moov || (moov_first && mdat_seen))
            return -1;
        moov = &box;
    }
    if (!moov)
        return -1;
    const auto children = mp4::read_boxes(in, moov->payload(), moov->end(), false);
    if (!children)
        return -1;
    int tracks = 0;
    for (const mp4::Box& child : *children)
        tracks += child.type == fourcc("trak");
    return tracks;
}

}  // namespace vexo::media
