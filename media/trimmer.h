// Cuts [t_in, t_out) of one video into a new MP4 with a child ffmpeg: a stream copy that
// cuts at key frames, or a precise H.264/AAC re-encode that may also scale, change the
// frame rate, drop or re-level the audio. ffmpeg writes a temporary file beside the
// destination, which replaces it only once it is a complete MP4; a failed or cancelled
// job leaves the destination as it was. A symbolic link as destination stays: the file it
// leads to is the one replaced.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <memory>

class QProcess;

namespace vexo::media {
class FfmpegPaths;
}

namespace vexo::media {

// The mode value of a stream copy; every other value re-encodes.
inline constexpr int kTrimStreamCopy = 1;

enum class TrimRefusal {
    None,
    EmptySpan,
    RescaleNeedsPrecise,
    SameFile,
    NoFfmpeg,
    NotMp4,         // the destination's extension names another container
    DstUnreachable  // the destination is a symbolic link that cannot be followed
};

// The text `Trimmer::finished` carries with -1 for a refused job.
QString trim_refusal_message(TrimRefusal refusal);

struct TrimCommand {
    QStringList arguments;  // empty when refused
    TrimRefusal refusal = TrimRefusal::None;
};

// The ffmpeg arguments of one job (program name excluded). Pure: touches no file.
TrimCommand build_trim_command(const std::filesystem::path& src, const std::filesystem::path& dst,
                               double t_in, double t_out, int mode, int target_fps,
                               int target_height, bool drop_audio, int volume_pct);

class Trimmer : public QObject {
    Q_OBJECT

public:
    explicit Trimmer(QObject* parent = nullptr);
    ~Trimmer() override;

    // Every outcome comes through `finished`; a refusal is emitted before this returns.
    void start(const std::filesystem::path& src, const std::filesystem::path& dst, double t_in,
               double t_out, int mode, int target_fps, int target_height, bool drop_audio,
               int volume_pct);
    // Terminates a running job; blocks for up to 4 s.
    void cancel();
    bool running() const;

    const QStringList& error_tail() const { return stderr_tail; }

signals:
    // Fraction of the job done, 0..1.
    void progress(double pct);
    // ffmpeg's exit code with its last error lines, or -1 and the refusal message; -1
    // too, after the error lines, when ffmpeg's output is incomplete, misses a stream of
    // the source, is empty (the span lies past the source's end) or cannot be put in
    // place.
    void finished(int return_code, QString stderr_tail);

private slots:
    void on_stdout();
    void on_stderr();

private:
    void refuse(TrimRefusal refusal);
    void on_process_finished(int exit_code, bool exited_normally);
    // Moves the finished output over the destination; the failure's text, or empty.
    QString put_output_in_place();
    void take_progress_line(const QByteArray& line);
    void take_error_line(const QByteArray& line);

    QProcess* process = nullptr;
    double duration = 0;
    // ffmpeg's last reported output time; in a stream copy it stays below 0 when
    // no packet lies at or after the start of the span. Empty until reported.
    std::optional<qint64> last_out_time_us;
    // Tracks the output must hold (a stream copy of an MP4 keeps them all), or -1.
    int expected_tracks = -1;
    QStringList stderr_tail;
    // Text after the last newline of each stream, kept until its line is complete.
    QByteArray stdout_partial;
    QByteArray stderr_partial;
    // Where the current job writes, and the destination that output replaces.
    std::filesystem::path output_temp;
    std::filesystem::path output;
    // Stand-ins for names ffmpeg cannot be given as text, kept while the job runs.
    std::unique_ptr<FfmpegPaths> stand_ins;
};

}  // namespace vexo::media
