// Fast start without ffmpeg: moves an MP4's index (`moov`) ahead of its media data in
// one pass, shifting every chunk offset by the distance the data moved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <stop_token>
#include <string>
#include <vector>

namespace vexo::media {

enum class Relocation {
    Relocated,         // the clip now has its index first
    AlreadyFastStart,  // nothing to do: nothing was written
    Unsupported,       // a layout this does not handle (fragmented, truncated, external data,
                       // boxes that may hold offsets): the clip is untouched
    Failed,            // reading, writing or the final rename failed: the clip is untouched
    InUse,             // another program holds the clip open so that it cannot be replaced
                       // (Windows): the clip is untouched
    Stopped,           // the stop was requested before the rename: the clip is untouched
    OnlyCopyInTemp,    // the old clip was taken away but the rewrite could not take its name
                       // (Windows): `temp`, whole and checked, is the only copy and is kept
};

// What the rewritten file consists of: the source's bytes [0, head_end) (its `ftyp`),
// then `moov`, then the source ranges in `tail`, in order.
struct RelocationPlan {
    Relocation outcome = Relocation::Unsupported;
    uint64_t head_end = 0;
    std::string moov;
    struct Range {
        uint64_t offset;
        uint64_t size;
    };
    std::vector<Range> tail;
    uint64_t output_size = 0;
    int tracks = 0;
};

// Reads the top-level box headers and the `moov` of `size` bytes of `in` and plans the
// rewrite; `outcome` is Relocated when there is one to do.
RelocationPlan plan_relocation(std::istream& in, uint64_t size);

// Writes the relocated clip to the new file `temp` (beside the clip; a file already there
// fails the call), checks it is whole, flushes it and renames it over `clip` with the
// clip's access rights and owner. On every outcome but Relocated and OnlyCopyInTemp the
// clip is as it was and `temp` is gone. A requested `stop` is seen between two blocks of
// the copy, before each step after it and after the flush, right before the rename.
Relocation relocate_index_to_front(const std::filesystem::path& clip,
                                   const std::filesystem::path& temp, std::stop_token stop = {});

}  // namespace vexo::media
