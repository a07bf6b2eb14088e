#include "editor/project/project_types.h"

namespace vexo::editor {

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
