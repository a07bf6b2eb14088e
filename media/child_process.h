// How every ffmpeg and ffprobe child is started.
#pragma once

#include <stop_token>

class QProcess;

namespace vexo::media {

// Starts `process` (program and arguments already set) with the null device as
// its standard input: an ffmpeg that inherits a live descriptor 0 reads it as
// key presses, and one that inherits none reads its own first opened file.
void start_without_input(QProcess& process);

// Waits up to `timeout_ms` for `process` to end, giving up early once `stop` is
// requested. True when it ended.
bool wait_for_finished(QProcess& process, int timeout_ms, const std::stop_token& stop);

}  // namespace vexo::media
