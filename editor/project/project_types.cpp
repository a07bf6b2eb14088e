/*
 * Supplies record uids from one atomic counter, and a new project's two tracks.
 */
#include "editor/project/project_types.h"

#include <atomic>

namespace vexo::editor {

std::uint64_t new_record_uid()
{
    static std::atomic<std::uint64_t> last{0};
    // Pre-increment, so the first uid is 1 and 0 is never returned.
    return ++last;
}

std::vector<Track> default_tracks()
{
    Track video;
    video.name = "V1";
    Track audio;
    audio.kind = kind_code(TrackKind::Audio);
    audio.name = "A1";
    return {video, audio};
}

}  // namespace vexo::editor
