// The key-frame cache (kf_cache/*.kf.json): any cache file of a video is taken or
// ignored without harm; a taken list snaps times and writes back unchanged.
// The video's modification time is fixed, so inputs can carry the matching
// "source_mtime" (1700000000).
#include "fuzz_support.h"

#include "media/keyframes.h"

#include <chrono>
#include <fstream>

using vexo::fuzz::check;

namespace {

std::filesystem::path video;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vexo::fuzz::isolate_data_folder();
    video = vexo::fuzz::temp_dir() / "video.mp4";
    std::ofstream(video) << "not a video";
    const auto at = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(1700000000)));
    std::filesystem::last_write_time(video, at);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace media = vexo::media;
    const std::filesystem::path cache = media::kf_cache_file(video);
    std::ofstream(cache, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::vector<double> keyframes;
    if (!media::read_kf_cache(video, keyframes))
        return 0;
    for (const double t : {0.0, 1.5, -1.0, 1e300}) {
        (void)media::snap_to_keyframe(keyframes, t, false);
        (void)media::snap_to_keyframe(keyframes, t, true);
    }
    if (!keyframes.empty())
        (void)media::snap_to_keyframe(keyframes, keyframes[keyframes.size() / 2], true);
    media::write_kf_cache(video, keyframes);
    std::vector<double> back;
    check(media::read_kf_cache(video, back), "a written cache reads");
    check(back == keyframes, "a written cache reads back unchanged");
    return 0;
}
