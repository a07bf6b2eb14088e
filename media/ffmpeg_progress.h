// Reading what an ffmpeg child writes: its output split into lines, and its "-progress"
// report (key=value lines) followed to tell a working ffmpeg from a stuck one.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace vexo::media {

// Splits off complete lines (empty ones dropped); what follows the last newline stays in
// `partial` until its line is complete.
QList<QByteArray> complete_lines(QByteArray& partial, const QByteArray& data);

// Whether ffmpeg's output moves on: its time or its size grew past every earlier value.
// A stuck ffmpeg keeps reporting the same values.
class ProgressWatch {
public:
    // One line of the report; true when it shows the output advancing.
    bool take_line(const QByteArray& line);

private:
    int64_t out_time_us = INT64_MIN;
    int64_t total_size = -1;
};

}  // namespace vexo::media
