// Look-up of the ffmpeg and ffprobe programs on the PATH.
#pragma once

#include <QString>

namespace vexo::media {

// Full path of the program found on the PATH (searched again on every call), or empty.
QString find_ffmpeg();
QString find_ffprobe();

}  // namespace vexo::media
