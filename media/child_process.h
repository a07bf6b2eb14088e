// How every ffmpeg and ffprobe child is started.
#pragma once

class QProcess;

namespace vexo::media {

// Starts `process` (program and arguments already set) with the null device as
// its standard input: an ffmpeg that inherits a live descriptor 0 reads it as
// key presses, and one that inherits none reads its own first opened file.
void start_without_input(QProcess& process);

}  // namespace vexo::media
