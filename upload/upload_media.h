// What the upload's finalize step sends besides the clip: its picture size, a JPEG
// thumbnail, and the multipart/form-data body that carries them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <filesystem>
#include <utility>

namespace vexo::upload {

// (width, height) of the first video stream from ffprobe; (0, 0) when not learned.
std::pair<int, int> probe_dimensions(const std::filesystem::path& clip);

// Reads ffprobe's "WIDTHxHEIGHT" answer; a piece that is not a number reads as 0.
std::pair<int, int> parse_dimensions(const QByteArray& output);

// Seek time of the thumbnail frame for a clip of `duration_s` (0 or less: unknown).
double thumbnail_seek_s(double duration_s);

// One frame of the clip as JPEG bytes (at most 1280 pixels wide); empty on failure.
QByteArray make_thumbnail_jpeg(const std::filesystem::path& clip, double duration_s);

// The multipart/form-data body: each field, then `bytes` as the file "thumb.jpg" under
// `file_field` when both are non-empty, then the closing delimiter.
QByteArray build_multipart_body(const QString& boundary,
                                const QList<QPair<QString, QString>>& fields,
                                const QString& file_field, const QByteArray& bytes);

}  // namespace vexo::upload
