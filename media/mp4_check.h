// Whether an MP4 file is whole: the check made before a rewritten clip, a trim or a render
// replaces the file it is meant for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <vector>

namespace vexo::media {

struct Mp4Summary {
    int tracks = -1;         // `trak` boxes in the `moov`; -1 when the file is not whole
    double duration_s = -1;  // the movie header's duration; -1 when it gives none
};

// The file's tracks and length when its top-level boxes (32-bit, 64-bit and size-0
// headers) cover the file exactly, exactly one `moov` is present and, with `moov_first`,
// it precedes every `mdat`; tracks -1 otherwise (also when unreadable).
Mp4Summary complete_mp4_summary(const std::filesystem::path& file, bool moov_first);
Mp4Summary complete_mp4_summary(std::istream& in, uint64_t size, bool moov_first);

// Whether a file name asks ffmpeg for an MP4 (or its QuickTime sibling): ".mp4", ".m4v"
// or ".mov", in any letter case.
bool names_mp4_container(const std::filesystem::path& file);

// The summary's track count alone.
int complete_mp4_track_count(const std::filesystem::path& file, bool moov_first);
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
