/*
 * Cuts child output into whole lines and keeps the highest out_time_us and total_size seen in
 * ffmpeg's progress report, so each line from complete_lines can go to take_line to learn whether
 * output still advances.
 */
#include "media/ffmpeg_progress.h"

namespace vexo::media {

QList<QByteArray> complete_lines(QByteArray& partial, const QByteArray& data)
{
    partial += data;
    const auto end = partial.lastIndexOf('\n');
    if (end < 0)
        return {};
    QList<QByteArray> lines;
    for (const QByteArray& line : partial.left(end).split('\n'))
        if (!line.isEmpty())
            lines.append(line);
    // The last newline goes with the consumed text. Example: "a\nb\n\nc" gives "a" and "b", and
    // leaves "c" in partial.
    partial.remove(0, end + 1);
    return lines;
}

bool ProgressWatch::take_line(const QByteArray& line)
{
    const auto advance = [&line](const char* key, int64_t& highest) {
        if (!line.startsWith(key))
            return false;
        bool ok = false;
        const int64_t value = line.mid(int(qstrlen(key))).trimmed().toLongLong(&ok);
        if (!ok || value <= highest)
            return false;  // "N/A", or no further than before
        highest = value;
        return true;
    };
    // A line that matches out_time_us= never tests total_size. total_size starts at -1, so a first
    // report of 0 counts as progress.
    return advance("out_time_us=", out_time_us) || advance("total_size=", total_size);
}

}  // namespace vexo::media
