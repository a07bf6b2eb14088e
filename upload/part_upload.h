// The parts of a multipart upload, sent by four threads that share one state.
#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

namespace vexo::upload {

constexpr std::int32_t default_part_size = 8388608;
constexpr int part_threads = 4;

struct PartUploadState {
    std::filesystem::path clip;
    std::mutex error_lock;
    QString first_error;  // guarded by error_lock
    std::int32_t part_size = default_part_size;
    std::int32_t part_count = 0;
    std::int64_t file_size = 0;
    QJsonArray part_urls;
    QStringList etags;  // one per part; each thread writes only its own parts
    std::atomic<std::int64_t> bytes_done{0};
    std::atomic<std::int32_t> next_part{0};
    std::function<void(double)> progress;
};

// True when `count` parts of `part_size` bytes, the last one taking the rest, are exactly
// the parts of a file of `file_size` bytes: none missing, none empty (an empty file is one
// empty part).
bool parts_cover_file(std::int64_t count, std::int64_t part_size, std::int64_t file_size);

// Sends part `i` straight from its range of the file; records its ETag or the first error.
void upload_part(PartUploadState& state, int i);

// Takes parts until none is left.
void upload_part_loop(PartUploadState& state);

// Runs upload_part_loop on four threads and waits for them.
void upload_parts(PartUploadState& state);

}  // namespace vexo::upload
