// Whether an MP4 file is whole: the check made before a rewritten clip replaces the
// original.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <vector>

namespace vexo::media {

// The number of `trak` boxes in the file's `moov` when its top-level boxes (32-bit,
// 64-bit and size-0 headers) cover the file exactly, exactly one `moov` is present and,
// with `moov_first`, it precedes every `mdat`; -1 otherwise (also when unreadable).
int complete_mp4_track_count(const std::filesystem::path& file, bool moov_first);

// The same over the first `size` bytes of a stream.
int complete_mp4_track_count(std::istream& in, uint64_t size, bool moov_first);

// One track of an MP4's index: its handler ("vide", "soun", ...) and how many samples
// (packets) the index lists for it, in its own sample table and in every movie fragment.
struct TrackSamples {
    uint32_t handler = 0;
    uint64_t samples = 0;
    bool operator==(const TrackSamples&) const = default;
};

// The tracks of the file's index, in order. Boxes are read from the start as far as they
// parse (trailing junk ends the walk); empty when there is no index, more than one, one
// cut short, or a track whose sample count cannot be read.
std::optional<std::vector<TrackSamples>> mp4_track_samples(const std::filesystem::path& file);

}  // namespace vexo::media
