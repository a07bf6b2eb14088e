#include "media/mp4_check.h"

#include "media/mp4_boxes.h"
#include "platform/platform.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>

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

using mp4::Box;
using mp4::fourcc;

// Far beyond any real index or fragment header; a damaged size is not read into memory.
constexpr uint64_t kMaxBoxBytes = uint64_t{256} << 20;

const unsigned char* bytes_of(const std::string& buffer)
{
    return reinterpret_cast<const unsigned char*>(buffer.data());
}

// A box's payload; the boxes inside it then have offsets from its start.
std::optional<std::string> read_payload(std::istream& in, const Box& box)
{
    const uint64_t size = box.size - box.header_size;
    if (size > kMaxBoxBytes)
        return std::nullopt;
    std::string payload(static_cast<size_t>(size), '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(box.payload()));
    if (!in.read(payload.data(), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return payload;
}

// The boxes inside `box`, or inside the whole buffer without one.
std::vector<Box> children(const std::string& buffer, const std::optional<Box>& box = std::nullopt)
{
    auto boxes = mp4::parse_boxes(bytes_of(buffer), box ? box->payload() : 0,
                                  box ? box->end() : buffer.size());
    return boxes ? std::move(*boxes) : std::vector<Box>{};
}

// The first box of each type in turn, one inside the other, starting inside `box`.
std::optional<Box> descend(const std::string& buffer, Box box,
                           std::initializer_list<const char*> types)
{
    for (const char* type : types) {
        std::optional<Box> found;
        for (const Box& child : children(buffer, box))
            if (!found && child.type == fourcc(type))
                found = child;
        if (!found)
            return std::nullopt;
        box = *found;
    }
    return box;
}

// The 32-bit field `offset` bytes into a box's payload, if the box holds it.
std::optional<uint32_t> field(const std::string& buffer, const std::optional<Box>& box,
                              uint64_t offset)
{
    if (!box || box->size - box->header_size < offset + 4)
        return std::nullopt;
    return mp4::read_u32(bytes_of(buffer) + box->payload() + offset);
}

struct Track {
    uint32_t id = 0;
    TrackSamples samples;
};

std::optional<Track> read_track(const std::string& index, const Box& trak)
{
    const auto tkhd = descend(index, trak, {"tkhd"});
    const auto stbl = descend(index, trak, {"mdia", "minf", "stbl"});
    auto sizes = stbl ? descend(index, *stbl, {"stsz"}) : std::nullopt;
    if (stbl && !sizes)
        sizes = descend(index, *stbl, {"stz2"});
    // tkhd: version and flags, two times of 4 or 8 bytes by version, then the track's id.
    const auto version = field(index, tkhd, 0);
    const auto id = field(index, tkhd, version && (*version >> 24) == 1 ? 20 : 12);
    // hdlr: version and flags, a reserved word, then the handler type.
    const auto handler = field(index, descend(index, trak, {"mdia", "hdlr"}), 8);
    // stsz: version and flags, a common sample size, then the count; stz2 has its field
    // size where stsz has the common size.
    const auto count = field(index, sizes, 8);
    if (!id || !handler || !count)
        return std::nullopt;
    return Track{*id, {*handler, *count}};
}

// Adds the samples each track fragment of a `moof` lists to its track.
bool add_fragment(const std::string& moof, std::vector<Track>& tracks)
{
    for (const Box& traf : children(moof)) {
        if (traf.type != fourcc("traf"))
            continue;
        // tfhd: version and flags, then the track's id; trun: version and flags, then the
        // sample count.
        const auto id = field(moof, descend(moof, traf, {"tfhd"}), 4);
        Track* track = nullptr;
        for (Track& t : tracks)
            if (id && t.id == *id)
                track = &t;
        if (!track)
            return false;
        for (const Box& run : children(moof, traf))
            if (run.type == fourcc("trun")) {
                const auto count = field(moof, run, 4);
                if (!count)
                    return false;
                track->samples.samples += *count;
            }
    }
    return true;
}

}  // namespace

Mp4Summary complete_mp4_summary(const std::filesystem::path& file, bool moov_first)
{
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(file, ec);
    if (ec)
        return {};
    const auto buffer = platform::open_file_buffer(file, std::ios::in);
    if (!buffer)
        return {};
    std::istream in(buffer.get());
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

std::optional<std::vector<TrackSamples>> mp4_track_samples(const std::filesystem::path& file)
{
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(file, ec);
    const auto buffer = ec ? nullptr : platform::open_file_buffer(file, std::ios::in);
    if (!buffer)
        return std::nullopt;
    std::istream in(buffer.get());
    std::optional<std::string> index;
    std::vector<Box> fragments;
    for (uint64_t at = 0; at < size;) {
        unsigned char header[16] = {};
        const size_t want = static_cast<size_t>(std::min<uint64_t>(16, size - at));
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(header), static_cast<std::streamsize>(want));
        const auto box =
            mp4::parse_box_header(header, static_cast<size_t>(in.gcount()), at, size, true);
        if (!box) {
            // An index that runs past the end of the file was cut short.
            if (want >= 8 && mp4::read_u32(header + 4) == fourcc("moov"))
                return std::nullopt;
            break;
        }
        if (box->type == fourcc("moov")) {
            if (index)
                return std::nullopt;
            index = read_payload(in, *box);
            if (!index)
                return std::nullopt;
        } else if (box->type == fourcc("moof")) {
            fragments.push_back(*box);
        }
        at = box->end();
    }
    if (!index)
        return std::nullopt;

    std::vector<Track> tracks;
    for (const Box& box : children(*index)) {
        if (box.type != fourcc("trak"))
            continue;
        const auto track = read_track(*index, box);
        if (!track)
            return std::nullopt;
        tracks.push_back(*track);
    }
    for (const Box& box : fragments) {
        const auto moof = read_payload(in, box);
        if (!moof || !add_fragment(*moof, tracks))
            return std::nullopt;
    }
    if (tracks.empty())
        return std::nullopt;
    std::vector<TrackSamples> samples;
    for (const Track& track : tracks)
        samples.push_back(track.samples);
    return samples;
}

}  // namespace vexo::media
