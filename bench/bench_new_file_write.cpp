// A new file's write (paths::write_file_atomic: a thumbnail into ".vexothumbs", a key-frame
// cache entry) in a folder that already holds 20,000 files, against the same write in an
// empty folder, both measured in this run and in turn, so that a busy machine slows both
// alike. The counter "ratio" is the median crowded write over the median empty one. Aim: about
// 1, since a write never lists its folder.
#include "paths/atomic_file.h"

#include <QByteArray>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kCrowd = 20000;

class Folder {
public:
    explicit Folder(const std::string& name)
        : path_(fs::temp_directory_path() /
                (name + "-" + std::to_string(QCoreApplication::applicationPid())))
    {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One write of a new file, then its removal (not timed), so the folder stays as it was.
double new_file_write_us(const fs::path& folder, const QByteArray& content)
{
    const fs::path file = folder / "Game 12.15 10-00-00.jpg";
    const auto start = std::chrono::steady_clock::now();
    const bool written = vexo::paths::write_file_atomic(file, content);
    const auto took = std::chrono::steady_clock::now() - start;
    std::error_code ec;
    fs::remove(file, ec);
    return written ? std::chrono::duration<double, std::micro>(took).count() : -1;
}

void BM_NewFileWriteInACrowdedFolder(benchmark::State& state)
{
    const Folder empty("vexo-bench-empty"), crowded("vexo-bench-crowded");
    for (int i = 0; i < kCrowd; ++i)
        std::ofstream(crowded.path() / ("Game 12.15 " + std::to_string(i) + ".jpg")) << "x";
    const QByteArray content(24 * 1024, 'j');  // a thumbnail's size
    std::vector<double> empty_us, crowded_us;
    for (auto _ : state) {
        const double in_empty = new_file_write_us(empty.path(), content);
        const double in_crowd = new_file_write_us(crowded.path(), content);
        if (in_empty < 0 || in_crowd < 0) {
            state.SkipWithError("a write failed");
            return;
        }
        empty_us.push_back(in_empty);
        crowded_us.push_back(in_crowd);
    }
    state.counters["empty_us"] = median(empty_us);
    state.counters["crowded_us"] = median(crowded_us);
    state.counters["ratio"] = median(crowded_us) / median(empty_us);
}
BENCHMARK(BM_NewFileWriteInACrowdedFolder)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(400);

}  // namespace

BENCHMARK_MAIN();
