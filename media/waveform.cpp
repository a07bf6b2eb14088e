#include "media/waveform.h"

#include "media/child_process.h"
#include "media/ffmpeg_file_arg.h"
#include "media/ffmpeg_tools.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vexo::media {

namespace {

constexpr int kMinBuckets = 64;
constexpr int kStopWaitMs = 500;

}  // namespace

QStringList waveform_args(const std::filesystem::path& file)
{
    // -nostdin: ffmpeg would otherwise take our open stdin pipe for its key commands.
    // -flush_packets 0: on a pipe ffmpeg writes every packet (~500 bytes) at once; full
    // 32 KB blocks cut the wake-ups on both sides by a hundred.
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-i"),
            ffmpeg_file_arg(file),
            QStringLiteral("-vn"),
            QStringLiteral("-ac"),
            QStringLiteral("1"),
            QStringLiteral("-ar"),
            QStringLiteral("8000"),
            QStringLiteral("-f"),
            QStringLiteral("s16le"),
            QStringLiteral("-flush_packets"),
            QStringLiteral("0"),
            QStringLiteral("-")};
}

std::vector<float> waveform_peaks(const QByteArray& pcm, int buckets)
{
    std::vector<float> peaks;
    if (buckets <= 0)
        return peaks;
    peaks.reserve(size_t(buckets));
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.constData());
    const std::int64_t n = pcm.size() / 2;
    std::int64_t per = n / buckets;
    if (per < 2)
        per = 1;
    for (int i = 0; i < buckets; ++i) {
        const std::int64_t begin = std::int64_t(i) * per;
        const std::int64_t end = std::min(begin + per, n);
        int peak = 0;
        for (std::int64_t s = begin; s < end; ++s) {
            // Little-endian whatever the host's byte order; -32768 counts as 32768.
            const auto sample =
                std::int16_t(std::uint16_t(bytes[2 * s]) | std::uint16_t(bytes[2 * s + 1]) << 8);
            peak = std::max(peak, sample < 0 ? -int(sample) : int(sample));
        }
        peaks.push_back(float(peak) * (1.0f / 32768.0f));
    }
    return peaks;
}

WaveformExtractor::WaveformExtractor(QObject* parent) : QObject(parent) {}

WaveformExtractor::~WaveformExtractor()
{
    stop();
}

void WaveformExtractor::start(const std::filesystem::path& file, int wanted, Callback callback)
{
    stop();
    buckets = std::max(wanted, kMinBuckets);
    done = std::move(callback);

    const QString ffmpeg = find_ffmpeg();
    if (ffmpeg.isEmpty()) {
        Callback cb = std::exchange(done, nullptr);
        if (cb)
            cb({});
        return;
    }

    process = new QProcess(this);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, [this] {
        if (process)
            append_output();
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &WaveformExtractor::finish);
    // A program that cannot be started never finishes: end the run as a failure.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(-1, QProcess::CrashExit);
    });
    process->setProgram(ffmpeg);
    process->setArguments(waveform_args(file));
    start_without_input(*process);
}

void WaveformExtractor::append_output()
{
    const QByteArray chunk = process->readAllStandardOutput();
    // Grow by doubling: a ten-minute clip is ~10 MB in pipe-sized chunks, and growing
    // to the exact size each time would copy the whole buffer on every chunk.
    if (pcm.capacity() - pcm.size() < chunk.size())
        pcm.reserve(std::max(2 * pcm.capacity(), pcm.size() + chunk.size()));
    pcm.append(chunk);
}

void WaveformExtractor::stop()
{
    if (process) {
        disconnect(process, nullptr, this, nullptr);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(kStopWaitMs);
        }
        process->deleteLater();
        process = nullptr;
    }
    done = nullptr;
    pcm.clear();
}

void WaveformExtractor::finish(int exit_code, QProcess::ExitStatus)
{
    // Whatever is still buffered when ffmpeg ends belongs to the tail of the sound.
    if (process)
        append_output();
    std::vector<float> peaks;
    if (exit_code == 0 && !pcm.isEmpty())
        peaks = waveform_peaks(pcm, buckets);
    Callback cb = std::exchange(done, nullptr);
    pcm.clear();
    if (process) {
        // A run the callback starts must not hear from this process again.
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        process = nullptr;
    }
    if (cb)
        cb(std::move(peaks));
}

}  // namespace vexo::media
