// Arbitrary bytes as a clip: the box reader, the completeness check and the fast-start
// relocation never crash, never leave a file beside the clip, and leave the clip byte for
// byte as it was unless they rewrote it into a whole MP4 with the same tracks.
#include "media/mp4_check.h"
#include "media/mp4_relocate.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using vexo::media::Relocation;

namespace {

// One folder per process (a random name, so parallel fuzzers never share one), removed at exit.
struct WorkDir {
    fs::path path =
        fs::temp_directory_path() / ("vexo-fuzz-mp4-" + std::to_string(std::random_device{}()) +
                                     "-" + std::to_string(std::random_device{}()));
    WorkDir()
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~WorkDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& work_dir()
{
    static const WorkDir dir;
    return dir.path;
}

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void require(bool ok, const char* what)
{
    if (ok)
        return;
    std::fprintf(stderr, "mp4 box fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream counted(bytes);
    const int tracks = vexo::media::complete_mp4_track_count(counted, size, false);
    std::istringstream planned(bytes);
    const vexo::media::RelocationPlan plan = vexo::media::plan_relocation(planned, size);
    require(plan.outcome == Relocation::Unsupported || plan.tracks == tracks,
            "a plan for an incomplete file");

    const fs::path clip = work_dir() / "clip.mp4";
    const fs::path temp = work_dir() / "clip.faststart.tmp";
    {
        std::ofstream out(clip, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const Relocation outcome = vexo::media::relocate_index_to_front(clip, temp);
    require(outcome == plan.outcome, "the file and the plan disagree");
    std::error_code ec;
    size_t files = 0;
    for (auto it = fs::directory_iterator(work_dir(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++files;
    require(!ec && files == 1, "a file left beside the clip");
    if (outcome == Relocation::Relocated) {
        require(tracks > 0 && vexo::media::complete_mp4_track_count(clip, true) == tracks,
                "relocated into an incomplete file");
        require(fs::file_size(clip) == plan.output_size, "relocated to an unexpected size");
        require(vexo::media::relocate_index_to_front(clip, temp) == Relocation::AlreadyFastStart,
                "relocated file is not fast-start");
    } else {
        require(read_all(clip) == bytes, "clip changed without being relocated");
    }
    return 0;
}
