// Upload of a 256 MiB clip to the stand-in storage on loopback TLS: multipart (four
// threads, 8 MiB parts) against a single-stream upload of the same file, both measured in
// this run, with the peak memory of the process above its baseline during each, and a
// single PUT of the clip read whole into memory for contrast.
#include "support/fake_web_service.h"
#include "upload/auth_store.h"
#include "upload/clips_uploader.h"
#include "upload/http_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t clip_bytes = 256LL * 1024 * 1024;
constexpr std::int64_t part_bytes = 8388608;

long proc_status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

// Lets VmHWM (the peak resident size) start again from the current size.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// CPU seconds this process (the client) has used, all threads.
double client_cpu_s()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Measure {
    double seconds = 0;
    double cpu_s = 0;
    double peak_above_baseline_mib = 0;
    bool ok = false;
};

Measure run(vexo::test::FakeWebService& service, const QJsonObject& init,
            const std::filesystem::path& clip)
{
    service.set_scenario({{"init", init}});
    reset_peak();
    const long baseline = proc_status_kib("VmRSS");
    const double cpu_start = client_cpu_s();
    const auto start = std::chrono::steady_clock::now();
    const vexo::upload::UploadResult r = vexo::upload::perform_upload(
        clip, "bench", {}, 0, [](double) {}, [](const QString&) {});
    const auto end = std::chrono::steady_clock::now();
    Measure m;
    m.ok = r.ok;
    if (!r.ok)
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(r.error));
    m.seconds = std::chrono::duration<double>(end - start).count();
    m.cpu_s = client_cpu_s() - cpu_start;
    m.peak_above_baseline_mib = (proc_status_kib("VmHWM") - baseline) / 1024.0;
    return m;
}

// The whole clip read into memory and sent with one PUT: what streaming replaced.
Measure run_in_memory(vexo::test::FakeWebService& service, const std::filesystem::path& clip)
{
    reset_peak();
    const long baseline = proc_status_kib("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    QFile file(QString::fromStdString(clip.string()));
    Measure m;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        m.ok = vexo::upload::put_presigned(service.base() + "/storage/single", bytes.constData(),
                                           bytes.size())
                   .status == 200;
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_above_baseline_mib = (proc_status_kib("VmHWM") - baseline) / 1024.0;
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.path().toUtf8());
    // The bench signs in with a throw-away token: keep it out of any keyring.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexo-bus");
    const std::filesystem::path clip = dir.filePath("clip-256mib.bin").toStdString();
    {
        std::ofstream out(clip, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::int64_t written = 0; written < clip_bytes; written += block.size()) {
            for (size_t i = 0; i < block.size(); i += 64)
                block[i] = static_cast<char>((written + i) * 2654435761u >> 24);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    vexo::test::FakeWebService service;
    if (!service.ok() || !vexo::upload::save_auth({"bench-token", "bench", service.base()})) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    // Every worker process of the stand-in pays its first-request costs before the clock runs.
    {
        std::vector<std::thread> warm;
        for (int i = 0; i < 16; ++i)
            warm.emplace_back([&service] {
                vexo::upload::put_presigned(service.base() + "/storage/warm", "x", 1);
            });
        for (std::thread& t : warm)
            t.join();
    }
    const int parts = static_cast<int>((clip_bytes + part_bytes - 1) / part_bytes);
    const Measure single = run(service, {{"mode", "single"}}, clip);
    const Measure multi = run(service, {{"mode", "multipart"}, {"parts", parts}}, clip);
    const Measure in_memory = run_in_memory(service, clip);
    if (!single.ok || !multi.ok || !in_memory.ok)
        return 1;
    const double mib = clip_bytes / (1024.0 * 1024.0);
    std::printf("upload of %.0f MiB over loopback TLS\n", mib);
    std::printf("  single stream : %6.2f s  %7.1f MiB/s  peak +%.1f MiB  client CPU %.2f s\n",
                single.seconds, mib / single.seconds, single.peak_above_baseline_mib, single.cpu_s);
    std::printf(
        "  multipart (4) : %6.2f s  %7.1f MiB/s  peak +%.1f MiB  client CPU %.2f s (four parts: "
        "%.0f MiB)\n",
        multi.seconds, mib / multi.seconds, multi.peak_above_baseline_mib, multi.cpu_s,
        4.0 * part_bytes / (1024.0 * 1024.0));
    std::printf("  in-memory PUT : %6.2f s  %7.1f MiB/s  peak +%.1f MiB (clip read whole first)\n",
                in_memory.seconds, mib / in_memory.seconds, in_memory.peak_above_baseline_mib);
    std::printf("  multipart throughput / single-stream throughput: %.2f\n",
                single.seconds / multi.seconds);
    std::printf("  peak memory / clip size: single %.3f, multipart %.3f\n",
                single.peak_above_baseline_mib / mib, multi.peak_above_baseline_mib / mib);
    return 0;
}
