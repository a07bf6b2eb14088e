// Whether an MP4 file is whole: the check made before a rewritten clip replaces the
// original.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>

namespace vexo::media {

// The number of `trak` boxes in the file's `moov` when its top-level boxes (32-bit,
// 64-bit and size-0 headers) cover the file exactly, exactly one `moov` is present and,
// with `moov_first`, it precedes every `mdat`; -1 otherwise (also when unreadable).
int complete_mp4_track_count(const std::filesystem::path& file, bool moov_first);

// The same over the first `size` bytes of a stream.
int complete_mp4_track_count(std::istream& in, uint64_t size, bool moov_first);

}  // namespace vexo::media
