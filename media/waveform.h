// Peak levels of a media file's sound, one per equal slice, for a waveform overview.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <vector>

namespace vexo::media {

// ffmpeg's arguments that decode `file`'s audio to 8 kHz mono s16le on standard output.
QStringList waveform_args(const std::filesystem::path& file);

// Peaks (0..1) of `buckets` slices of s16le mono samples: each slice holds
// max(n / buckets, 1) samples; slices past the end are 0 and the remainder is not read.
std::vector<float> waveform_peaks(const QByteArray& pcm, int buckets);

// Runs ffmpeg as a child process and hands the peaks to a callback on this object's
// thread when ffmpeg ends (an empty list when it fails or is not on the PATH).
class WaveformExtractor : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(std::vector<float>)>;

    explicit WaveformExtractor(QObject* parent = nullptr);
    ~WaveformExtractor() override;

    // Stops any previous run; `wanted` below 64 counts as 64. Returns at once.
    void start(const std::filesystem::path& file, int wanted, Callback callback);
    // Kills the running ffmpeg (waits up to 500 ms); the callback is dropped, not called.
    void stop();

private:
    void finish(int exit_code, QProcess::ExitStatus exit_status);
    void append_output();

    QProcess* process = nullptr;
    Callback done;
    int buckets = 64;
    QByteArray pcm;
};

}  // namespace vexo::media
