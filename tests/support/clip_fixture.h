// One real clip for tests that build for Linux and Windows alike.
#pragma once

#include <filesystem>
#include <string>

namespace vexo::test {

// Puts at `path` a 0.5 s H.264/AAC MP4 made by ffmpeg (one video and one audio track) with
// its index last, as ffmpeg writes it. The Qt build makes it with ffmpeg on the spot; the
// Windows build copies the one scripts/check_windows.sh made before the run and named in
// VEXO_TEST_CLIP; without one the test is skipped (`why` says so).
enum class Fixture { made, missing, failed };
Fixture put_index_last_clip(const std::filesystem::path& path, std::string& why);

}  // namespace vexo::test
