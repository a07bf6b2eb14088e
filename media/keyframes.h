// Key-frame times of a video's first video stream (ffprobe), cached per video as JSON in
// the per-user data folder, and snapping of a time to a neighbouring key frame.
#pragma once

#include <filesystem>
#include <future>
#include <vector>

namespace vexo::media {

// <data folder>/kf_cache, created (with its parents) on every call; failure is ignored.
std::filesystem::path kf_cache_dir();

// kf_cache/<stem>_<16 hex of SHA-1 of the lower-cased absolute path>.kf.json; empty when
// the absolute path cannot be made.
std::filesystem::path kf_cache_file(const std::filesystem::path& video);

// True with the cached list in `keyframes` when a cache exists whose "source_mtime" is
// within 0.5 s of the video's; otherwise false and `keyframes` is untouched.
bool read_kf_cache(const std::filesystem::path& video, std::vector<double>& keyframes);

// Replaces the cache file atomically; failures are silent.
void write_kf_cache(const std::filesystem::path& video, const std::vector<double>& keyframes);

// The cached list, or a fresh ascending probe; empty on any failure. Blocks for up to
// 5 s (start) + 120 s (run).
std::vector<double> probe_keyframes(const std::filesystem::path& video);

// probe_keyframes on another thread.
std::future<std::vector<double>> probe_keyframes_async(const std::filesystem::path& video);

// A key frame near t in an ascending list: the nearer neighbour (the earlier on a tie),
// or with prefer_previous the one before t. Outside the list, its first or last entry;
// an empty list gives t.
double snap_to_keyframe(const std::vector<double>& keyframes, double t, bool prefer_previous);

}  // namespace vexo::media
