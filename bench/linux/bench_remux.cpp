// Fast-start re-mux of a ~200 MB MP4 (index after the media data) against the floor of
// any safe replace: copy the clip beside itself, fsync, rename over it. Both roads (the
// in-process relocation and ffmpeg) and the floor run in this run, with a warm page
// cache and, where the clip's pages can be dropped, a cold one.
#include "bench/cached_clip.h"
#include "bench/ratio_reporter.h"
#include "media/faststart_remux.h"
#include "media/mp4_relocate.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path bench_dir()
{
    return fs::path(QDir::tempPath().toStdString()) / "vexo-bench-remux";
}

// Made once and kept between runs: 100 s of lossless 720p video with audio, its
// index after the media data as ffmpeg writes it by default.
const fs::path& source_clip()
{
    static const fs::path clip = vexo::bench::cached_clip("vexo-bench-remux", "source-200mb.mp4",
                                                          vexo::bench::lossless_720p_args(100));
    return clip;
}

// A read/write loop with the relocation's block size: the kernel's in-place copy
// shortcuts would not be the floor. Flushed when asked.
bool plain_copy(const fs::path& from, const fs::path& to, bool flush)
{
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    std::vector<char> buffer(4 << 20);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::write(out, buffer.data(), static_cast<size_t>(n)) == n;
    }
    if (ok && flush)
        ok = ::fsync(out) == 0;
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return ok;
}

// Share of the file's pages in the page cache.
double resident_share(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 1;
    const size_t size = fs::file_size(path);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return 1;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((size + page - 1) / page);
    size_t resident = 0;
    if (::mincore(map, size, pages.data()) == 0)
        for (unsigned char p : pages)
            resident += p & 1;
    else
        resident = pages.size();
    ::munmap(map, size);
    return pages.empty() ? 0 : double(resident) / double(pages.size());
}

// Drops the clip's (clean, flushed) pages from the page cache.
bool drop_cached(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return resident_share(path) < 0.05;
}

bool cold_available = true;

// A fresh clip, flushed so that its write-back does not fall into the measurement;
// `cold` then drops its pages.
bool prepare_clip(const fs::path& clip, bool cold)
{
    if (!plain_copy(source_clip(), clip, true))
        return false;
    if (cold && !drop_cached(clip))
        cold_available = false;
    return true;
}

template <class Replace>
void run_replace(benchmark::State& state, Replace replace)
{
    if (source_clip().empty()) {
        state.SkipWithError("could not make the source clip");
        return;
    }
    const bool cold = state.range(0) == 1;
    const fs::path clip = bench_dir() / "clip.mp4";
    for (auto _ : state) {
        state.PauseTiming();
        if (!prepare_clip(clip, cold))
            state.SkipWithError("could not copy the clip");
        state.ResumeTiming();
        if (!replace(clip))
            state.SkipWithError("replace failed");
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(fs::file_size(source_clip())));
    state.SetLabel(cold ? "cold" : "warm");
    fs::remove(clip);
}

// The floor: what any replace that cannot lose the clip costs.
void BM_SafeReplaceFloor(benchmark::State& state)
{
    run_replace(state, [](const fs::path& clip) {
        const fs::path temp = bench_dir() / "clip.tmp.mp4";
        return plain_copy(clip, temp, true) && ::rename(temp.c_str(), clip.c_str()) == 0;
    });
}

void BM_Relocation(benchmark::State& state)
{
    run_replace(state, [](const fs::path& clip) {
        return vexo::media::relocate_index_to_front(clip, bench_dir() / "clip.tmp.mp4") ==
               vexo::media::Relocation::Relocated;
    });
}

void BM_FfmpegRemux(benchmark::State& state)
{
    run_replace(
        state, [](const fs::path& clip) { return vexo::media::faststart_remux_with_ffmpeg(clip); });
}

// A shared machine's disk is noisy: each figure is the median of three runs of five.
void remux_runs(benchmark::internal::Benchmark* b)
{
    b->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    b->Repetitions(3)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_SafeReplaceFloor)->Apply(remux_runs);
BENCHMARK(BM_Relocation)->Apply(remux_runs);
BENCHMARK(BM_FfmpegRemux)->Apply(remux_runs);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    vexo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::cout << std::fixed << std::setprecision(2);
    for (const char* cache : {"0", "1"}) {
        const double floor = reporter.median_real_time[std::string("BM_SafeReplaceFloor/") + cache];
        if (floor <= 0)
            continue;
        const std::string name = cache[0] == '0' ? "warm" : "cold";
        if (name == "cold" && !cold_available) {
            std::cout << "cold cache: the clip's pages could not be dropped here\n";
            continue;
        }
        for (const char* road : {"BM_Relocation", "BM_FfmpegRemux"}) {
            const double time = reporter.median_real_time[std::string(road) + "/" + cache];
            if (time > 0)
                std::cout << name << " cache: " << road
                          << " / safe-replace floor = " << time / floor << "\n";
        }
    }
    benchmark::Shutdown();
    return 0;
}
