/*
 * Sends a clip to its pre-signed part addresses in parallel. upload_parts starts part_threads
 * threads on upload_part_loop, and each thread claims part indices from the shared next_part
 * counter, so every part is taken exactly once. upload_part streams that part's byte range from
 * the file, stores the ETag in the part's own slot and adds its length to bytes_done for progress.
 * A failed part only records the first error, and the other parts still run. Before the threads
 * start, part_urls and etags must hold an entry for each part.
 */
#include "upload/part_upload.h"

#include "paths/paths.h"
#include "upload/http_client.h"

#include <QFile>

#include <thread>
#include <vector>

namespace vexo::upload {

namespace {

void record_error(PartUploadState& state, const QString& error)
{
    std::lock_guard lock(state.error_lock);
    if (state.first_error.isEmpty())
        state.first_error = error;
}

}  // namespace

// Ceiling division, with an empty file counted as one part. With 8388608-byte parts, a
// 20971520-byte file needs (20971519 / 8388608) + 1 = 3 parts, and a 16777216-byte file needs 2.
bool parts_cover_file(std::int64_t count, std::int64_t part_size, std::int64_t file_size)
{
    if (count < 1 || part_size < 1 || file_size < 0)
        return false;
    const std::int64_t needed = file_size == 0 ? 1 : (file_size - 1) / part_size + 1;
    return count == needed;
}

void upload_part(PartUploadState& state, int i)
{
    // Opened only to fail early with a readable error; the PUT opens its own handle.
    if (!QFile(paths::to_qstring(state.clip)).open(QIODevice::ReadOnly)) {
        record_error(state, QStringLiteral("open failed"));
        return;
    }
    const std::int64_t offset = static_cast<std::int64_t>(i) * state.part_size;
    // The last part takes the rest. For a 20971520-byte file, part 2 starts at 16777216 and sends
    // 4194304 bytes.
    const std::int64_t length =
        i == state.part_count - 1 ? state.file_size - offset : std::int64_t{state.part_size};
    const QString url = state.part_urls.at(i).toString();
    const PutResult put = put_presigned_file(url, state.clip, offset, length);
    if (put.status < 200 || put.status > 299) {
        record_error(state, QStringLiteral("part %1 PUT %2").arg(i + 1).arg(put.status));
        return;
    }
    state.etags[i] = put.etag;
    // fetch_add returns the earlier total, so done includes this part. progress runs on several
    // worker threads and must tolerate that.
    const std::int64_t done = state.bytes_done.fetch_add(length) + length;
    // An empty clip has nothing left to send once its (empty) parts are through.
    state.progress(state.file_size > 0
                       ? static_cast<double>(done) / static_cast<double>(state.file_size)
                       : 1.0);
}

void upload_part_loop(PartUploadState& state)
{
    // fetch_add hands each thread a distinct index; a thread stops once its index passes the last
    // part.
    for (int i = state.next_part.fetch_add(1); i < state.part_count;
         i = state.next_part.fetch_add(1))
        upload_part(state, i);
}

void upload_parts(PartUploadState& state)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < part_threads; ++t)
        threads.emplace_back(upload_part_loop, std::ref(state));
    // All threads are joined before returning, so state is no longer touched once this returns.
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace vexo::upload
